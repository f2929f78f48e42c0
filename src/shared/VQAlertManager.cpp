/*
 * Holds a build-time catalogue of every alert the program shows and runs each one along a single
 * path. An operation picks a row and its arguments, and describe() localizes and fills the texts.
 * runAlert() hands the description to a presenter, and present() follows up on the answer and
 * records the analytics event. The replaceable services (presenter, folder chooser, event tracker)
 * live in one static instance that setServices() swaps. When a service is missing, a message box
 * presenter, a file dialog chooser or the default tracker stands in. Two counters and a list of
 * held alerts, used on the main thread only, decide whether an alert is shown, closed at once, or
 * kept to be shown after an unlock.
 */
#include "shared/VQAlertManager.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "shared/FileDialogFolderChooser.h"
#include "shared/Localization.h"
#include "shared/MessageBoxAlertPresenter.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/StringAdditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <array>
#include <string_view>

namespace {

using shared::AlertDescription;

// These are the button codes a presenter returns. slotOf() maps them to index 0, 1 or 2 of a row's
// buttons and labels.
constexpr int kDefault = shared::kAlertDefaultReturn;
constexpr int kAlternate = shared::kAlertAlternateReturn;
constexpr int kOther = shared::kAlertOtherReturn;

// The alerts of the catalogue: one per operation, and one per variant where an operation's texts or
// event depend on its arguments (one entry or several, a count of one or another, root access).
enum class Alert {
    // Each enumerator is an index into kCatalogue, because rowOf() casts it to size_t. The rows
    // must therefore follow this order exactly, and catalogueIsConsistent() checks this when the
    // program is built. A new alert needs an enumerator and a row at the same position.
    IgnoredOne,
    IgnoredSeveral,
    Applications,
    NotPermittedOne,
    NotPermittedSeveral,
    AlreadyExistsOne,
    AlreadyExistsSeveral,
    SuperpathOne,
    SuperpathSeveral,
    SubpathOne,
    SubpathSeveral,
    ContainsVault,
    FileIsMissing,
    OutOfSpaceToHide,
    HugeFolder,
    ItemMayBeUsed,
    NoRightsForOrigin,
    MissingOrigin,
    InvalidOrigin,
    FileExistsAtOrigin,
    OutOfSpaceToUnhide,
    ErrorDuringUnhide,
    FileNotPutBack,
    CantHideItem,
    CantUnhideItem,
    EncryptedCopyLeft,
    NoFileManager,
    NoBrowser,
    AskForAccess,
    DeletingItem,
    DeletingItems,
    DeletingNote,
    DeletingNotes,
    DeletingGroup,
    DeletingNotesGroup,
    NewDriveWithAccess,
    NewDriveWithoutAccess,
    CantCreateVaultOnDrive,
    ExternalVaultLost,
    DefaultVaultLost,
    VaultKeyLost,
    VaultFolderReplaced,
    VaultLocationWasChanged,
    VaultLocationChanged,
    CantChangeVaultLocation,
    VaultMoveFailed,
    RepairVault,
    RepairVaults,
    RepairingComplete,
    RepairIncomplete,
    WeakPassword,
    PasswordChanged,
    PasswordChangeFailed,
    KeychainBackupFailed,
    ProcessingOnQuit,
    Autohide,
    LeftVisibleAtQuit,
    QuitStoppedByLockWhileLoading,
    SecureEraseProcessing,
    KeepAssistant,
    UserEnjoy,
    VaultCreationFailed,
    FirstKeychainBackupFailed,
    GroupNoLongerListed,
    // Count is not an alert but the number of alerts. It is compared with the catalogue's size at
    // build time and must never be passed to rowOf().
    Count
};

// What an operation gives back.
enum class Result {
    // None: the operations using such rows return void, so the code and the yes that present()
    // computes are discarded.
    None,
    YesForDefault,   // yes when the default button answered
    YesForAlternate, // yes when the alternate button answered
    // The group deletions and askForAccessAtPath return present().code directly. When a lock
    // closed the alert, that code is the row's safe answer.
    ButtonCode,      // the button code itself
    // present() asserts it never receives such a row, and prepared() asserts it receives only such
    // rows. The build check also refuses an action on them, since nothing here would record it.
    Prepared,        // the alert, not run: its caller runs it and records its own event
};

// When the event is recorded.
enum class Recording { None, AfterRun, BeforeRun };

// What follows the answer.
enum class FollowUp {
    // None: the answer is returned unchanged, and an AfterRun event records the label of the code
    // that came back.
    None,
    // The default button opens the folder chooser; a chosen folder is written out. The event records
    // the default button's label when a folder was chosen, otherwise that of the safe answer.
    ChooseFolder,
    // The default button opens the folder chooser, the other button sets the overwrite flag; the event
    // records the pressed button's label whatever the chooser gave.
    ChooseFolderOrOverwrite,
};

// One alert. Texts are the English keys of the translations; a "%@" is filled with an argument of the
// operation. Buttons and labels are in the order default, alternate, other; a missing button is null.
// Labels are the analytics labels: null means the English title of the button, and an answer without a
// button records the label of the default button. `safe` is the answer that changes nothing, given by
// Escape and the window's close button; where the default button's answer deletes or overwrites
// (`destructiveDefault`), Return and Enter give the safe answer too.
struct AlertRow
{
    // Must equal the row's position in kCatalogue; the build check refuses any mismatch.
    Alert alert;
    // Must not be null (checked at build time). Each "%@" in it is filled, in order, from the
    // operation's message arguments.
    const char *message;
    // May be null, as for PasswordChangeFailed; localized() then yields an empty informative text.
    // A bare "%@" makes the whole text the operation's argument, such as a reason sentence or an
    // error description.
    const char *informative;
    // Slot 0 is required at build time. A null slot has no button, and describe() gives it an
    // empty title.
    std::array<const char *, 3> buttons;
    // Must be one of the three button codes (checked at build time). It is also the code present()
    // returns when a lock closed the alert, and runAlert() reports it when it closes an alert
    // without showing it.
    int safe;
    // Decides what present() turns into `yes`, and whether the row may be run by present() at all
    // or only described by prepared().
    Result result;
    const char *action = nullptr; // null: no event
    // BeforeRun records the default button's label before showing, so the event is counted even
    // when the alert is closed or held back. AfterRun records the answer's label and is skipped
    // when a lock closed the alert.
    Recording recording = Recording::None;
    // Empty by default. Each null slot falls back to the English title of that slot's button in
    // labelOf().
    std::array<const char *, 3> labels = {};
    // Makes present() act on the answer, such as opening the folder chooser or setting the
    // overwrite flag, before it records the event.
    FollowUp followUp = FollowUp::None;
    // The icon: the warning triangle for warnings, errors and questions with consequences; the
    // information sign for news of a success and plain notices.
    shared::AlertStyle style = shared::AlertStyle::Warning;
    // How it meets a lock (AlertDescription). Every row declares it; the catalogue's test refuses a row
    // left undeclared.
    shared::AlertAtLock atLock = shared::AlertAtLock::Undeclared;
    // The default button's answer deletes or overwrites: Return and Enter press the safe button instead
    // (keys meant for another program must not answer it), and the default button needs its own click.
    bool destructiveDefault = false;
};

// QT_TRANSLATE_NOOP only marks the text for extraction and yields the English key. localized()
// translates it at run time. The build check compares button texts with kCancel by content, so any
// button reading "Cancel" counts as a Cancel button.
constexpr const char *kOK = QT_TRANSLATE_NOOP("Localizable", "OK");
constexpr const char *kCancel = QT_TRANSLATE_NOOP("Localizable", "Cancel");
constexpr const char *kUnhideTo = QT_TRANSLATE_NOOP("Localizable", "Unhide to…");

// The catalogue, in the order of the enumeration above.
constexpr AlertRow kCatalogue[] = {
    // Refusals while taking items in.
    {.alert = Alert::IgnoredOne,
     .message = QT_TRANSLATE_NOOP("Localizable", "You’re trying to hide a system-protected \"%@\" item."),
     .informative = QT_TRANSLATE_NOOP("Localizable", "Such items cannot be hidden and moved to vault."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – Ignore List",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::IgnoredSeveral,
     .message =
         QT_TRANSLATE_NOOP("Localizable", "Some of the items you are trying to hide are system-protected."),
     .informative = QT_TRANSLATE_NOOP("Localizable", "Such items cannot be hidden and moved to vault."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – Ignore List",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::Applications,
     .message = QT_TRANSLATE_NOOP("Localizable", "Application files cannot be hidden."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "Velmo does not allow to hide applications, since they may check "
                                          "their integrity and refuse to launch after unhide."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – Application",
     .recording = Recording::BeforeRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::NotPermittedOne,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be modified."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "Please verify your permissions in the original location before you try hiding the item again."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – No Move Permissions",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::NotPermittedSeveral,
     .message = QT_TRANSLATE_NOOP("Localizable", "Some of the items you are trying to hide cannot be moved."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "Please verify your permissions in the original location before you try hiding the item again."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – No Move Permissions",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::AlreadyExistsOne,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" is already listed in Velmo."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Please locate it within Velmo and operate the hiding switch from there."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide Item – Exists",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::AlreadyExistsSeveral,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" is already listed in Velmo."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Please locate it within Velmo and operate the hiding switch from there."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide Items – Exists",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::SuperpathOne,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be added because of a conflict."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "The parent folder of the item you are trying to add is already within Velmo."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – Parent Exist",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::SuperpathSeveral,
     .message = QT_TRANSLATE_NOOP("Localizable", "Items cannot be added because of a conflict."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Parent folders of the items you are trying to add are already within Velmo."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – Parents Exists",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::SubpathOne,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be added because of conflicting items."),
     .informative = QT_TRANSLATE_NOOP("Localizable",
                                      "Some sub-items of the folder you are trying to add are already within "
                                      "Velmo. Please remove the items from Velmo before adding the folder."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – Folder Exist",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::SubpathSeveral,
     .message = QT_TRANSLATE_NOOP(
         "Localizable", "Some of the selected folders cannot be added because of conflicting items."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Some sub-items of the folders you are trying to add are already within Velmo. "
                        "Please remove the items from Velmo before adding the folders."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – Folders Exist",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::ContainsVault,
     .message = QT_TRANSLATE_NOOP("Localizable", "Hiding path that contains vault is forbidden"),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "The folder  %@  contains vault in use. You cant hide it"),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},

    // Hiding.
    {.alert = Alert::FileIsMissing,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" could not be located."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Please make sure it was not moved or deleted from its original location."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Remove from List")},
     // The only button; the operation returns nothing, so the caller goes on the same way whatever.
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – File Location Changed",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::OutOfSpaceToHide,
     .message =
         QT_TRANSLATE_NOOP("Localizable", "Velmo requires more free disk space to hide selected items."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Please free up more space on the corresponding drive and try hiding again."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Unhide – No Space for Database",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::HugeFolder,
     .message = QT_TRANSLATE_NOOP("Localizable", "You are about to hide a large folder with numerous items. "
                                                 "Would you like to abort hiding and review items?"),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Please note that it takes relatively long time to both hide and unhide such items. "
                        "You may consider hiding the contents of this folder as separate files so that they "
                        "could later be unhidden separately."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Abort Hiding"),
                 QT_TRANSLATE_NOOP("Localizable", "Hide Anyway")},
     // Aborting hides nothing.
     .safe = kDefault,
     .result = Result::Prepared,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::ItemMayBeUsed,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" may be in use by the %@ application."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "Please make sure the file is not being modified, as this may "
                                          "result in file versions conflict when hiding."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Hide Anyway"), kCancel},
     .safe = kAlternate,
     .result = Result::Prepared,
     .atLock = shared::AlertAtLock::GivesWay},

    // Unhiding.
    {.alert = Alert::NoRightsForOrigin,
     .message = QT_TRANSLATE_NOOP("Localizable", "Cannot unhide \"%@\" to its original location."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "Please make sure you have proper permissions to the original "
                                          "location or choose a different folder to unhide to."),
     .buttons = {kUnhideTo, kCancel},
     .safe = kAlternate,
     .result = Result::None,
     .action = "Unhide – No Permissions",
     .recording = Recording::AfterRun,
     .labels = {"Unhide to..."},
     .followUp = FollowUp::ChooseFolder,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::MissingOrigin,
     .message = QT_TRANSLATE_NOOP("Localizable", "Original location of \"%@\" could not be found."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "The original location was either renamed or deleted. Please "
                                          "select another location to unhide selected item."),
     .buttons = {kUnhideTo, kCancel},
     .safe = kAlternate,
     .result = Result::None,
     .action = "Unhide – No Location",
     .recording = Recording::AfterRun,
     .labels = {"Unhide to..."},
     .followUp = FollowUp::ChooseFolder,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::InvalidOrigin,
     .message =
         QT_TRANSLATE_NOOP("Localizable", "Unable to unhide \"%@\" into the original location \"%@\"."),
     .informative = QT_TRANSLATE_NOOP("Localizable", "Please select another location to unhide item."),
     .buttons = {kUnhideTo, kCancel},
     .safe = kAlternate,
     .result = Result::None,
     .followUp = FollowUp::ChooseFolder,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::FileExistsAtOrigin,
     .message = QT_TRANSLATE_NOOP("Localizable",
                                  "An item with the same \"%@\" name already exists in the target location."),
     .informative = QT_TRANSLATE_NOOP("Localizable",
                                      "Do you want to overwrite the item or unhide it to another location?"),
     .buttons = {kUnhideTo, kCancel, QT_TRANSLATE_NOOP("Localizable", "Overwrite")},
     .safe = kAlternate,
     .result = Result::None,
     .action = "Unhide – Overwrite",
     .recording = Recording::AfterRun,
     .followUp = FollowUp::ChooseFolderOrOverwrite,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::OutOfSpaceToUnhide,
     .message = QT_TRANSLATE_NOOP("Localizable", "Not enough free disk space."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "Please make sure you free enough space to unhide selected items."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Unhide – No Space for File",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::ErrorDuringUnhide,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be decrypted due to an unknown reason."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "The file was either encrypted with an unknown key or got into your vault by mistake."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Unhide – Cannot Decrypt",
     .recording = Recording::BeforeRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::FileNotPutBack,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" could not be put back to its original location."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "It was kept at \"%@\". Move it to a place of your choice."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::CantHideItem,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be hidden."),
     // The reason, a sentence of the reasons below.
     .informative = "%@",
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::CantUnhideItem,
     .message = QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be unhidden."),
     .informative = "%@",
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::EncryptedCopyLeft,
     .message = QT_TRANSLATE_NOOP("Localizable",
                                  "The encrypted copy of \"%@\" could not be removed from the vault."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "Your file is safe. The copy takes space in the vault until the vault is next checked "
         "and repaired."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::NoFileManager,
     .message = QT_TRANSLATE_NOOP("Localizable", "No file manager answered."),
     .informative = QT_TRANSLATE_NOOP("Localizable",
                                      "The item could not be shown. It is in the folder \"%@\"; open that "
                                      "folder in your file manager to see it."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::NoBrowser,
     .message = QT_TRANSLATE_NOOP("Localizable", "No web browser answered."),
     .informative = QT_TRANSLATE_NOOP("Localizable", "To see the page, open %@ in your web browser."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::AskForAccess,
     .message = QT_TRANSLATE_NOOP("Localizable", "Please grant access to the resulting folder."),
     .informative = QT_TRANSLATE_NOOP("Localizable",
                                      "This step is required to allow Velmo to save your decrypted files."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Grant Access"), nullptr, kCancel},
     .safe = kOther,
     .result = Result::ButtonCode,
     .action = "Unhide – No Sandbox Permissions",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay},

    // Removing from the lists.
    {.alert = Alert::DeletingItem,
     .message = QT_TRANSLATE_NOOP("Localizable", "Are you sure you want to remove selected item from Velmo?"),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "The item will remain in its original location in Finder."),
     .buttons = {kOK, kCancel},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Item – Delete",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay,
     .destructiveDefault = true},
    {.alert = Alert::DeletingItems,
     .message =
         QT_TRANSLATE_NOOP("Localizable", "Are you sure you want to remove selected items from Velmo?"),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "The items will remain in their original locations in Finder."),
     .buttons = {kOK, kCancel},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Items – Delete",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay,
     .destructiveDefault = true},
    {.alert = Alert::DeletingNote,
     .message = QT_TRANSLATE_NOOP("Localizable", "Are you sure you want to delete selected note?"),
     .informative = QT_TRANSLATE_NOOP("Localizable", "You can't undo this action later."),
     .buttons = {kOK, kCancel},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Note – Delete",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay,
     .destructiveDefault = true},
    {.alert = Alert::DeletingNotes,
     .message = QT_TRANSLATE_NOOP("Localizable", "Are you sure you want to delete selected notes?"),
     .informative = QT_TRANSLATE_NOOP("Localizable", "You can't undo this action later."),
     .buttons = {kOK, kCancel},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Notes – Delete",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay,
     .destructiveDefault = true},
    {.alert = Alert::DeletingGroup,
     .message = QT_TRANSLATE_NOOP(
         "Localizable", "Are you sure you want to remove selected group along with all of its items?"),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Alternatively, you can keep all the items in the common \"All Files\" group."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Remove Items"),
                 QT_TRANSLATE_NOOP("Localizable", "Keep Items"), kCancel},
     .safe = kOther,
     .result = Result::ButtonCode,
     .action = "Item(s) – Group – Delete",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay,
     .destructiveDefault = true},
    {.alert = Alert::DeletingNotesGroup,
     .message = QT_TRANSLATE_NOOP(
         "Localizable", "Are you sure you want to remove selected group along with all of its secure notes?"),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Alternatively, you can keep all the items in the common \"All Notes\" group."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Remove Notes"),
                 QT_TRANSLATE_NOOP("Localizable", "Keep Notes"), kCancel},
     .safe = kOther,
     .result = Result::ButtonCode,
     .action = "Notes(s) – Group – Delete",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay,
     .destructiveDefault = true},

    // Drives and the primary vault.
    {.alert = Alert::NewDriveWithAccess,
     .message = QT_TRANSLATE_NOOP("Localizable", "A secure vault will be created on drive \"%@\"."),
     .informative = QT_TRANSLATE_NOOP("Localizable", "The files you hide from any of your drives will be "
                                                     "hidden in the corresponding vaults on these drives."),
     .buttons = {kOK, kCancel},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Hide – Create Vault on USB – Access Granted",
     .recording = Recording::AfterRun,
     .style = shared::AlertStyle::Informational,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::NewDriveWithoutAccess,
     .message = QT_TRANSLATE_NOOP("Localizable", "A secure vault will be created on drive \"%@\"."),
     .informative = QT_TRANSLATE_NOOP("Localizable", "The files you hide from any of your drives will be "
                                                     "hidden in the corresponding vaults on these drives."),
     .buttons = {kOK, kCancel},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Hide – Create Vault on USB – Access Not Granted",
     .recording = Recording::AfterRun,
     .style = shared::AlertStyle::Informational,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::CantCreateVaultOnDrive,
     .message = QT_TRANSLATE_NOOP("Localizable", "Cannot hide items on drive \"%@\"."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "Velmo has no access to the drive, thus it cannot create a secure vault on it and hide files."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Hide – Can’t Hide on USB",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::ExternalVaultLost,
     .message = QT_TRANSLATE_NOOP("Localizable",
                                  "Secure vault on external drive has been moved to an unknown location."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "Please note that the vault will be unmounted from Velmo."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Vault – Secondary Moved",
     .recording = Recording::AfterRun,
     .labels = {"Unmount"},
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::DefaultVaultLost,
     .message = QT_TRANSLATE_NOOP("Localizable", "Secure vault has been moved or deleted."),
     .informative = QT_TRANSLATE_NOOP("Localizable", "Please locate it manually or create a new one."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Create New Vault"),
                 QT_TRANSLATE_NOOP("Localizable", "Locate Vault...")},
     // Locating only opens a file dialog, which can be cancelled; creating unloads the vault.
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Vault – Primary Moved And Not Detected",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::VaultKeyLost,
     .message =
         QT_TRANSLATE_NOOP("Localizable", "The vault at \"%@\" has lost its key file and cannot be opened."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "It is kept as it is, with the files hidden in it. Velmo does not "
                                          "open it, change it or remove it."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::VaultFolderReplaced,
     .message = QT_TRANSLATE_NOOP(
         "Localizable", "The folder of the vault at \"%@\" was moved or replaced while it was open."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "A folder on the vault's way was renamed or swapped for another one, possibly by "
                        "another user of this computer. Velmo writes nothing into the folder now found "
                        "there: items are not hidden and the password is not changed until the vault's "
                        "folder is back in its place. Quit Velmo and check the folder."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::VaultLocationWasChanged,
     .message = QT_TRANSLATE_NOOP("Localizable", "Secure vault location has been changed."),
     .informative = QT_TRANSLATE_NOOP("Localizable",
                                      "Be informed that Velmo will now lock and you will need to unlock it."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Vault – Primary Moved And Detected",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::VaultLocationChanged,
     .message = QT_TRANSLATE_NOOP("Localizable", "Default vault location was successfully changed."),
     .informative = QT_TRANSLATE_NOOP("Localizable",
                                      "Be informed that Velmo will lock now and you will need to unlock it."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Vault – Location Changed",
     .recording = Recording::BeforeRun,
     .style = shared::AlertStyle::Informational,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::CantChangeVaultLocation,
     .message = QT_TRANSLATE_NOOP("Localizable", "Cannot change Velmo 2 primary vault location."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Please let all hiding and unhiding operations complete prior to moving the vault."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Vault – Move while processing",
     .recording = Recording::BeforeRun,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::VaultMoveFailed,
     .message = QT_TRANSLATE_NOOP("Localizable", "The vault could not be moved."),
     .informative = "%@",
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},

    // Repair. Dismissing declines: no repair, the vaults stay marked.
    {.alert = Alert::RepairVault,
     .message = QT_TRANSLATE_NOOP("Localizable", "Your %@ is broken and needs to be repaired."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "This should take a couple of minutes and you will be able to work with your files further."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Repair")},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Vault – Broken",
     .recording = Recording::AfterRun,
     .labels = {nullptr, "Cancel", "Cancel"},
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::RepairVaults,
     .message =
         QT_TRANSLATE_NOOP("Localizable", "Some of your secure vaults are broken and need to be repaired."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "This should take a couple of minutes and you will be able to work with your files further."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Repair")},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .action = "Vault – Broken",
     .recording = Recording::AfterRun,
     .labels = {nullptr, "Cancel", "Cancel"},
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::RepairingComplete,
     .message = QT_TRANSLATE_NOOP("Localizable", "Vault repair complete!"),
     .informative = QT_TRANSLATE_NOOP("Localizable", "You may continue working with your files now."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .style = shared::AlertStyle::Informational,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::RepairIncomplete,
     .message = QT_TRANSLATE_NOOP("Localizable", "Your %@ could not be repaired completely."),
     .informative = "%@",
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},

    // Password.
    {.alert = Alert::WeakPassword,
     .message = QT_TRANSLATE_NOOP("Localizable", "Would you like to proceed with the password you provided?"),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "The password you are trying to set may not be strong enough and easy to be broken."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Proceed Anyway"), kCancel},
     .safe = kAlternate,
     .result = Result::YesForDefault,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::PasswordChanged,
     .message = QT_TRANSLATE_NOOP("Localizable", "Your Velmo password has been successfully changed!"),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "Please note that disconnected external drive vaults will remain locked with your old password."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .action = "Password Change",
     .recording = Recording::BeforeRun,
     .style = shared::AlertStyle::Informational,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::PasswordChangeFailed,
     .message = QT_TRANSLATE_NOOP("Localizable", "An error occurred while changing password."),
     .informative = nullptr,
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::KeychainBackupFailed,
     .message = QT_TRANSLATE_NOOP("Localizable", "Your new password could not be backed up in your keyring."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "The keyring backup has been turned off. You can turn it on again in Preferences."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},

    // Quitting, the assistant and the satisfaction question.
    {.alert = Alert::ProcessingOnQuit,
     .message = QT_TRANSLATE_NOOP(
         "Localizable", "Are you sure you want to quit Velmo while some files are being processed?"),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "If you force quit Velmo, all the current operations will be reversed."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Return to Velmo"),
                 QT_TRANSLATE_NOOP("Localizable", "Force Quit")},
     .safe = kDefault,
     .result = Result::YesForAlternate,
     .action = "Hide – Exit While Hiding",
     .recording = Recording::AfterRun,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::Autohide,
     .message = QT_TRANSLATE_NOOP("Localizable", "Some files remained unhidden."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "Do you want to hide all the visible items before quitting Velmo?"),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Hide and Quit"), kCancel,
                 QT_TRANSLATE_NOOP("Localizable", "Quit")},
     .safe = kAlternate,
     .result = Result::Prepared,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::LeftVisibleAtQuit,
     .message = QT_TRANSLATE_NOOP("Localizable", "Some files could not be hidden before quitting."),
     .informative =
         QT_TRANSLATE_NOOP("Localizable", "Velmo was locked while it hid them, so it did not quit. The files "
                                          "that could not be hidden are still visible."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::QuitStoppedByLockWhileLoading,
     .message = QT_TRANSLATE_NOOP("Localizable", "Velmo did not quit."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Velmo was locked while it was still opening its vault, before it could "
                        "look for visible files. Your files may still be visible: quit again to "
                        "hide them."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::SecureEraseProcessing,
     .message = QT_TRANSLATE_NOOP(
         "Localizable",
         "Remaining unencrypted data is being securely erased. Are you sure you want to quit?"),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "If you quit now, the process will continue on next launch, however, the physical data of currently "
         "hidden files will be potentially recoverable from its original location."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Quit"), kCancel},
     .safe = kAlternate,
     .result = Result::Prepared,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::KeepAssistant,
     .message =
         QT_TRANSLATE_NOOP("Localizable", "Would you like to keep Velmo assistant running in your menu bar?"),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable",
         "It allows easy access to your hidden items without having to open the main application."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Keep Running"),
                 QT_TRANSLATE_NOOP("Localizable", "Disable Velmo Assistant")},
     // Keeping it leaves the assistant as it is.
     .safe = kDefault,
     .result = Result::YesForDefault,
     .action = "Enable Assistant",
     .recording = Recording::AfterRun,
     .labels = {nullptr, "Disable"},
     .style = shared::AlertStyle::Informational,
     .atLock = shared::AlertAtLock::GivesWay},
    {.alert = Alert::UserEnjoy,
     .message = QT_TRANSLATE_NOOP("Localizable", "Do you enjoy using Velmo 2?"),
     .informative = QT_TRANSLATE_NOOP("Localizable",
                                      "Please let us know about your concerns if there are any, or simply "
                                      "confirm that you’re satisfied with the way Velmo works for you."),
     .buttons = {QT_TRANSLATE_NOOP("Localizable", "Yes, I’m Good!"),
                 QT_TRANSLATE_NOOP("Localizable", "No, Contact Support…")},
     // Declining opens the support page; dismissing should not.
     .safe = kDefault,
     .result = Result::YesForDefault,
     .action = "Survey",
     .recording = Recording::AfterRun,
     .labels = {nullptr, "No, Contact Support..."},
     .style = shared::AlertStyle::Informational,
     .atLock = shared::AlertAtLock::GivesWay},

    // The first primary vault.
    {.alert = Alert::VaultCreationFailed,
     .message = QT_TRANSLATE_NOOP("Localizable", "The vault could not be created."),
     // The error's own description, as it stands.
     .informative = "%@",
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::FirstKeychainBackupFailed,
     .message = QT_TRANSLATE_NOOP("Localizable", "Your password could not be backed up in your keyring."),
     .informative = QT_TRANSLATE_NOOP(
         "Localizable", "Your vault was created. You can turn the backup on later in Preferences."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
    {.alert = Alert::GroupNoLongerListed,
     .message = QT_TRANSLATE_NOOP("Localizable", "The group is no longer in the list."),
     .informative = QT_TRANSLATE_NOOP("Localizable", "Its drive was disconnected or the group was removed "
                                                     "meanwhile. Nothing was removed."),
     .buttons = {kOK},
     .safe = kDefault,
     .result = Result::None,
     .style = shared::AlertStyle::Informational,
     .atLock = shared::AlertAtLock::GivesWayShownAgain},
};

// Where the answer `code` stands in a row's buttons and labels; an unknown code counts as the default.
constexpr std::size_t slotOf(int code)
{
    // The mapping compares codes with the named constants rather than using them as indices, so it
    // holds whatever values the button codes have.
    return code == kAlternate ? 1 : code == kOther ? 2 : 0;
}

// What the table promises a reader, checked when the program is built: rows in the order of the
// enumeration, a "Cancel" button is always the safe answer, a safe answer without a button has a label
// of its own, an event has a time exactly when it has an action, and a destructive default has a safe
// button for Return and Enter.
constexpr bool catalogueIsConsistent()
{
    // A size mismatch would let rowOf() read past the end of the table, or hand a wrong row to the
    // enumerators after the gap.
    if (std::size(kCatalogue) != static_cast<std::size_t>(Alert::Count))
        return false;
    for (std::size_t i = 0; i < std::size(kCatalogue); ++i) {
        const AlertRow &row = kCatalogue[i];
        // Row i must describe enumerator i. A missing message or default button is refused because
        // describe() always uses them, and labelOf() falls back to slot 0.
        if (row.alert != static_cast<Alert>(i) || !row.message || !row.buttons[0])
            return false;
        // An unknown safe code would map to slot 0 in slotOf() and silently make the default
        // button the safe answer.
        if (row.safe != kDefault && row.safe != kAlternate && row.safe != kOther)
            return false;
        // Wherever a Cancel button stands, it must be the safe answer. AskForAccess, for example,
        // has Cancel in slot 2 and safe set to kOther; moving either one alone fails the build.
        for (std::size_t slot = 0; slot < 3; ++slot) {
            if (row.buttons[slot] && std::string_view(row.buttons[slot]) == kCancel &&
                slotOf(row.safe) != slot)
                return false;
        }
        // RepairVault has only a Repair button but a safe answer of kAlternate. Its labels give
        // "Cancel" for slot 1, so a dismissal records "Cancel" rather than falling back to
        // "Repair".
        if (!row.buttons[slotOf(row.safe)] && !row.labels[slotOf(row.safe)])
            return false;
        // An action without a time would never be recorded, and a time without an action would
        // record an empty action.
        if ((row.action == nullptr) != (row.recording == Recording::None))
            return false;
        // A Prepared row is run by its caller, which records its own event, so an action here
        // would go unused.
        if (row.result == Result::Prepared && row.action)
            return false;
        // Return and Enter give the safe answer of a destructive question: a button must carry it.
        if (row.destructiveDefault && (row.safe == kDefault || !row.buttons[slotOf(row.safe)]))
            return false;
    }
    return true;
}
// A row that breaks one of these rules stops the build instead of misbehaving only when that alert
// comes up.
static_assert(catalogueIsConsistent(), "the alert catalogue breaks one of its rules");

// The reasons that the failure alerts give as their informative text, in the order of
// VQAlertManager::FailureReason. A "%@" names the entry concerned.
constexpr const char *kReasons[] = {
    QT_TRANSLATE_NOOP("Localizable",
                      "It lies on another file system than your vault, so it cannot be moved into the vault. "
                      "Move it into your home folder, or onto a drive where Velmo can make a vault, and hide "
                      "it from there."),
    QT_TRANSLATE_NOOP("Localizable", "Its drive is read-only. Make the drive writable and try again."),
    QT_TRANSLATE_NOOP("Localizable", "You do not have permission to change it. Check the permissions of "
                                     "the item and of its folder, and try again."),
    QT_TRANSLATE_NOOP("Localizable",
                      "An item named \"%@\" already exists there. Choose another place or name."),
    QT_TRANSLATE_NOOP("Localizable",
                      "It holds \"%@\", whose name is not valid UTF-8 text. Rename it and try again."),
    QT_TRANSLATE_NOOP("Localizable", "It holds \"%@\", which is a pipe, a socket or a device. Only files, "
                                     "folders and links can be hidden."),
    QT_TRANSLATE_NOOP("Localizable", "Another volume is mounted at \"%@\" inside it. Unmount the volume "
                                     "and try again."),
    QT_TRANSLATE_NOOP("Localizable",
                      "The content of \"%@\" can also be reached under another name (a hard link) outside "
                      "the item, which would keep it readable. Remove the other name, or hide a folder that "
                      "holds every name of the file."),
    QT_TRANSLATE_NOOP("Localizable",
                      "It holds an entry that cannot be hidden: a pipe, a socket, a device, another mounted "
                      "volume or a name that is not valid UTF-8 text. Remove or rename it and try again."),
    QT_TRANSLATE_NOOP("Localizable", "Velmo could not write into the vault. Check that the vault's drive is "
                                     "connected, writable and has free space, and try again."),
    QT_TRANSLATE_NOOP("Localizable", "Not enough free disk space. Free up space and try again."),
    QT_TRANSLATE_NOOP("Localizable",
                      "The chosen folder no longer exists. Choose another folder and try again."),
    QT_TRANSLATE_NOOP("Localizable", "A vault can only be moved within the drive that holds it. Choose a "
                                     "folder on that drive and try again."),
    QT_TRANSLATE_NOOP("Localizable",
                      "An unexpected error occurred (error %@). Check the drive and try again."),
    QT_TRANSLATE_NOOP("Localizable", "No secure vault was created on its drive, so it stays where it is. "
                                     "Hide it again to be asked about the vault once more."),
    QT_TRANSLATE_NOOP("Localizable", "The vault's folder was moved or replaced since the vault was opened, "
                                     "so nothing was written into it. Quit Velmo and check the vault's "
                                     "folder."),
    QT_TRANSLATE_NOOP("Localizable",
                      "Velmo is still opening its vault. Try again once every item is listed."),
};
// reasonText() indexes this array by casting the enumerator, so a missing or extra sentence would
// shift every later reason onto the wrong text.
static_assert(std::size(kReasons) == static_cast<std::size_t>(VQAlertManager::FailureReason::Count),
              "one reason text per failure reason");

// What a repair could not mend, in the order of VQAlertManager::RepairLeftover.
constexpr const char *kRepairLeftovers[] = {
    QT_TRANSLATE_NOOP(
        "Localizable",
        "\"%@\" in the vault folder is a link, a file or another drive instead of the vault’s own "
        "folder, and Velmo repairs nothing through it. Put the vault’s folder back in its place."),
    QT_TRANSLATE_NOOP("Localizable", "Some items whose data is missing could not be recovered."),
    QT_TRANSLATE_NOOP("Localizable",
                      "Some encrypted copies of visible items could not be removed from the vault."),
    QT_TRANSLATE_NOOP("Localizable",
                      "Some encrypted files that belong to no item could not be added to the vault."),
    QT_TRANSLATE_NOOP("Localizable", "The changes could not be saved in the vault. Check that its drive is "
                                     "connected, writable and has free space."),
};
// showRepairIncompleteAlert() indexes this array by casting the enumerator, so its length must
// follow the enumeration.
static_assert(std::size(kRepairLeftovers) == static_cast<std::size_t>(VQAlertManager::RepairLeftover::Count),
              "one text per leftover of a repair");
// Appended as the last sentence by showRepairIncompleteAlert() only when the caller says the
// repair will not be offered again.
constexpr const char *kRepairNotOfferedAgain = QT_TRANSLATE_NOOP(
    "Localizable", "Velmo will not offer this repair again until something in the vault changes.");

// There is no bounds check. The argument must be a real alert, never Alert::Count, which would
// index one past the table.
const AlertRow &rowOf(Alert alert)
{
    return kCatalogue[static_cast<std::size_t>(alert)];
}

VQAlertManager::Services &services()
{
    // A function-local static, created on first use and shared by every call. setServices()
    // replaces the whole value, so a field left empty there falls back to its built-in
    // alternative.
    static VQAlertManager::Services instance;
    return instance;
}

// The reports a lock closed, shown again after the unlock (main thread only).
QList<AlertDescription> &heldForUnlock()
{
    // runAlert() appends to this list a GivesWayShownAgain alert that was held back while locked
    // or closed by a lock. showAlertsHeldForUnlock() empties it.
    static QList<AlertDescription> held;
    return held;
}

// How many HeldWhileLocked made while locked live now (main thread only).
int &heldWhileLocked()
{
    // Counts the live HeldWhileLocked objects built with locked set to true, so nested guards add
    // up. While the count is above zero, runAlert() shows only LockComesOver alerts.
    static int count = 0;
    return count;
}

// How many ClosedForEnd live now (main thread only).
int &closedForEnd()
{
    // While this is above zero, runAlert() shows nothing and keeps nothing to show later.
    static int count = 0;
    return count;
}

QString english(const char *text)
{
    // Used for the analytics action and labels, which stay in English whatever the user's
    // language. A null text gives an empty string.
    return text ? QString::fromUtf8(text) : QString();
}

QString localized(const char *key)
{
    // A null or empty key gives an empty text without a lookup. This is how missing buttons and a
    // null informative text become empty strings in describe().
    return key && *key ? shared::localizedString(key) : QString();
}

// The alert of `row`: each text localized first, then its placeholders filled with the arguments, which
// are shown as they stand.
AlertDescription describe(const AlertRow &row, const QStringList &messageArguments,
                          const QStringList &informativeArguments)
{
    // The description carries the row's lock behaviour. runAlert() reads it to decide whether the
    // alert is shown, held back or dropped.
    AlertDescription alert(row.atLock);
    alert.style = row.style;
    // The text is localized before formatting, so arguments never reach the translation lookup or
    // the placeholder scan. An item named "%@ draft" is shown as it stands.
    alert.messageText = shared::formatWithArguments(localized(row.message), messageArguments);
    alert.informativeText = shared::formatWithArguments(localized(row.informative), informativeArguments);
    alert.defaultButton = localized(row.buttons[0]);
    alert.alternateButton = localized(row.buttons[1]);
    alert.otherButton = localized(row.buttons[2]);
    alert.safeButton = row.safe;
    // Return and Enter press the default button unless the row's default is destructive. In that
    // case they give the safe code: for DeletingGroup, Return answers kOther, which is Cancel.
    alert.returnButton = row.destructiveDefault ? row.safe : kDefault;
    return alert;
}

// The analytics label of the answer `code`: the row's label, else the English title of the button;
// an answer without either records the default button's.
QString labelOf(const AlertRow &row, int code)
{
    // If Escape answers RepairVault with kAlternate, slot 1 has no button but has the label
    // "Cancel", so "Cancel" is recorded. A slot with neither a button nor a label falls back to
    // slot 0.
    std::size_t slot = slotOf(code);
    if (!row.labels[slot] && !row.buttons[slot])
        slot = 0;
    return english(row.labels[slot] ? row.labels[slot] : row.buttons[slot]);
}

void record(const AlertRow &row, const QString &label)
{
    // Every event has category "Alert", the row's English action and value 1. Only the label
    // changes with the answer.
    QVariantMap event;
    event.insert(kQXAnalyticsEventCategoryKey, QStringLiteral("Alert"));
    event.insert(kQXAnalyticsEventActionKey, english(row.action));
    event.insert(kQXAnalyticsEventLabelKey, label);
    event.insert(kQXAnalyticsEventValueKey, 1);
    // A tracker set through setServices() replaces the default tracker for every alert event. The
    // default tracker is used only when none is set.
    const auto &track = services().trackEvent;
    if (track)
        track(event);
    else
        QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(event);
}

// Runs the folder chooser; writes the chosen folder's path out. Returns whether one was chosen.
bool chooseFolder(QString *newOriginLocation)
{
    // The file dialog chooser is built on every call but used only when services() gives no
    // chooser.
    shared::FolderChooser *chooser = services().folderChooser;
    shared::FileDialogFolderChooser fileDialog;
    if (!chooser)
        chooser = &fileDialog;
    const std::optional<QString> folder = chooser->chooseFolder();
    // A cancelled chooser leaves *newOriginLocation untouched.
    if (!folder)
        return false;
    // A null output pointer is allowed: the folder is then only asked for, and still counts as
    // chosen.
    if (newOriginLocation)
        *newOriginLocation = *folder;
    return true;
}

struct Answer
{
    // The raw button code, or the row's safe code when a lock closed the alert.
    int code;
    // False whenever a lock closed the alert, whatever the row's safe answer is.
    bool yes; // by the row's result
};

// Every alert that the catalogue runs itself: shows it, follows up on the answer, records its event.
Answer present(Alert alert, const QStringList &messageArguments = {},
               const QStringList &informativeArguments = {}, QString *newOriginLocation = nullptr,
               bool *overwrite = nullptr)
{
    // The message and informative arguments fill the two texts separately. The output pointers
    // matter only for rows with a follow-up.
    const AlertRow &row = rowOf(alert);
    Q_ASSERT(row.result != Result::Prepared);
    // A BeforeRun event always records the default button's label. It is recorded even if the
    // alert is then held back or closed, because the recording happens first.
    if (row.recording == Recording::BeforeRun)
        record(row, labelOf(row, kDefault));

    const shared::AlertResponse response =
        VQAlertManager::runAlert(describe(row, messageArguments, informativeArguments));
    // Nobody answered an alert that a lock closed: nothing follows and nothing is recorded.
    if (response.closedForLock)
        return {row.safe, false};
    // From here on the alert was really answered, by a button or by a key that the presenter maps
    // to a code.
    const int code = response.buttonCode;

    int labelCode = code;
    switch (row.followUp) {
    case FollowUp::None:
        break;
    case FollowUp::ChooseFolder:
        // The default button counts only if a folder was actually chosen. For MissingOrigin, a
        // cancelled chooser records the safe answer's label "Cancel" instead of "Unhide to...".
        labelCode = code == kDefault && chooseFolder(newOriginLocation) ? kDefault : row.safe;
        break;
    case FollowUp::ChooseFolderOrOverwrite:
        // For this row the label stays that of the pressed button. Overwrite, the kOther code,
        // only sets *overwrite, and only when the pointer was given.
        if (code == kDefault)
            chooseFolder(newOriginLocation);
        else if (code == kOther && overwrite)
            *overwrite = true;
        break;
    }
    if (row.recording == Recording::AfterRun)
        record(row, labelOf(row, labelCode));

    // For ProcessingOnQuit (YesForAlternate), only the alternate button gives true. For ButtonCode
    // and None rows, yes is always false.
    const bool yes = (row.result == Result::YesForDefault && code == kDefault) ||
                     (row.result == Result::YesForAlternate && code == kAlternate);
    return {code, yes};
}

AlertDescription prepared(Alert alert, const QStringList &messageArguments = {})
{
    // The description comes back unrun, with no informative arguments and no event. Running it and
    // recording its answer are left to the caller.
    Q_ASSERT(rowOf(alert).result == Result::Prepared);
    return describe(rowOf(alert), messageArguments, {});
}

QString deletingPathExtension(const QString &name)
{
    // "Drive.vault" gives "Drive". ".hidden" stays whole because its dot is at slash + 1 (-1 + 1 =
    // 0). "name." and "a.b/c" also stay whole.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    if (dot <= slash + 1 || dot == name.size() - 1)
        return name;
    return name.left(dot);
}

QString pathOf(const QUrl &url)
{
    // A URL that is not a local file contributes only its path part, without scheme or host.
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// A one-or-several alert: the texts name the first entry where they have a placeholder.
void presentForEntries(const QList<QUrl> &urls, Alert one, Alert several)
{
    // Only the first entry is named. An empty list gives an empty name and, because its size is
    // not 1, the several variant.
    const QString first =
        urls.isEmpty() ? QString() : platform::paths::lastComponent(pathOf(urls.constFirst()));
    present(urls.size() == 1 ? one : several, {first});
}

// The localized sentence of `reason`, naming `detail` where it has a placeholder.
QString reasonText(VQAlertManager::FailureReason reason, const QString &detail)
{
    // A reason without a placeholder ignores `detail`. formatWithArguments() never scans the
    // detail itself, so a "%@" inside it is shown as it is.
    return shared::formatWithArguments(localized(kReasons[static_cast<std::size_t>(reason)]), {detail});
}

} // namespace

VQAlertManager::Services VQAlertManager::setServices(const Services &newServices)
{
    // Returns the services that were in place, so a caller can put them back with a second call.
    Services previous = services();
    services() = newServices;
    return previous;
}

shared::AlertResponse VQAlertManager::runAlert(const AlertDescription &alert)
{
    // Held, closed and shown alerts all touch the unsynchronized counters and held list, so every
    // call must come from the application's thread. Before an application object exists, any
    // thread passes.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // An undeclared row is logged but still run. It is not LockComesOver, so while locked it is
    // closed like a GivesWay alert and not kept.
    if (alert.atLock == shared::AlertAtLock::Undeclared)
        VLOG_ERROR(QStringLiteral("Alert Error: \"%1\" does not say how it meets a lock; it gives way")
                       .arg(alert.messageText));
    // While ClosedForEnd lives, every alert comes back closed with its safe code at once and is
    // never kept, since no unlock will follow.
    if (closedForEnd() > 0) {
        shared::AlertResponse closed;
        closed.buttonCode = alert.safeButton;
        closed.closedForLock = true;
        return closed;
    }
    // While locked, only LockComesOver alerts are shown. Any other is closed with its safe code,
    // and only GivesWayShownAgain ones are kept for after the unlock.
    if (heldWhileLocked() > 0 && alert.atLock != shared::AlertAtLock::LockComesOver) {
        shared::AlertResponse closed;
        closed.buttonCode = alert.safeButton;
        closed.closedForLock = true;
        if (alert.atLock == shared::AlertAtLock::GivesWayShownAgain)
            heldForUnlock().append(alert);
        return closed;
    }
    // With no presenter in the services, a message box presenter built on the stack runs this one
    // alert.
    shared::AlertPresenter *presenter = services().presenter;
    shared::MessageBoxAlertPresenter messageBox;
    if (!presenter)
        presenter = &messageBox;
    const shared::AlertResponse response = presenter->run(alert);
    // Closed as the run ends: no unlock comes to show it again.
    if (response.closedForLock && alert.atLock == shared::AlertAtLock::GivesWayShownAgain &&
        closedForEnd() == 0)
        heldForUnlock().append(alert);
    return response;
}

void VQAlertManager::closeAlertsGivingWayToLock()
{
    // The presenter decides which open alerts give way. Nothing is added to the held list here;
    // that happens in runAlert() when each closed alert returns.
    shared::MessageBoxAlertPresenter messageBox;
    shared::AlertPresenter *presenter = services().presenter ? services().presenter : &messageBox;
    presenter->closeAlertsGivingWayToLock();
}

bool VQAlertManager::isAlertInFront()
{
    // The answer comes from the presenter in use, or from a fresh message box presenter when none
    // is set.
    shared::MessageBoxAlertPresenter messageBox;
    const shared::AlertPresenter *presenter = services().presenter ? services().presenter : &messageBox;
    return presenter->isAlertInFront();
}

void VQAlertManager::showAlertsHeldForUnlock()
{
    // Taken first: one that a lock closes again is held anew, and those after it wait with it.
    QList<AlertDescription> held = std::exchange(heldForUnlock(), {});
    while (!held.isEmpty()) {
        // With A, B and C held and B closed by a lock, runAlert() keeps B again and C is appended
        // after it, so the order stays B, C. During ClosedForEnd, B itself is not kept.
        if (runAlert(held.takeFirst()).closedForLock) {
            heldForUnlock().append(held);
            return;
        }
    }
}

bool VQAlertManager::hasAlertsHeldForUnlock()
{
    // True between a GivesWayShownAgain alert being closed or held back and the next
    // showAlertsHeldForUnlock() call that shows them all.
    return !heldForUnlock().isEmpty();
}

// A guard object: a true `locked` raises the held-while-locked count for the guard's lifetime. A
// false one changes nothing.
VQAlertManager::HeldWhileLocked::HeldWhileLocked(bool locked)
    : m_locked(locked)
{
    if (m_locked)
        ++heldWhileLocked();
}

VQAlertManager::HeldWhileLocked::~HeldWhileLocked()
{
    // Decreases only what the constructor increased, so a guard built unlocked never lowers the
    // count.
    if (m_locked)
        --heldWhileLocked();
}

// The count rises before every alert is closed. Alerts returning from that close therefore see a
// non-zero count and are neither kept nor shown again.
VQAlertManager::ClosedForEnd::ClosedForEnd()
{
    ++closedForEnd();
    shared::MessageBoxAlertPresenter messageBox;
    shared::AlertPresenter *presenter = services().presenter ? services().presenter : &messageBox;
    presenter->closeEveryAlert();
}

VQAlertManager::ClosedForEnd::~ClosedForEnd()
{
    // Once the last ClosedForEnd is gone, runAlert() shows alerts again.
    --closedForEnd();
}

QList<shared::AlertDescription> VQAlertManager::everyAlert()
{
    QList<AlertDescription> alerts;
    // No arguments are passed, so every "%@" comes out as "(null)": "\"%@\" cannot be hidden."
    // becomes "\"(null)\" cannot be hidden.".
    for (const AlertRow &row : kCatalogue)
        alerts.append(describe(row, {}, {}));
    return alerts;
}

// The operations: each picks its row and its arguments.

void VQAlertManager::showIgnoredFilesAlert(const QList<QUrl> &urls)
{
    // An empty list shows nothing and records no event.
    if (!urls.isEmpty())
        presentForEntries(urls, Alert::IgnoredOne, Alert::IgnoredSeveral);
}

void VQAlertManager::showApplicationsAlert()
{
    // The event is a BeforeRun one, so it is recorded even if this alert is closed or held back.
    present(Alert::Applications);
}

void VQAlertManager::showNotPermittedFilesAlert(const QList<QUrl> &urls)
{
    // An empty list still shows the several variant, with an empty name.
    presentForEntries(urls, Alert::NotPermittedOne, Alert::NotPermittedSeveral);
}

void VQAlertManager::showAlreadyExistAlert(const QList<QUrl> &urls)
{
    if (!urls.isEmpty())
        presentForEntries(urls, Alert::AlreadyExistsOne, Alert::AlreadyExistsSeveral);
}

void VQAlertManager::showSuperpathHiddenAlert(const QList<QUrl> &urls)
{
    presentForEntries(urls, Alert::SuperpathOne, Alert::SuperpathSeveral);
}

void VQAlertManager::showSubpathHiddenAlert(const QList<QUrl> &urls)
{
    presentForEntries(urls, Alert::SubpathOne, Alert::SubpathSeveral);
}

void VQAlertManager::showNoFileManagerAlert(const QString &folder)
{
    // The folder fills the informative text. The message has no placeholder.
    present(Alert::NoFileManager, {}, {platform::paths::abbreviatingWithTilde(folder)});
}

void VQAlertManager::showNoBrowserAlert(const QUrl &url)
{
    // The whole URL, in its string form, goes into the informative text.
    present(Alert::NoBrowser, {}, {url.toString()});
}

void VQAlertManager::showContainsVaultAlert(const QUrl &url)
{
    present(Alert::ContainsVault, {}, {platform::paths::abbreviatingWithTilde(pathOf(url))});
}

void VQAlertManager::showGroupNoLongerListedAlert()
{
    // No arguments and no event; the alert is kept for after an unlock if a lock closes it.
    present(Alert::GroupNoLongerListed);
}

void VQAlertManager::showFileIsMissingAlert(const QString &itemTitle)
{
    // The item's title fills the message's placeholder as it is, not reduced to its last
    // component.
    present(Alert::FileIsMissing, {itemTitle});
}

void VQAlertManager::showOutOfSpaceToHideAlert(const QString &originPath)
{
    // The path does not appear in the alert, whose texts have no placeholder.
    Q_UNUSED(originPath);
    present(Alert::OutOfSpaceToHide);
}

AlertDescription VQAlertManager::hugeFolderHideWarning()
{
    // Returned unrun. Its caller runs it and acts on the answer, where the default button aborts
    // the hiding.
    return prepared(Alert::HugeFolder);
}

AlertDescription VQAlertManager::itemMayBeUsedAlertWithFile(const QString &fileName, const QString &appName)
{
    // The file name and the application name fill the message's two placeholders in that order.
    return prepared(Alert::ItemMayBeUsed, {fileName, appName});
}

void VQAlertManager::showNoRightsForOriginLocationAlert(const QString &originPath, QString *newOriginLocation)
{
    // Only the last component of the origin is named. The chosen folder, if any, is written to
    // newOriginLocation.
    present(Alert::NoRightsForOrigin, {platform::paths::lastComponent(originPath)}, {}, newOriginLocation);
}

void VQAlertManager::showMissingOriginLocationAlert(const QString &originPath, QString *newOriginLocation)
{
    present(Alert::MissingOrigin, {platform::paths::lastComponent(originPath)}, {}, newOriginLocation);
}

void VQAlertManager::showInvalidOriginalLocationAlert(const QString &originPath, QString *newOriginLocation)
{
    // The message names the item and its parent folder, in that order, matching the two
    // placeholders.
    present(Alert::InvalidOrigin,
            {platform::paths::lastComponent(originPath), platform::paths::parent(originPath)}, {},
            newOriginLocation);
}

void VQAlertManager::showFileExistAtOriginLocationAlert(const QString &originPath, QString *newOriginLocation,
                                                        bool *overwrite)
{
    // newOriginLocation is set after a folder is chosen, and overwrite after Overwrite is pressed.
    // Cancel, or a lock, leaves both untouched.
    present(Alert::FileExistsAtOrigin, {platform::paths::lastComponent(originPath)}, {}, newOriginLocation,
            overwrite);
}

void VQAlertManager::showOutOfSpaceToUnhideAlert(const QString &originPath)
{
    Q_UNUSED(originPath);
    // The argument does not appear in the alert.
    present(Alert::OutOfSpaceToUnhide);
}

void VQAlertManager::showErrorDuringUnhideAlert(const QString &originPath)
{
    // The full origin path is shown, not only its last component.
    present(Alert::ErrorDuringUnhide, {originPath});
}

void VQAlertManager::showFileNotPutBackAlert(const QString &name, const QString &keptAt)
{
    // The name fills the message, and the place where the item was kept fills the informative
    // text.
    present(Alert::FileNotPutBack, {name}, {keptAt});
}

void VQAlertManager::showCantHideItemAlert(const QString &name, FailureReason reason, const QString &detail)
{
    // The informative text is the reason sentence, which names `detail` where the reason has a
    // placeholder.
    present(Alert::CantHideItem, {name}, {reasonText(reason, detail)});
}

void VQAlertManager::showCantUnhideItemAlert(const QString &name, FailureReason reason, const QString &detail)
{
    present(Alert::CantUnhideItem, {name}, {reasonText(reason, detail)});
}

void VQAlertManager::showEncryptedCopyLeftAlert(const QString &name)
{
    present(Alert::EncryptedCopyLeft, {name});
}

int VQAlertManager::askForAccessAtPath(const QString &path)
{
    Q_UNUSED(path);
    // Returns the button code: Grant Access is kDefault and Cancel is kOther. A lock gives kOther,
    // the safe answer.
    return present(Alert::AskForAccess).code;
}

bool VQAlertManager::showDeletingItemAlertCount(quint64 count)
{
    // Only a count of exactly 1 picks the single-item texts; 0 and every larger count pick the
    // plural ones.
    return present(count == 1 ? Alert::DeletingItem : Alert::DeletingItems).yes;
}

bool VQAlertManager::showDeletingNoteAlertCount(quint64 count)
{
    return present(count == 1 ? Alert::DeletingNote : Alert::DeletingNotes).yes;
}

int VQAlertManager::showDeletingCategoryAlert()
{
    // kDefault removes the items, kAlternate keeps them and kOther cancels. A lock closing the
    // alert gives kOther.
    return present(Alert::DeletingGroup).code;
}

int VQAlertManager::showDeletingNotesCategoryAlert()
{
    return present(Alert::DeletingNotesGroup).code;
}

bool VQAlertManager::showNewDriveInformationalAlertWithVaultName(const QString &name, bool rootAccess)
{
    // The extension is removed from the name shown. rootAccess chooses only between the two rows,
    // which differ in their recorded action.
    return present(rootAccess ? Alert::NewDriveWithAccess : Alert::NewDriveWithoutAccess,
                   {deletingPathExtension(name)})
        .yes;
}

void VQAlertManager::showCantCreateVaultOnExternalDriveAlert(const QString &driveTitle)
{
    present(Alert::CantCreateVaultOnDrive, {driveTitle});
}

void VQAlertManager::showExternalVaultLost()
{
    present(Alert::ExternalVaultLost);
}

bool VQAlertManager::showDefaultVaultLost()
{
    // True only for Create New Vault. Locate Vault, Escape and a lock all give false.
    return present(Alert::DefaultVaultLost).yes;
}

void VQAlertManager::showVaultKeyLost(const QString &vaultPath)
{
    present(Alert::VaultKeyLost, {vaultPath});
}

void VQAlertManager::showVaultFolderReplacedAlert(const QString &vaultPath)
{
    present(Alert::VaultFolderReplaced, {vaultPath});
}

void VQAlertManager::showVaultLocationWasChanged()
{
    present(Alert::VaultLocationWasChanged);
}

void VQAlertManager::showSuccessfullyChangedVaultLocation()
{
    // Its event is BeforeRun, so the change is recorded even if a lock closes this alert.
    present(Alert::VaultLocationChanged);
}

void VQAlertManager::showCantChangeDefaultVaultLocation()
{
    present(Alert::CantChangeVaultLocation);
}

void VQAlertManager::showVaultMoveFailedAlert(FailureReason reason, const QString &detail)
{
    // Three operations share this row. Only the informative sentence differs between them.
    present(Alert::VaultMoveFailed, {}, {reasonText(reason, detail)});
}

void VQAlertManager::showVaultMoveRefusedAlert(const QString &reason)
{
    // The reason is shown as the caller wrote it; nothing here localizes it.
    present(Alert::VaultMoveFailed, {}, {reason});
}

void VQAlertManager::showVaultMoveUnfinishedAlert(const QString &vaultPath)
{
    const char *sentence = QT_TRANSLATE_NOOP(
        "Localizable", "The move did not finish: the vault is at \"%@\" now, but the disk did not confirm "
                       "the move. Velmo will lock now; at the next start it looks for the vault at both its "
                       "old and its new place.");
    // The sentence is localized first and then given the vault path, so a "%@" inside the path
    // stays as it is.
    present(Alert::VaultMoveFailed, {}, {shared::formatWithArguments(localized(sentence), {vaultPath})});
}

bool VQAlertManager::repairVaultAlert(const QString &vaultDisplayName)
{
    // True only when Repair is pressed. Escape and a lock give false, and AfterRun records
    // "Cancel" for Escape only.
    return present(Alert::RepairVault, {vaultDisplayName}).yes;
}

bool VQAlertManager::repairVaultsAlert()
{
    return present(Alert::RepairVaults).yes;
}

void VQAlertManager::repairingCompleteAlert()
{
    present(Alert::RepairingComplete);
}

void VQAlertManager::showRepairIncompleteAlert(const QString &vaultDisplayName,
                                               const QList<std::pair<RepairLeftover, QString>> &left,
                                               bool offeredAgain)
{
    QStringList sentences;
    // Each leftover's sentence names its own detail. The sentences are joined with single spaces,
    // so two leftovers and no further offer give three sentences in one paragraph.
    for (const auto &[leftover, detail] : left)
        sentences.append(shared::formatWithArguments(
            localized(kRepairLeftovers[static_cast<std::size_t>(leftover)]), {detail}));
    if (!offeredAgain)
        sentences.append(localized(kRepairNotOfferedAgain));
    present(Alert::RepairIncomplete, {vaultDisplayName}, {sentences.join(QLatin1Char(' '))});
}

bool VQAlertManager::showWeakPasswordAlert()
{
    // True only for Proceed Anyway. Cancel, Return on the default, Escape and a lock each follow
    // their own code to give this result, with Escape and a lock giving false.
    return present(Alert::WeakPassword).yes;
}

void VQAlertManager::showPasswordChangeSuccessfulAlert()
{
    present(Alert::PasswordChanged);
}

void VQAlertManager::showPasswordChangeFailedAlert()
{
    present(Alert::PasswordChangeFailed);
}

void VQAlertManager::showKeychainBackupFailedAlert()
{
    present(Alert::KeychainBackupFailed);
}

bool VQAlertManager::showProcessingOnQuitAlert()
{
    // True only for the alternate button, which force-quits. Return presses the default and Escape
    // gives the default as the safe answer, so both give false.
    return present(Alert::ProcessingOnQuit).yes;
}

AlertDescription VQAlertManager::autohideAlert()
{
    // Returned unrun. Its safe answer is the alternate Cancel, and the caller acts on its three
    // buttons itself.
    return prepared(Alert::Autohide);
}

void VQAlertManager::showLeftVisibleAtQuitAlert()
{
    present(Alert::LeftVisibleAtQuit);
}

void VQAlertManager::showQuitStoppedByLockWhileLoadingAlert()
{
    present(Alert::QuitStoppedByLockWhileLoading);
}

AlertDescription VQAlertManager::secureEraseProcessingAlert()
{
    // Returned unrun. Its caller decides what Quit and Cancel do.
    return prepared(Alert::SecureEraseProcessing);
}

bool VQAlertManager::showKeepAssistantAlert()
{
    // The default, Keep Running, gives true. A lock gives false even though the safe answer is the
    // default, since a closed alert never says yes.
    return present(Alert::KeepAssistant).yes;
}

bool VQAlertManager::showUserEnjoyVelmoAlert()
{
    // True for the default answer. Declining gives false, and so does a lock closing the alert.
    return present(Alert::UserEnjoy).yes;
}

void VQAlertManager::showVaultCreationFailedAlert(const QString &errorDescription)
{
    // The error's description becomes the whole informative text as it stands.
    present(Alert::VaultCreationFailed, {}, {errorDescription});
}

void VQAlertManager::showFirstKeychainBackupFailedAlert()
{
    // No argument and no event; if a lock closes it, the alert is shown again after the unlock.
    present(Alert::FirstKeychainBackupFailed);
}
