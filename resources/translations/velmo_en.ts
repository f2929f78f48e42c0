<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Localizable</name>
    <message>
        <source>Zero&#xa0;KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Such items cannot be hidden and moved to vault.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You’re trying to hide a system-protected &quot;%@&quot; item.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some of the items you are trying to hide are system-protected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Application files cannot be hidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo does not allow to hide applications, since they may check their integrity and refuse to launch after unhide.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please verify your permissions in the original location before you try hiding the item again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; cannot be modified.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some of the items you are trying to hide cannot be moved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; is already listed in Velmo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please locate it within Velmo and operate the hiding switch from there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; cannot be added because of a conflict.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The parent folder of the item you are trying to add is already within Velmo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Items cannot be added because of a conflict.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parent folders of the items you are trying to add are already within Velmo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; cannot be added because of conflicting items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some sub-items of the folder you are trying to add are already within Velmo. Please remove the items from Velmo before adding the folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some of the selected folders cannot be added because of conflicting items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some sub-items of the folders you are trying to add are already within Velmo. Please remove the items from Velmo before adding the folders.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hiding path that contains vault is forbidden</source>
        <translation>A folder that holds a vault cannot be hidden.</translation>
    </message>
    <message>
        <source>The folder  %@  contains vault in use. You cant hide it</source>
        <translation>The folder %@ contains a vault in use. You can’t hide it.</translation>
    </message>
    <message>
        <source>&quot;%@&quot; could not be located.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please make sure it was not moved or deleted from its original location.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in Finder</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>Show %@ in Finder</source>
        <translation>Show %@ in File Manager</translation>
    </message>
    <message>
        <source>Velmo requires more free disk space to hide selected items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please free up more space on the corresponding drive and try hiding again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are about to hide a large folder with numerous items. Would you like to abort hiding and review items?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please note that it takes relatively long time to both hide and unhide such items. You may consider hiding the contents of this folder as separate files so that they could later be unhidden separately.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Abort Hiding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide Anyway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; may be in use by the %@ application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please make sure the file is not being modified, as this may result in file versions conflict when hiding.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unhide to…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot unhide &quot;%@&quot; to its original location.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please make sure you have proper permissions to the original location or choose a different folder to unhide to.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original location of &quot;%@&quot; could not be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The original location was either renamed or deleted. Please select another location to unhide selected item.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to unhide &quot;%@&quot; into the original location &quot;%@&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select another location to unhide item.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An item with the same &quot;%@&quot; name already exists in the target location.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to overwrite the item or unhide it to another location?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough free disk space.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please make sure you free enough space to unhide selected items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; cannot be decrypted due to an unknown reason.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file was either encrypted with an unknown key or got into your vault by mistake.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please grant access to the resulting folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This step is required to allow Velmo to save your decrypted files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grant Access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove selected item from Velmo?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The item will remain in its original location in Finder.</source>
        <translation>The item will remain in its original location in the file manager.</translation>
    </message>
    <message>
        <source>Are you sure you want to remove selected items from Velmo?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The items will remain in their original locations in Finder.</source>
        <translation>The items will remain in their original locations in the file manager.</translation>
    </message>
    <message>
        <source>Use Menu Bar Assistant</source>
        <translation>Use Tray Assistant</translation>
    </message>
    <message>
        <source>Show Files After Unhiding Via Menu Bar</source>
        <translation>Show Files After Unhiding Via Tray</translation>
    </message>
    <message>
        <source>Back Up Velmo password in Keychain</source>
        <translation>Back Up Velmo password in keyring</translation>
    </message>
    <message>
        <source>You can&apos;t undo this action later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete selected note?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete selected notes?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove selected group along with all of its items?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternatively, you can keep all the items in the common &quot;All Files&quot; group.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep Items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove selected group along with all of its secure notes?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alternatively, you can keep all the items in the common &quot;All Notes&quot; group.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A secure vault will be created on drive &quot;%@&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files you hide from any of your drives will be hidden in the corresponding vaults on these drives.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot hide items on drive &quot;%@&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo has no access to the drive, thus it cannot create a secure vault on it and hide files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure vault on external drive has been moved to an unknown location.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please note that the vault will be unmounted from Velmo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure vault has not been found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It was expected at &quot;%@&quot;. If it was moved, put it back and start Velmo again, or create a new vault.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The vault at &quot;%@&quot; has lost its key file and cannot be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is kept as it is, with the files hidden in it. Velmo does not open it, change it or remove it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder of the vault at &quot;%@&quot; was moved or replaced while it was open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A folder on the vault's way was renamed or swapped for another one, possibly by another user of this computer. Velmo writes nothing into the folder now found there: items are not hidden and the password is not changed until the vault's folder is back in its place. Quit Velmo and check the folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The vault's folder was moved or replaced since the vault was opened, so nothing was written into it. Quit Velmo and check the vault's folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The vault's folder no longer lies at &quot;%@&quot;: a folder on its way was moved or replaced since the vault was opened. Nothing was written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another user of this computer can write into the chosen folder or a folder above it, and could move the vault away or put another folder in its place. Please choose a folder that only you can change.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure vault has been moved or deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please locate it manually or create a new one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create New Vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Locate Vault...</source>
        <translation>Locate Vault…</translation>
    </message>
    <message>
        <source>Secure vault location has been changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Be informed that Velmo will now lock and you will need to unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default vault location was successfully changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Be informed that Velmo will lock now and you will need to unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot change Velmo 2 primary vault location.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please let all hiding and unhiding operations complete prior to moving the vault.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This should take a couple of minutes and you will be able to work with your files further.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your %@ is broken and needs to be repaired.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some of your secure vaults are broken and need to be repaired.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vault repair complete!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You may continue working with your files now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your %@ could not be repaired completely.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; in the vault folder is a link, a file or another drive instead of the vault’s own folder, and Velmo repairs nothing through it. Put the vault’s folder back in its place.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some items whose data is missing could not be recovered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some encrypted copies of visible items could not be removed from the vault.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some encrypted files that belong to no item could not be added to the vault.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The changes could not be saved in the vault. Check that its drive is connected, writable and has free space.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo will not offer this repair again until something in the vault changes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to proceed with the password you provided?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password you are trying to set may not be strong enough and easy to be broken.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proceed Anyway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Velmo password has been successfully changed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please note that disconnected external drive vaults will remain locked with your old password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while changing password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to quit Velmo while some files are being processed?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you force quit Velmo, all the current operations will be reversed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Return to Velmo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some files remained unhidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to hide all the visible items before quitting Velmo?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some files could not be hidden before quitting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo was locked while it hid them, so it did not quit. The files that could not be hidden are still visible.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo did not quit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo was locked while it was still opening its vault, before it could look for visible files. Your files may still be visible: quit again to hide them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide and Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remaining unencrypted data is being securely erased. Are you sure you want to quit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If you quit now, the process will continue on next launch, however, the physical data of currently hidden files will be potentially recoverable from its original location.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to keep Velmo assistant running in your menu bar?</source>
        <translation>Would you like to keep the Velmo assistant running in your tray?</translation>
    </message>
    <message>
        <source>It allows easy access to your hidden items without having to open the main application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep Running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable Velmo Assistant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you enjoy using Velmo 2?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please let us know about your concerns if there are any, or simply confirm that you’re satisfied with the way Velmo works for you.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes, I’m Good!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No, Contact Support…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not show this message again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PluralForm0_Item</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>PluralForm1_Item</source>
        <translation>Items</translation>
    </message>
    <message>
        <source>PluralForm2_Item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PluralForm0_Note</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>PluralForm1_Note</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>PluralForm2_Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PluralForm0_second</source>
        <translation>second</translation>
    </message>
    <message>
        <source>PluralForm1_second</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>PluralForm2_second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PluralForm0_minute</source>
        <translation>minute</translation>
    </message>
    <message>
        <source>PluralForm1_minute</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>PluralForm2_minute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PluralForm0_hour</source>
        <translation>hour</translation>
    </message>
    <message>
        <source>PluralForm1_hour</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>PluralForm2_hour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PluralForm0_day</source>
        <translation>day</translation>
    </message>
    <message>
        <source>PluralForm1_day</source>
        <translation>days</translation>
    </message>
    <message>
        <source>PluralForm2_day</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PluralForm0_file</source>
        <translation>file</translation>
    </message>
    <message>
        <source>PluralForm1_file</source>
        <translation>files</translation>
    </message>
    <message>
        <source>PluralForm2_file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Untitled Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the password of the vault “%1”:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong password. Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use my Velmo password for this vault from now on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select your original vault:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Primary Vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vault Repair</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repairing vaults…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repairing %@…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>"%@" could not be put back to its original location.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It was kept at "%@". Move it to a place of your choice.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Was in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your password is backed up in your keyring. Look it up there under the name “Velmo 2”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moderate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Strong</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your new password could not be backed up in your keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring backup has been turned off. You can turn it on again in Preferences.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Old Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verify Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password Hint:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a new password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hiding the visible items before quitting…</source>
        <source>The vault could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your password could not be backed up in your keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your vault was created. You can turn the backup on later in Preferences.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%@” already exists. Do you want to replace it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome to Velmo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo hides your files and folders by encrypting them into a vault. A hidden item vanishes from its folder until you unhide it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop to Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drop files onto the main window, or onto the panel that a click on the tray icon opens. Each one is encrypted into the vault of its drive, and its plain copy is erased.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All your vaults and secure notes open with one password. Velmo locks itself when you step away, and only that password opens it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Tray Assistant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The assistant in the tray lists your recent items with a switch each, so you can hide or unhide them without opening the main window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unhide on Demand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Flip an item&apos;s switch and it is back in the folder it came from, with its name, dates and tags, until you hide it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Your Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It opens all your vaults and cannot be recovered if you forget it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verify Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password Hint (optional)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back up my password in the keyring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a location for your secure vault.
A hard to reach place on your drive is recommended.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Vault</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Primary vault can only be created on your local disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The vault cannot be kept in a folder that is emptied at start-up or held in memory. Please choose a folder on your disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The vault can only be kept in a folder that belongs to you. Please choose one of your own folders.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chosen folder was moved or replaced while the vault was being made. Please choose the folder again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It was expected at &quot;%@&quot; or at &quot;%@&quot;, where it was being moved. If it was moved, put it back and start Velmo again, or create a new vault.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Processing...</source>
        <translation>Processing…</translation>
    </message>
    <message>
        <source>Completed!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <source>All Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vault on </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file manager answered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The item could not be shown. It is in the folder &quot;%@&quot;; open that folder in your file manager to see it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No web browser answered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To see the page, open %@ in your web browser.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>and %@ more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The help page is missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo looked for it in these places:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Search Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date Added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Visibility State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date Last Used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date Edited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Descending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort by %@</source>
        <source>Visible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hidden</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hiding…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unhiding…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch to hide or unhide file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel operation</source>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read the Privacy Policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before you start, please read our Privacy Policy. It tells what Velmo keeps on this computer and what it may send, and only with your permission.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo can be used only once you have accepted the Privacy Policy.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help us improve Velmo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>May Velmo send anonymous usage statistics? They never name your files or folders, and you will not be asked again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don't Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; cannot be hidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; cannot be unhidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The encrypted copy of &quot;%@&quot; could not be removed from the vault.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your file is safe. The copy takes space in the vault until the vault is next checked and repaired.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The vault could not be moved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It lies on another file system than your vault, so it cannot be moved into the vault. Move it into your home folder, or onto a drive where Velmo can make a vault, and hide it from there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its drive is read-only. Make the drive writable and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You do not have permission to change it. Check the permissions of the item and of its folder, and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An item named &quot;%@&quot; already exists there. Choose another place or name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It holds &quot;%@&quot;, whose name is not valid UTF-8 text. Rename it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It holds &quot;%@&quot;, which is a pipe, a socket or a device. Only files, folders and links can be hidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another volume is mounted at &quot;%@&quot; inside it. Unmount the volume and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The content of &quot;%@&quot; can also be reached under another name (a hard link) outside the item, which would keep it readable. Remove the other name, or hide a folder that holds every name of the file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It holds an entry that cannot be hidden: a pipe, a socket, a device, another mounted volume or a name that is not valid UTF-8 text. Remove or rename it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmo could not write into the vault. Check that the vault's drive is connected, writable and has free space, and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough free disk space. Free up space and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chosen folder no longer exists. Choose another folder and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A vault can only be moved within the drive that holds it. Choose a folder on that drive and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The move did not finish: the vault is at &quot;%@&quot; now, but the disk did not confirm the move. Velmo will lock now; at the next start it looks for the vault at both its old and its new place.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An unexpected error occurred (error %@). Check the drive and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No secure vault was created on its drive, so it stays where it is. Hide it again to be asked about the vault once more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%@&quot; holds a vault already. Open that vault instead, or choose another place for the new one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quick Look</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>Preferences…</translation>
    </message>
    <message>
        <source>Show All in Velmo...</source>
        <translation>Show All in Velmo…</translation>
    </message>
    <message>
        <source>Show Velmo to Add Files...</source>
        <translation>Show Velmo to Add Files…</translation>
    </message>
    <message>
        <source>The group is no longer in the list.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its drive was disconnected or the group was removed meanwhile. Nothing was removed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
