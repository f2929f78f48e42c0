/*
 * Drives the alert catalogue through AlertFixture's scripted presenter instead of a real box. Each
 * raise shows an AlertDescription that the presenter records, with the events recorded before it.
 * The presenter answers from presenter.answers. Tests then compare texts, buttons, safe answer,
 * style, the analytics event and the value returned. Other tests cover how alerts meet a lock:
 * each declares atLock, reports closed by a lock are held until showAlertsHeldForUnlock, and
 * HeldWhileLocked covers work a lock overtook. The remaining tests cover the unhide-to folder
 * chooser and the alert raised when revealing a file fails.
 */
#include "AlertTestSupport.h"
#include "platform/desktop/FileReveal.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/RevealFailureAlert.h"

#include <QDBusConnection>
#include <QDir>
#include <QSignalSpy>
#include <QUrl>
#include <functional>

using testsupport::AlertFixture;

namespace {

// A null pointer gives a null QString. The case table can then use nullptr for an absent button,
// text or event and still compare against the description's empty fields.
QString u8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Builds local-file URLs. The alerts show the last path component, so "/home/u/Report.pdf" appears
// as "Report.pdf".
QList<QUrl> urls(std::initializer_list<const char *> paths)
{
    QList<QUrl> list;
    for (const char *path : paths)
        list.append(QUrl::fromLocalFile(u8(path)));
    return list;
}

// One alert of the catalogue: how to raise it, the answer given, and everything it must show and record.
struct AlertCase
{
    const char *name;
    std::function<QVariant()> raise;
    // The button code the presenter returns. The cases use 1 for the default button, 0 for the
    // alternate and -1 for the other; for the group question these are "Remove Items", "Keep
    // Items" and "Cancel".
    int answer;
    const char *message;
    const char *informative;
    const char *defaultButton;
    const char *alternateButton;
    const char *otherButton;
    const char *action; // null: no event
    // Expected event label, which is not always the button text. The external-vault notice records
    // "Unmount" under its "OK" button, declining the assistant records "Disable", and "No, Contact
    // Support..." uses three dots where the button has an ellipsis.
    const char *label;
    // Compared with the presenter's eventsBefore. When true, the event must already be recorded
    // when the alert is shown (1), not after it is answered (0).
    bool recordedBeforeRun;
    // Left invalid for alerts that return nothing. The test requires result validity to match, so
    // a void alert must not start returning a value unnoticed.
    QVariant result; // invalid: the operation returns nothing
};

// Wraps a void show call so it fits raise, returning an invalid QVariant to mean that nothing was
// returned.
template<typename F> std::function<QVariant()> none(F f)
{
    return [f] {
        f();
        return QVariant();
    };
}

const char *const kOK = "OK";
const char *const kRepairInfo =
    "This should take a couple of minutes and you will be able to work with your files further.";

// Each alert appears once for each answer that changes its result or label. The group question,
// for example, appears with 0 and with -1, and the access question with 1 and with -1.
std::vector<AlertCase> catalogue()
{
    using M = VQAlertManager;
    return {
        {"ignored one",
         none([] { M::showIgnoredFilesAlert(urls({"/home/u/.DS_Store"})); }),
         1,
         "You’re trying to hide a system-protected \".DS_Store\" item.",
         "Such items cannot be hidden and moved to vault.",
         kOK,
         nullptr,
         nullptr,
         "Hide – Ignore List",
         "OK",
         false,
         {}},
        {"ignored several",
         none([] {
             // Two items switch to the plural message but keep the same action as one item.
             M::showIgnoredFilesAlert(urls({"/a", "/b"}));
         }),
         1,
         "Some of the items you are trying to hide are system-protected.",
         "Such items cannot be hidden and moved to vault.",
         kOK,
         nullptr,
         nullptr,
         "Hide – Ignore List",
         "OK",
         false,
         {}},
        {"applications",
         none([] { M::showApplicationsAlert(); }),
         1,
         "Application files cannot be hidden.",
         "Velmo does not allow to hide applications, since they may check their integrity and refuse to "
         "launch "
         "after unhide.",
         kOK,
         nullptr,
         nullptr,
         "Hide – Application",
         "OK",
         true,
         {}},
        {"not permitted one",
         none([] { M::showNotPermittedFilesAlert(urls({"/home/u/Report.pdf"})); }),
         1,
         "\"Report.pdf\" cannot be modified.",
         "Please verify your permissions in the original location before you try hiding the item again.",
         kOK,
         nullptr,
         nullptr,
         "Hide – No Move Permissions",
         "OK",
         false,
         {}},
        {"not permitted several",
         none([] {
             M::showNotPermittedFilesAlert(urls({"/a", "/b"}));
         }),
         1,
         "Some of the items you are trying to hide cannot be moved.",
         "Please verify your permissions in the original location before you try hiding the item again.",
         kOK,
         nullptr,
         nullptr,
         "Hide – No Move Permissions",
         "OK",
         false,
         {}},
        {"already exists one",
         none([] { M::showAlreadyExistAlert(urls({"/home/u/Photos"})); }),
         1,
         "\"Photos\" is already listed in Velmo.",
         "Please locate it within Velmo and operate the hiding switch from there.",
         kOK,
         nullptr,
         nullptr,
         "Hide Item – Exists",
         "OK",
         false,
         {}},
        {"already exists three",
         none([] {
             // Three names show only the first, "First", in the message, while the action turns
             // plural as "Hide Items – Exists".
             M::showAlreadyExistAlert(urls({"/x/First", "/x/Second", "/x/Third"}));
         }),
         1,
         "\"First\" is already listed in Velmo.",
         "Please locate it within Velmo and operate the hiding switch from there.",
         kOK,
         nullptr,
         nullptr,
         "Hide Items – Exists",
         "OK",
         false,
         {}},
        {"superpath one",
         none([] { M::showSuperpathHiddenAlert(urls({"/x/Docs/a.txt"})); }),
         1,
         "\"a.txt\" cannot be added because of a conflict.",
         "The parent folder of the item you are trying to add is already within Velmo.",
         kOK,
         nullptr,
         nullptr,
         "Hide – Parent Exist",
         "OK",
         false,
         {}},
        {"superpath several",
         none([] {
             M::showSuperpathHiddenAlert(urls({"/x/a", "/x/b"}));
         }),
         1,
         "Items cannot be added because of a conflict.",
         "Parent folders of the items you are trying to add are already within Velmo.",
         kOK,
         nullptr,
         nullptr,
         "Hide – Parents Exists",
         "OK",
         false,
         {}},
        {"subpath one",
         none([] { M::showSubpathHiddenAlert(urls({"/x/Docs"})); }),
         1,
         "\"Docs\" cannot be added because of conflicting items.",
         "Some sub-items of the folder you are trying to add are already within Velmo. Please remove the "
         "items "
         "from Velmo before adding the folder.",
         kOK,
         nullptr,
         nullptr,
         "Hide – Folder Exist",
         "OK",
         false,
         {}},
        {"subpath two",
         none([] {
             // Two folders switch both texts to plural and the action to "Hide – Folders Exist".
             M::showSubpathHiddenAlert(urls({"/x/Docs", "/x/Music"}));
         }),
         1,
         "Some of the selected folders cannot be added because of conflicting items.",
         "Some sub-items of the folders you are trying to add are already within Velmo. Please remove the "
         "items "
         "from Velmo before adding the folders.",
         kOK,
         nullptr,
         nullptr,
         "Hide – Folders Exist",
         "OK",
         false,
         {}},
        {"contains vault",
         none([] { M::showContainsVaultAlert(QUrl::fromLocalFile(u8("/srv/share 100%"))); }),
         1,
         "Hiding path that contains vault is forbidden",
         "The folder  /srv/share 100%  contains vault in use. You cant hide it",
         kOK,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         false,
         {}},
        {"file missing",
         none([] { M::showFileIsMissingAlert(u8("Taxes %@ 2024")); }),
         1,
         "\"Taxes %@ 2024\" could not be located.",
         "Please make sure it was not moved or deleted from its original location.",
         "Remove from List",
         nullptr,
         nullptr,
         "Hide – File Location Changed",
         "Remove from List",
         false,
         {}},
        {"out of space to hide",
         none([] { M::showOutOfSpaceToHideAlert(u8("/x/big.iso")); }),
         1,
         "Velmo requires more free disk space to hide selected items.",
         "Please free up more space on the corresponding drive and try hiding again.",
         kOK,
         nullptr,
         nullptr,
         "Unhide – No Space for Database",
         "OK",
         false,
         {}},
        {"invalid origin",
         none([] { M::showInvalidOriginalLocationAlert(u8("/media/usb/%1 dir/file %2"), nullptr); }),
         0,
         "Unable to unhide \"file %2\" into the original location \"/media/usb/%1 dir\".",
         "Please select another location to unhide item.",
         "Unhide to…",
         "Cancel",
         nullptr,
         nullptr,
         nullptr,
         false,
         {}},
        {"out of space to unhide",
         none([] { M::showOutOfSpaceToUnhideAlert(u8("/x/big.iso")); }),
         1,
         "Not enough free disk space.",
         "Please make sure you free enough space to unhide selected items.",
         kOK,
         nullptr,
         nullptr,
         "Unhide – No Space for File",
         "OK",
         false,
         {}},
        {"error during unhide",
         none([] { M::showErrorDuringUnhideAlert(u8("/home/u/secret.txt")); }),
         1,
         "\"/home/u/secret.txt\" cannot be decrypted due to an unknown reason.",
         "The file was either encrypted with an unknown key or got into your vault by mistake.",
         kOK,
         nullptr,
         nullptr,
         "Unhide – Cannot Decrypt",
         "OK",
         true,
         {}},
        {"ask for access granted", [] { return QVariant(M::askForAccessAtPath(u8("/x"))); }, 1,
         "Please grant access to the resulting folder.",
         "This step is required to allow Velmo to save your decrypted files.", "Grant Access", nullptr,
         "Cancel", "Unhide – No Sandbox Permissions", "Grant Access", false, 1},
        {"ask for access cancelled", [] { return QVariant(M::askForAccessAtPath(u8("/x"))); }, -1,
         "Please grant access to the resulting folder.",
         "This step is required to allow Velmo to save your decrypted files.", "Grant Access", nullptr,
         "Cancel", "Unhide – No Sandbox Permissions", "Cancel", false, -1},
        {"delete one item", [] { return QVariant(M::showDeletingItemAlertCount(1)); }, 1,
         "Are you sure you want to remove selected item from Velmo?",
         "The item will remain in its original location in Finder.", kOK, "Cancel", nullptr, "Item – Delete",
         "OK", false, true},
        {"delete no items", [] { return QVariant(M::showDeletingItemAlertCount(0)); }, 0,
         "Are you sure you want to remove selected items from Velmo?",
         "The items will remain in their original locations in Finder.", kOK, "Cancel", nullptr,
         "Items – Delete", "Cancel", false, false},
        {"delete one note", [] { return QVariant(M::showDeletingNoteAlertCount(1)); }, 0,
         "Are you sure you want to delete selected note?", "You can't undo this action later.", kOK, "Cancel",
         nullptr, "Note – Delete", "Cancel", false, false},
        {"delete notes", [] { return QVariant(M::showDeletingNoteAlertCount(3)); }, 1,
         "Are you sure you want to delete selected notes?", "You can't undo this action later.", kOK,
         "Cancel", nullptr, "Notes – Delete", "OK", false, true},
        {"delete group keep", [] { return QVariant(M::showDeletingCategoryAlert()); }, 0,
         "Are you sure you want to remove selected group along with all of its items?",
         "Alternatively, you can keep all the items in the common \"All Files\" group.", "Remove Items",
         "Keep Items", "Cancel", "Item(s) – Group – Delete", "Keep Items", false, 0},
        {"delete group cancel", [] { return QVariant(M::showDeletingCategoryAlert()); }, -1,
         "Are you sure you want to remove selected group along with all of its items?",
         "Alternatively, you can keep all the items in the common \"All Files\" group.", "Remove Items",
         "Keep Items", "Cancel", "Item(s) – Group – Delete", "Cancel", false, -1},
        {"delete note group", [] { return QVariant(M::showDeletingNotesCategoryAlert()); }, 1,
         "Are you sure you want to remove selected group along with all of its secure notes?",
         "Alternatively, you can keep all the items in the common \"All Notes\" group.", "Remove Notes",
         "Keep Notes", "Cancel", "Notes(s) – Group – Delete", "Remove Notes", false, 1},
        {"new drive with access",
         [] { return QVariant(M::showNewDriveInformationalAlertWithVaultName(u8("Backup.disk"), true)); }, 1,
         "A secure vault will be created on drive \"Backup\".",
         "The files you hide from any of your drives will be hidden in the corresponding vaults on these "
         "drives.",
         kOK, "Cancel", nullptr, "Hide – Create Vault on USB – Access Granted", "OK", false, true},
        {"new drive without access",
         [] { return QVariant(M::showNewDriveInformationalAlertWithVaultName(u8("USB STICK"), false)); }, 0,
         "A secure vault will be created on drive \"USB STICK\".",
         "The files you hide from any of your drives will be hidden in the corresponding vaults on these "
         "drives.",
         kOK, "Cancel", nullptr, "Hide – Create Vault on USB – Access Not Granted", "Cancel", false, false},
        {"cant create drive vault",
         none([] { M::showCantCreateVaultOnExternalDriveAlert(u8("Stick %1")); }),
         1,
         "Cannot hide items on drive \"Stick %1\".",
         "Velmo has no access to the drive, thus it cannot create a secure vault on it and hide files.",
         kOK,
         nullptr,
         nullptr,
         "Hide – Can’t Hide on USB",
         "OK",
         false,
         {}},
        {"external vault lost",
         none([] { M::showExternalVaultLost(); }),
         1,
         "Secure vault on external drive has been moved to an unknown location.",
         "Please note that the vault will be unmounted from Velmo.",
         kOK,
         nullptr,
         nullptr,
         "Vault – Secondary Moved",
         "Unmount",
         false,
         {}},
        {"default vault lost create", [] { return QVariant(M::showDefaultVaultLost()); }, 1,
         "Secure vault has been moved or deleted.", "Please locate it manually or create a new one.",
         "Create New Vault", "Locate Vault...", nullptr, "Vault – Primary Moved And Not Detected",
         "Create New Vault", false, true},
        {"default vault lost locate", [] { return QVariant(M::showDefaultVaultLost()); }, 0,
         "Secure vault has been moved or deleted.", "Please locate it manually or create a new one.",
         "Create New Vault", "Locate Vault...", nullptr, "Vault – Primary Moved And Not Detected",
         "Locate Vault...", false, false},
        {"vault location changed",
         none([] { M::showVaultLocationWasChanged(); }),
         1,
         "Secure vault location has been changed.",
         "Be informed that Velmo will now lock and you will need to unlock it.",
         kOK,
         nullptr,
         nullptr,
         "Vault – Primary Moved And Detected",
         "OK",
         false,
         {}},
        {"location successfully changed",
         none([] { M::showSuccessfullyChangedVaultLocation(); }),
         1,
         "Default vault location was successfully changed.",
         "Be informed that Velmo will lock now and you will need to unlock it.",
         kOK,
         nullptr,
         nullptr,
         "Vault – Location Changed",
         "OK",
         true,
         {}},
        {"cant change location",
         none([] { M::showCantChangeDefaultVaultLocation(); }),
         1,
         "Cannot change Velmo 2 primary vault location.",
         "Please let all hiding and unhiding operations complete prior to moving the vault.",
         kOK,
         nullptr,
         nullptr,
         "Vault – Move while processing",
         "OK",
         true,
         {}},
        {"repair vault", [] { return QVariant(M::repairVaultAlert(u8("Vault on \"Disk %@\""))); }, 1,
         "Your Vault on \"Disk %@\" is broken and needs to be repaired.", kRepairInfo, "Repair", nullptr,
         nullptr, "Vault – Broken", "Repair", false, true},
        {"repair vault escaped", [] { return QVariant(M::repairVaultAlert(u8("primary vault"))); }, 0,
         "Your primary vault is broken and needs to be repaired.", kRepairInfo, "Repair", nullptr, nullptr,
         "Vault – Broken", "Cancel", false, false},
        {"repair vaults", [] { return QVariant(M::repairVaultsAlert()); }, 1,
         "Some of your secure vaults are broken and need to be repaired.", kRepairInfo, "Repair", nullptr,
         nullptr, "Vault – Broken", "Repair", false, true},
        {"repair complete",
         none([] { M::repairingCompleteAlert(); }),
         1,
         "Vault repair complete!",
         "You may continue working with your files now.",
         kOK,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         false,
         {}},
        {"weak password", [] { return QVariant(M::showWeakPasswordAlert()); }, 0,
         "Would you like to proceed with the password you provided?",
         "The password you are trying to set may not be strong enough and easy to be broken.",
         "Proceed Anyway", "Cancel", nullptr, nullptr, nullptr, false, false},
        {"password changed",
         none([] { M::showPasswordChangeSuccessfulAlert(); }),
         1,
         "Your Velmo password has been successfully changed!",
         "Please note that disconnected external drive vaults will remain locked with your old password.",
         kOK,
         nullptr,
         nullptr,
         "Password Change",
         "OK",
         true,
         {}},
        {"password change failed",
         none([] { M::showPasswordChangeFailedAlert(); }),
         1,
         "An error occurred while changing password.",
         "",
         kOK,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         false,
         {}},
        {"keychain backup failed",
         none([] { M::showKeychainBackupFailedAlert(); }),
         1,
         "Your new password could not be backed up in your keyring.",
         "The keyring backup has been turned off. You can turn it on again in Preferences.",
         kOK,
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         false,
         {}},
        {"quit while processing stays", [] { return QVariant(M::showProcessingOnQuitAlert()); }, 1,
         "Are you sure you want to quit Velmo while some files are being processed?",
         "If you force quit Velmo, all the current operations will be reversed.", "Return to Velmo",
         "Force Quit", nullptr, "Hide – Exit While Hiding", "Return to Velmo", false, false},
        {"quit while processing forced", [] { return QVariant(M::showProcessingOnQuitAlert()); }, 0,
         "Are you sure you want to quit Velmo while some files are being processed?",
         "If you force quit Velmo, all the current operations will be reversed.", "Return to Velmo",
         "Force Quit", nullptr, "Hide – Exit While Hiding", "Force Quit", false, true},
        {"keep assistant", [] { return QVariant(M::showKeepAssistantAlert()); }, 1,
         "Would you like to keep Velmo assistant running in your menu bar?",
         "It allows easy access to your hidden items without having to open the main application.",
         "Keep Running", "Disable Velmo Assistant", nullptr, "Enable Assistant", "Keep Running", false, true},
        {"disable assistant", [] { return QVariant(M::showKeepAssistantAlert()); }, 0,
         "Would you like to keep Velmo assistant running in your menu bar?",
         "It allows easy access to your hidden items without having to open the main application.",
         "Keep Running", "Disable Velmo Assistant", nullptr, "Enable Assistant", "Disable", false, false},
        {"enjoy yes", [] { return QVariant(M::showUserEnjoyVelmoAlert()); }, 1, "Do you enjoy using Velmo 2?",
         "Please let us know about your concerns if there are any, or simply confirm that you’re satisfied "
         "with "
         "the way Velmo works for you.",
         "Yes, I’m Good!", "No, Contact Support…", nullptr, "Survey", "Yes, I’m Good!", false, true},
        {"enjoy no", [] { return QVariant(M::showUserEnjoyVelmoAlert()); }, 0, "Do you enjoy using Velmo 2?",
         "Please let us know about your concerns if there are any, or simply confirm that you’re satisfied "
         "with "
         "the way Velmo works for you.",
         "Yes, I’m Good!", "No, Contact Support…", nullptr, "Survey", "No, Contact Support...", false, false},
    };
}

} // namespace

// All state used here comes from AlertFixture: presenter, events and chooser.
class VQAlertManagerTest : public AlertFixture
{
};

TEST_F(VQAlertManagerTest, EveryAlertShowsItsTextsAndRecordsItsEvent)
{
    for (const AlertCase &c : catalogue()) {
        SCOPED_TRACE(c.name);
        events.clear();
        presenter.shown.clear();
        // One answer is queued because each raise must show exactly one alert, as asserted below.
        presenter.answers = {c.answer};

        const QVariant result = c.raise();

        ASSERT_EQ(presenter.shown.size(), 1);
        const shared::AlertDescription &alert = presenter.shown.constFirst().alert;
        EXPECT_EQ(alert.messageText, u8(c.message));
        EXPECT_EQ(alert.informativeText, u8(c.informative));
        EXPECT_EQ(alert.defaultButton, u8(c.defaultButton));
        EXPECT_EQ(alert.alternateButton, u8(c.alternateButton));
        EXPECT_EQ(alert.otherButton, u8(c.otherButton));
        EXPECT_FALSE(alert.showsSuppressionButton);
        // A notice has no alternate button, no other button and no returned value. Its safe answer
        // must then be its single default button.
        if (!c.alternateButton && !c.otherButton && !c.result.isValid()) {
            EXPECT_EQ(alert.safeButton, shared::kAlertDefaultReturn); // a notice: its only button
        }

        if (c.action) {
            ASSERT_EQ(events.size(), 1);
            QVariantMap expected;
            expected.insert(kQXAnalyticsEventCategoryKey, QStringLiteral("Alert"));
            expected.insert(kQXAnalyticsEventActionKey, u8(c.action));
            expected.insert(kQXAnalyticsEventLabelKey, u8(c.label));
            expected.insert(kQXAnalyticsEventValueKey, 1);
            EXPECT_EQ(events.constFirst(), expected);
            // eventsBefore counts events already recorded when the alert was shown. 1 means the
            // event went out before the user answered.
            EXPECT_EQ(presenter.shown.constFirst().eventsBefore, c.recordedBeforeRun ? 1 : 0);
        } else {
            EXPECT_TRUE(events.isEmpty());
        }

        EXPECT_EQ(result.isValid(), c.result.isValid());
        if (c.result.isValid()) {
            EXPECT_EQ(result.toString(), c.result.toString());
        }
    }
}

// No alert holds a lock off, and each says how it meets one: a question gives way with its safe answer
// (its caller asks again where still needed); a report gives way and comes back after the unlock, or
// the lock comes over it. An alert added without saying so fails here.
TEST_F(VQAlertManagerTest, EveryAlertOfTheCatalogueSaysHowItMeetsALock)
{
    using shared::AlertAtLock;
    // everyAlert gives the whole catalogue as descriptions, including alerts the other tests never
    // raise.
    const QList<shared::AlertDescription> alerts = VQAlertManager::everyAlert();
    // Requiring more than 60 keeps a truncated or empty list from passing the loop vacuously.
    ASSERT_GT(alerts.size(), 60);
    for (const shared::AlertDescription &alert : alerts) {
        SCOPED_TRACE(alert.messageText.toStdString());
        EXPECT_NE(alert.atLock, AlertAtLock::Undeclared) << "says nothing of how it meets a lock";
        // A question: a choice, or a single button that is not its safe answer (the repair offer).
        const bool question = !alert.alternateButton.isEmpty() || !alert.otherButton.isEmpty() ||
                              alert.safeButton != shared::kAlertDefaultReturn;
        if (question) {
            EXPECT_EQ(alert.atLock, AlertAtLock::GivesWay)
                << "a question is closed with its safe answer; its caller asks again, not the catalogue";
        }
    }
}

// A report a lock closed is recorded nowhere, held, and shown again after the unlock, once, in its order;
// one closed again waits with those after it for the next unlock. A question is not held: its caller
// took the safe answer.
TEST_F(VQAlertManagerTest, AReportALockClosedComesBackAfterTheUnlock)
{
    using M = VQAlertManager;
    using testsupport::kClosedByLock;
    const QString incomplete = u8("Your Stick could not be repaired completely.");
    const QString complete = u8("Vault repair complete!");
    // Three answers of kClosedByLock: a lock closes both reports and the question.
    presenter.answers = {kClosedByLock, kClosedByLock, kClosedByLock};
    // A repair report with one leftover kind is the first held report, and repairingCompleteAlert
    // is the second.
    M::showRepairIncompleteAlert(u8("Stick"), {{M::RepairLeftover::ItemsNotRecovered, {}}}, false);
    M::repairingCompleteAlert();
    // The question closed by the lock returns its safe answer, false, so nothing is deleted.
    EXPECT_FALSE(M::showDeletingItemAlertCount(1));
    // An alert closed by a lock records no event, whatever kind it is.
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(M::hasAlertsHeldForUnlock());
    ASSERT_EQ(presenter.shown.size(), 3);
    // Saved so the replay can be checked to show the same informative text as the first showing.
    const QString informative = presenter.shown.constFirst().alert.informativeText;

    // The first comes back, and a lock closes it again: it and the one after it wait.
    presenter.shown.clear();
    // Only the first replay is closed again. The test requires that just one alert was shown and
    // that reports are still held, so the one after it was not shown over the lock.
    presenter.answers = {kClosedByLock};
    M::showAlertsHeldForUnlock();
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(M::hasAlertsHeldForUnlock());

    presenter.shown.clear();
    // With nothing queued this time, both held reports come back in their first order, with the
    // same texts.
    M::showAlertsHeldForUnlock();
    ASSERT_EQ(presenter.shown.size(), 2);
    EXPECT_EQ(presenter.shown.at(0).alert.messageText, incomplete);
    EXPECT_EQ(presenter.shown.at(0).alert.informativeText, informative);
    EXPECT_EQ(presenter.shown.at(1).alert.messageText, complete);
    EXPECT_FALSE(M::hasAlertsHeldForUnlock());
    // Held reports are shown once only: a second call after the queue is empty shows nothing new.
    M::showAlertsHeldForUnlock();
    EXPECT_EQ(presenter.shown.size(), 2);
    EXPECT_TRUE(events.isEmpty());
}

// Work a lock overtook ends with its alerts held while locked: none that gives way is shown over the
// gate. A report waits for the unlock, a question takes its safe answer; an alert the lock comes over
// is shown. Made while unlocked, the guard changes nothing.
TEST_F(VQAlertManagerTest, AlertsOfWorkALockOvertookMeetItAsIfItHadClosedThem)
{
    using shared::AlertAtLock;
    // locked feeds the guard. shown, closedForLock and held give what the presenter, the response
    // and the held queue must show for that atLock value.
    struct Case
    {
        const char *name;
        bool locked;
        AlertAtLock atLock;
        bool shown;
        bool closedForLock;
        bool held;
    };
    const Case cases[] = {
        {"a report, locked", true, AlertAtLock::GivesWayShownAgain, false, true, true},
        {"a question, locked", true, AlertAtLock::GivesWay, false, true, false},
        {"an alert the lock comes over, locked", true, AlertAtLock::LockComesOver, true, false, false},
        {"a report, unlocked", false, AlertAtLock::GivesWayShownAgain, true, false, false},
        {"a question, unlocked", false, AlertAtLock::GivesWay, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        // Built with its atLock so the guard can decide from it alone. The other fields only make
        // it a two-button question with a safe "Cancel".
        shared::AlertDescription alert(c.atLock);
        alert.messageText = QString::fromLatin1(c.name);
        alert.defaultButton = u8("OK");
        alert.alternateButton = u8("Cancel");
        // Making "Cancel" the safe answer lets the test require that an alert closed for the lock
        // answers kAlertAlternateReturn.
        alert.safeButton = shared::kAlertAlternateReturn;
        shared::AlertResponse response;
        {
            // The guard is scoped to this block, so its locked state ends before the replay below.
            const VQAlertManager::HeldWhileLocked held(c.locked);
            response = VQAlertManager::runAlert(alert);
        }
        EXPECT_EQ(presenter.shown.size(), c.shown ? 1 : 0);
        EXPECT_EQ(response.closedForLock, c.closedForLock);
        if (c.closedForLock) {
            EXPECT_EQ(response.buttonCode, shared::kAlertAlternateReturn);
        }
        ASSERT_EQ(VQAlertManager::hasAlertsHeldForUnlock(), c.held);

        // After the unlock: the report is shown once, as it was given.
        VQAlertManager::showAlertsHeldForUnlock();
        // Every pass clears shown first. After the replay there is one alert if it was shown while
        // the guard was alive or held for the unlock, and none otherwise.
        ASSERT_EQ(presenter.shown.size(), c.shown || c.held ? 1 : 0);
        if (c.held) {
            EXPECT_EQ(presenter.shown.constFirst().alert.messageText, alert.messageText);
        }
        EXPECT_FALSE(VQAlertManager::hasAlertsHeldForUnlock());
    }
}

TEST_F(VQAlertManagerTest, PreparedAlertsAreNotRunAndRecordNothing)
{
    struct Case
    {
        shared::AlertDescription alert;
        const char *message;
        const char *informative;
        const char *buttons[3];
        int safe;
    };
    // Four prepared alerts checked as built. safe is the code of the button that changes nothing:
    // 1 for "Abort Hiding" and 0 for each "Cancel".
    const Case cases[] = {
        {VQAlertManager::hugeFolderHideWarning(),
         "You are about to hide a large folder with numerous items. Would you like to abort hiding and "
         "review items?",
         "Please note that it takes relatively long time to both hide and unhide such items. You may "
         "consider "
         "hiding the contents of this folder as separate files so that they could later be unhidden "
         "separately.",
         {"Abort Hiding", "Hide Anyway", nullptr},
         1},
        {VQAlertManager::itemMayBeUsedAlertWithFile(u8("Draft %@.docx"), u8("Writer %1")),
         "\"Draft %@.docx\" may be in use by the Writer %1 application.",
         "Please make sure the file is not being modified, as this may result in file versions conflict when "
         "hiding.",
         {"Hide Anyway", "Cancel", nullptr},
         0},
        {VQAlertManager::autohideAlert(),
         "Some files remained unhidden.",
         "Do you want to hide all the visible items before quitting Velmo?",
         {"Hide and Quit", "Cancel", "Quit"},
         0},
        {VQAlertManager::secureEraseProcessingAlert(),
         "Remaining unencrypted data is being securely erased. Are you sure you want to quit?",
         "If you quit now, the process will continue on next launch, however, the physical data of currently "
         "hidden files will be potentially recoverable from its original location.",
         {"Quit", "Cancel", nullptr},
         0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.alert.messageText, u8(c.message));
        EXPECT_EQ(c.alert.informativeText, u8(c.informative));
        EXPECT_EQ(c.alert.defaultButton, u8(c.buttons[0]));
        EXPECT_EQ(c.alert.alternateButton, u8(c.buttons[1]));
        EXPECT_EQ(c.alert.otherButton, u8(c.buttons[2]));
        EXPECT_EQ(c.alert.safeButton, c.safe);
    }
    // Building the descriptions alone shows nothing and records nothing. Only runAlert below
    // reaches the presenter.
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(events.isEmpty());

    // The caller adds the suppression checkbox and runs it through the catalogue's presenter.
    shared::AlertDescription alert = VQAlertManager::hugeFolderHideWarning();
    alert.showsSuppressionButton = true;
    // Answer 0 is "Hide Anyway", and suppress has the presenter tick the checkbox. The response
    // must carry both the button and the tick.
    presenter.answers = {0};
    presenter.suppress = true;
    const shared::AlertResponse response = VQAlertManager::runAlert(alert);
    EXPECT_EQ(response.buttonCode, 0);
    EXPECT_TRUE(response.suppressionChecked);
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.constFirst().alert.showsSuppressionButton);
}

// Escape and the close button give the alert's safe answer: "Cancel" where there is one, otherwise
// the answer that leaves everything as it is.
TEST_F(VQAlertManagerTest, DismissingGivesTheAnswerThatChangesNothing)
{
    using M = VQAlertManager;
    struct Case
    {
        const char *name;
        std::function<QVariant()> raise;
        // Code of the safe button. For the lost primary vault it is 0, "Locate Vault...", which
        // returns false. For the quit question it is 1, the stay button, which also returns false.
        int safe;
        QVariant result;
        const char *label; // null: no event
    };
    const Case cases[] = {
        {"access question", [] { return QVariant(M::askForAccessAtPath(u8("/x"))); }, -1, -1, "Cancel"},
        {"delete item", [] { return QVariant(M::showDeletingItemAlertCount(1)); }, 0, false, "Cancel"},
        {"delete items", [] { return QVariant(M::showDeletingItemAlertCount(5)); }, 0, false, "Cancel"},
        {"delete note", [] { return QVariant(M::showDeletingNoteAlertCount(1)); }, 0, false, "Cancel"},
        {"delete notes", [] { return QVariant(M::showDeletingNoteAlertCount(2)); }, 0, false, "Cancel"},
        {"delete group", [] { return QVariant(M::showDeletingCategoryAlert()); }, -1, -1, "Cancel"},
        {"delete note group", [] { return QVariant(M::showDeletingNotesCategoryAlert()); }, -1, -1, "Cancel"},
        {"new drive",
         [] { return QVariant(M::showNewDriveInformationalAlertWithVaultName(u8("USB"), false)); }, 0, false,
         "Cancel"},
        {"primary vault lost: locate, not a new vault", [] { return QVariant(M::showDefaultVaultLost()); }, 0,
         false, "Locate Vault..."},
        {"repair declined", [] { return QVariant(M::repairVaultAlert(u8("Primary Vault"))); }, 0, false,
         "Cancel"},
        {"repairs declined", [] { return QVariant(M::repairVaultsAlert()); }, 0, false, "Cancel"},
        {"weak password", [] { return QVariant(M::showWeakPasswordAlert()); }, 0, false, nullptr},
        {"quit while processing: stay", [] { return QVariant(M::showProcessingOnQuitAlert()); }, 1, false,
         "Return to Velmo"},
        {"assistant: keep running", [] { return QVariant(M::showKeepAssistantAlert()); }, 1, true,
         "Keep Running"},
        {"satisfaction: no support page", [] { return QVariant(M::showUserEnjoyVelmoAlert()); }, 1, true,
         "Yes, I’m Good!"},
        {"file missing: its only button",
         [] {
             M::showFileIsMissingAlert(u8("a"));
             return QVariant();
         },
         1,
         {},
         "Remove from List"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        presenter.shown.clear();
        // kEscape stands for a dismissal. The alert must then return what its safe button returns
        // and record that button's label.
        presenter.answers = {testsupport::kEscape};
        const QVariant result = c.raise();
        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_EQ(presenter.shown.constFirst().alert.safeButton, c.safe);
        EXPECT_EQ(result.toString(), c.result.toString());
        if (c.label) {
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events.constFirst().value(kQXAnalyticsEventLabelKey).toString(), u8(c.label));
        } else {
            EXPECT_TRUE(events.isEmpty());
        }
    }

    // The unhide questions: no folder chooser, nothing written, "Cancel" recorded.
    chooser.answer = u8("/elsewhere");
    QString path = u8("unchanged");
    bool overwrite = false;
    // The four unhide questions all have "Cancel" as their alternate button, and each is dismissed
    // once.
    for (const std::function<void()> &show : std::initializer_list<std::function<void()>>{
             [&] { M::showNoRightsForOriginLocationAlert(u8("/x/a"), &path); },
             [&] { M::showMissingOriginLocationAlert(u8("/x/a"), &path); },
             [&] { M::showInvalidOriginalLocationAlert(u8("/x/a"), &path); },
             [&] { M::showFileExistAtOriginLocationAlert(u8("/x/a"), &path, &overwrite); }}) {
        events.clear();
        presenter.answers = {testsupport::kEscape};
        show();
        EXPECT_EQ(presenter.shown.constLast().alert.safeButton, shared::kAlertAlternateReturn);
        // Some of these questions record no event (the invalid-origin one never does), so the
        // label is checked only when one was recorded.
        if (!events.isEmpty()) {
            EXPECT_EQ(events.constFirst().value(kQXAnalyticsEventLabelKey).toString(), u8("Cancel"));
        }
    }
    // The chooser held a folder throughout, so a single call would have shown up here and in a
    // changed path.
    EXPECT_EQ(chooser.calls, 0);
    EXPECT_EQ(path, u8("unchanged"));
    EXPECT_FALSE(overwrite);
}

TEST_F(VQAlertManagerTest, EmptyListsShowNothing)
{
    // Both take a list of URLs and, given an empty one, raise no alert and record nothing.
    VQAlertManager::showIgnoredFilesAlert({});
    VQAlertManager::showAlreadyExistAlert({});
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(VQAlertManagerTest, ContainsVaultAbbreviatesTheHomeFolder)
{
    // A path under the home folder is shown with "~". The "100%" and "%@" in the name appear
    // unchanged in the text.
    VQAlertManager::showContainsVaultAlert(QUrl::fromLocalFile(QDir::homePath() + u8("/Docs 100% %@")));
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown.constFirst().alert.informativeText,
              u8("The folder  ~/Docs 100% %@  contains vault in use. You cant hide it"));
}

// Each unhide-to alert is run four ways: folder chosen, chooser cancelled, alert cancelled, and a
// null out-parameter. path may only be written in the first way.
TEST_F(VQAlertManagerTest, UnhideToAlertsWritePathOnlyWhenAFolderWasChosen)
{
    using Show = std::function<void(QString *)>;
    const std::pair<Show, const char *> alerts[] = {
        {[](QString *path) { VQAlertManager::showNoRightsForOriginLocationAlert(u8("/x/My File"), path); },
         "Unhide – No Permissions"},
        {[](QString *path) { VQAlertManager::showMissingOriginLocationAlert(u8("/x/My File"), path); },
         "Unhide – No Location"},
        {[](QString *path) { VQAlertManager::showInvalidOriginalLocationAlert(u8("/x/My File"), path); },
         nullptr},
    };
    for (const auto &[show, action] : alerts) {
        SCOPED_TRACE(action ? action : "invalid origin");
        // Chosen.
        events.clear();
        chooser.calls = 0;
        chooser.answer = u8("/home/u/Restore");
        QString path = u8("unchanged");
        // Answer 1 is the default button, "Unhide to…", which opens the chooser. These three
        // alerts record the label with three ASCII dots.
        presenter.answers = {1};
        show(&path);
        EXPECT_EQ(path, u8("/home/u/Restore"));
        EXPECT_EQ(chooser.calls, 1);
        if (action) {
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events.constFirst().value(kQXAnalyticsEventActionKey).toString(), u8(action));
            EXPECT_EQ(events.constFirst().value(kQXAnalyticsEventLabelKey).toString(), u8("Unhide to..."));
        } else {
            EXPECT_TRUE(events.isEmpty());
        }
        // Chooser cancelled.
        events.clear();
        // With the chooser cancelled after the alert's "Unhide to…", the recorded label becomes
        // "Cancel" and path keeps its value.
        chooser.answer.reset();
        path = u8("unchanged");
        presenter.answers = {1};
        show(&path);
        EXPECT_EQ(path, u8("unchanged"));
        if (action) {
            EXPECT_EQ(events.constFirst().value(kQXAnalyticsEventLabelKey).toString(), u8("Cancel"));
        }
        // Alert cancelled: no chooser.
        chooser.calls = 0;
        // Answer 0 is the alert's "Cancel": the chooser is never asked, and path keeps the value
        // left by the step before.
        presenter.answers = {0};
        show(&path);
        EXPECT_EQ(chooser.calls, 0);
        EXPECT_EQ(path, u8("unchanged"));
        // No out-parameter.
        chooser.answer = u8("/elsewhere");
        presenter.answers = {1};
        // A chosen folder with no out-parameter. The step passes as long as nothing is written
        // through the null pointer; it has no expectations.
        show(nullptr);
    }
}

TEST_F(VQAlertManagerTest, FileExistAlertOverwriteOrChooseFolder)
{
    const QString origin = u8("/x/Same Name");
    // Events are not cleared between the steps, so this reads the label recorded by the step just
    // run.
    auto label = [this] { return events.constLast().value(kQXAnalyticsEventLabelKey).toString(); };

    QString path = u8("unchanged");
    bool overwrite = false;
    // Answer -1 is the other button, "Overwrite": it sets overwrite, leaves path alone and never
    // asks the chooser.
    presenter.answers = {-1};
    VQAlertManager::showFileExistAtOriginLocationAlert(origin, &path, &overwrite);
    EXPECT_TRUE(overwrite);
    EXPECT_EQ(path, u8("unchanged"));
    EXPECT_EQ(label(), u8("Overwrite"));
    EXPECT_EQ(chooser.calls, 0);
    EXPECT_EQ(presenter.shown.constLast().alert.messageText,
              u8("An item with the same \"Same Name\" name already exists in the target location."));
    EXPECT_EQ(presenter.shown.constLast().alert.otherButton, u8("Overwrite"));

    overwrite = false;
    presenter.answers = {0};
    VQAlertManager::showFileExistAtOriginLocationAlert(origin, &path, &overwrite);
    EXPECT_FALSE(overwrite);
    EXPECT_EQ(path, u8("unchanged"));
    EXPECT_EQ(label(), u8("Cancel"));

    // Unlike the three alerts above, a cancelled chooser here still records "Unhide to…" as its
    // label.
    chooser.answer.reset();
    presenter.answers = {1};
    VQAlertManager::showFileExistAtOriginLocationAlert(origin, &path, &overwrite);
    EXPECT_EQ(path, u8("unchanged"));
    EXPECT_EQ(label(), u8("Unhide to…"));

    chooser.answer = u8("/y");
    presenter.answers = {1};
    VQAlertManager::showFileExistAtOriginLocationAlert(origin, &path, &overwrite);
    EXPECT_EQ(path, u8("/y"));
    EXPECT_FALSE(overwrite);
    EXPECT_EQ(label(), u8("Unhide to…"));
    // The action stays "Unhide – Overwrite" even when the answer was a new folder.
    EXPECT_EQ(events.constLast().value(kQXAnalyticsEventActionKey).toString(), u8("Unhide – Overwrite"));
}

// News of a success and plain notices carry the information sign; warnings, errors and questions with
// consequences the triangle.
TEST_F(VQAlertManagerTest, SuccessesInformAndWarningsWarn)
{
    using M = VQAlertManager;
    using shared::AlertStyle;
    struct Case
    {
        const char *name;
        std::function<void()> raise;
        AlertStyle style;
    };
    const std::vector<Case> cases = {
        {"password changed", [] { M::showPasswordChangeSuccessfulAlert(); }, AlertStyle::Informational},
        {"vault location changed", [] { M::showSuccessfullyChangedVaultLocation(); },
         AlertStyle::Informational},
        {"repair complete", [] { M::repairingCompleteAlert(); }, AlertStyle::Informational},
        {"new drive vault", [] { M::showNewDriveInformationalAlertWithVaultName(u8("Stick"), true); },
         AlertStyle::Informational},
        {"password change failed", [] { M::showPasswordChangeFailedAlert(); }, AlertStyle::Warning},
        {"cannot move the vault", [] { M::showCantChangeDefaultVaultLocation(); }, AlertStyle::Warning},
        {"remove items", [] { M::showDeletingItemAlertCount(2); }, AlertStyle::Warning},
        {"external vault lost", [] { M::showExternalVaultLost(); }, AlertStyle::Warning},
        {"no file manager", [] { M::showNoFileManagerAlert(u8("/srv/x")); }, AlertStyle::Warning},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        // Each raise shows one alert, and only its style is compared.
        c.raise();
        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_EQ(presenter.shown.constFirst().alert.style, c.style);
    }
}

// Showing an item found neither a file manager nor a folder opener: the user is told which folder holds
// it; a page no browser took gives its address.
TEST_F(VQAlertManagerTest, NothingAnsweredNamesTheFolderOrTheAddress)
{
    // The home prefix is abbreviated to "~" and the folder is quoted. The "%" characters stay as
    // written.
    VQAlertManager::showNoFileManagerAlert(QDir::homePath() + u8("/Documents/100% %@"));
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown.constFirst().alert.messageText, u8("No file manager answered."));
    EXPECT_TRUE(presenter.shown.constFirst().alert.informativeText.contains(u8("\"~/Documents/100% %@\"")))
        << presenter.shown.constFirst().alert.informativeText.toStdString();

    presenter.shown.clear();
    VQAlertManager::showNoBrowserAlert(QUrl(u8("https://links.example/?action=velmo2faqs")));
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.constFirst().alert.informativeText.contains(
        u8("https://links.example/?action=velmo2faqs")));
    // Neither the file-manager alert nor the browser alert records an event.
    EXPECT_TRUE(events.isEmpty());
}

// Show in File Manager with neither a file manager on the bus nor a folder opener: the alert names the
// file's folder. A folder opener that took it is answer enough.
TEST_F(VQAlertManagerTest, ARevealNoOneTookTellsTheUserWhereTheFileIs)
{
    bool opens = false;
    // The connection names a bus that does not exist, so no file manager can answer. The folder
    // opener callback answers with opens, which starts false.
    platform::FileReveal reveal(QDBusConnection(u8("no such bus")), [&opens](const QUrl &) { return opens; });
    // Hooks the reveal so that a failed reveal raises the catalogue's alert through the fixture's
    // presenter.
    shared::tellWhenRevealFails(&reveal);
    QSignalSpy revealed(&reveal, &platform::FileReveal::revealed);

    reveal.revealPath(u8("/srv/data/plan.txt"));
    // The reveal finishes asynchronously. qWaitFor runs the event loop until revealed has fired,
    // for at most 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return revealed.size() == 1; }, 30000));
    ASSERT_EQ(presenter.shown.size(), 1);
    // The alert names the folder of "/srv/data/plan.txt", quoted as "/srv/data".
    EXPECT_TRUE(presenter.shown.constFirst().alert.informativeText.contains(u8("\"/srv/data\"")));

    // Once the folder opener answers true, the second reveal counts as handled and no second alert
    // is shown.
    opens = true;
    reveal.revealPath(u8("/srv/data/plan.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return revealed.size() == 2; }, 30000));
    EXPECT_EQ(presenter.shown.size(), 1);
}
