#include "shared/VQAlertManager.h"

#include "platform/Paths.h"
#include "shared/FileDialogFolderChooser.h"
#include "shared/Localization.h"
#include "shared/MessageBoxAlertPresenter.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/StringAdditions.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

namespace {

using shared::AlertDescription;
using shared::kAlertAlternateReturn;
using shared::kAlertDefaultReturn;
using shared::kAlertOtherReturn;

// The English keys of one alert. Button titles double as analytics labels, untranslated.
struct AlertTexts
{
    const char *message;
    const char *informative;
    const char *defaultButton;
    const char *alternateButton = nullptr;
    const char *otherButton = nullptr;
};

enum class Recording { None, AfterRun, BeforeRun };

VQAlertManager::Services &services()
{
    static VQAlertManager::Services instance;
    return instance;
}

QString english(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString localized(const char *key)
{
    return key && *key ? shared::localizedString(key) : QString();
}

// Builds the alert: each text localized first, then its placeholders filled with the arguments, which
// are shown as they stand.
AlertDescription describe(const AlertTexts &texts, const QStringList &messageArguments = {},
                          const QStringList &informativeArguments = {})
{
    AlertDescription alert;
    alert.style = shared::AlertStyle::Warning;
    alert.messageText = shared::formatWithArguments(localized(texts.message), messageArguments);
    alert.informativeText = shared::formatWithArguments(localized(texts.informative), informativeArguments);
    alert.defaultButton = localized(texts.defaultButton);
    alert.alternateButton = localized(texts.alternateButton);
    alert.otherButton = localized(texts.otherButton);
    return alert;
}

// The English title of the button that answered; an answer with a button the alert lacks counts as
// the default button.
QString pressedTitle(const AlertTexts &texts, int code)
{
    if (code == kAlertAlternateReturn && texts.alternateButton)
        return english(texts.alternateButton);
    if (code == kAlertOtherReturn && texts.otherButton)
        return english(texts.otherButton);
    return english(texts.defaultButton);
}

void record(const QString &action, const QString &label)
{
    QVariantMap event;
    event.insert(kQXAnalyticsEventCategoryKey, QStringLiteral("Alert"));
    event.insert(kQXAnalyticsEventActionKey, action);
    event.insert(kQXAnalyticsEventLabelKey, label);
    event.insert(kQXAnalyticsEventValueKey, 1);
    const auto &track = services().trackEvent;
    if (track)
        track(event);
    else
        QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(event);
}

int run(const AlertDescription &alert)
{
    return VQAlertManager::runAlert(alert).buttonCode;
}

// Runs the alert and records its event: `action` empty records nothing; `label` empty records the
// English title of the pressed button. Returns the button code.
int show(const AlertTexts &texts, const AlertDescription &alert, const QString &action,
         Recording recording = Recording::AfterRun, const QString &label = QString())
{
    if (recording == Recording::BeforeRun && !action.isEmpty())
        record(action, label.isEmpty() ? english(texts.defaultButton) : label);
    const int code = run(alert);
    if (recording == Recording::AfterRun && !action.isEmpty())
        record(action, label.isEmpty() ? pressedTitle(texts, code) : label);
    return code;
}

QString deletingPathExtension(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    if (dot <= slash + 1 || dot == name.size() - 1)
        return name;
    return name.left(dot);
}

QString abbreviatingWithTilde(const QString &path)
{
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString pathOf(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

QString nameOfFirst(const QList<QUrl> &urls)
{
    return urls.isEmpty() ? QString() : platform::paths::lastComponent(pathOf(urls.constFirst()));
}

// Shows a one-or-several alert: the singular texts name the single entry.
void showForEntries(const QList<QUrl> &urls, const AlertTexts &one, const AlertTexts &several,
                    const QString &actionOne, const QString &actionSeveral)
{
    if (urls.size() == 1)
        show(one, describe(one, {nameOfFirst(urls)}), actionOne);
    else
        show(several, describe(several), actionSeveral);
}

// The folder-chooser alerts: the default button opens the chooser; the path is written only when a
// folder was chosen. Returns whether one was.
bool chooseFolderAfter(int code, QString *newOriginLocation)
{
    if (code != kAlertDefaultReturn)
        return false;
    shared::FolderChooser *chooser = services().folderChooser;
    shared::FileDialogFolderChooser fileDialog;
    if (!chooser)
        chooser = &fileDialog;
    const std::optional<QString> folder = chooser->chooseFolder();
    if (!folder)
        return false;
    if (newOriginLocation)
        *newOriginLocation = *folder;
    return true;
}

void showUnhideToAlert(const AlertTexts &texts, const QStringList &arguments, const QString &action,
                       QString *newOriginLocation)
{
    const int code = show(texts, describe(texts, arguments), QString(), Recording::None);
    const bool chosen = chooseFolderAfter(code, newOriginLocation);
    if (!action.isEmpty())
        record(action, chosen ? QStringLiteral("Unhide to...") : QStringLiteral("Cancel"));
}

const AlertTexts kOK = {nullptr, nullptr, QT_TRANSLATE_NOOP("Localizable", "OK")};

} // namespace

VQAlertManager::Services VQAlertManager::setServices(const Services &newServices)
{
    Services previous = services();
    services() = newServices;
    return previous;
}

shared::AlertResponse VQAlertManager::runAlert(const AlertDescription &alert)
{
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    shared::AlertPresenter *presenter = services().presenter;
    shared::MessageBoxAlertPresenter messageBox;
    if (!presenter)
        presenter = &messageBox;
    return presenter->run(alert);
}

void VQAlertManager::showIgnoredFilesAlert(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    static const char *kInformative =
        QT_TRANSLATE_NOOP("Localizable", "Such items cannot be hidden and moved to vault.");
    const AlertTexts one = {
        QT_TRANSLATE_NOOP("Localizable", "You’re trying to hide a system-protected \"%@\" item."),
        kInformative, kOK.defaultButton};
    const AlertTexts several = {
        QT_TRANSLATE_NOOP("Localizable", "Some of the items you are trying to hide are system-protected."),
        kInformative, kOK.defaultButton};
    const QString action = QStringLiteral("Hide – Ignore List");
    showForEntries(urls, one, several, action, action);
}

void VQAlertManager::showApplicationsAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Application files cannot be hidden."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Velmo does not allow to hide applications, since they may check their "
                          "integrity and refuse to launch after unhide."),
        kOK.defaultButton};
    show(texts, describe(texts), QStringLiteral("Hide – Application"), Recording::BeforeRun);
}

void VQAlertManager::showNotPermittedFilesAlert(const QList<QUrl> &urls)
{
    static const char *kInformative =
        QT_TRANSLATE_NOOP("Localizable", "Please verify your permissions in the original location before you "
                                         "try hiding the item again.");
    const AlertTexts one = {QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be modified."), kInformative,
                            kOK.defaultButton};
    const AlertTexts several = {
        QT_TRANSLATE_NOOP("Localizable", "Some of the items you are trying to hide cannot be moved."),
        kInformative, kOK.defaultButton};
    const QString action = QStringLiteral("Hide – No Move Permissions");
    showForEntries(urls, one, several, action, action);
}

void VQAlertManager::showAlreadyExistAlert(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "\"%@\" is already listed in Velmo."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Please locate it within Velmo and operate the hiding switch from there."),
        kOK.defaultButton};
    show(texts, describe(texts, {nameOfFirst(urls)}),
         urls.size() == 1 ? QStringLiteral("Hide Item – Exists") : QStringLiteral("Hide Items – Exists"));
}

void VQAlertManager::showSuperpathHiddenAlert(const QList<QUrl> &urls)
{
    const AlertTexts one = {
        QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be added because of a conflict."),
        QT_TRANSLATE_NOOP("Localizable",
                          "The parent folder of the item you are trying to add is already within Velmo."),
        kOK.defaultButton};
    const AlertTexts several = {
        QT_TRANSLATE_NOOP("Localizable", "Items cannot be added because of a conflict."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Parent folders of the items you are trying to add are already within Velmo."),
        kOK.defaultButton};
    showForEntries(urls, one, several, QStringLiteral("Hide – Parent Exist"),
                   QStringLiteral("Hide – Parents Exists"));
}

void VQAlertManager::showSubpathHiddenAlert(const QList<QUrl> &urls)
{
    const AlertTexts one = {
        QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be added because of conflicting items."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Some sub-items of the folder you are trying to add are already within Velmo. "
                          "Please remove the items from Velmo before adding the folder."),
        kOK.defaultButton};
    const AlertTexts several = {
        QT_TRANSLATE_NOOP("Localizable",
                          "Some of the selected folders cannot be added because of conflicting items."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Some sub-items of the folders you are trying to add are already within "
                          "Velmo. Please remove the items from Velmo before adding the folders."),
        kOK.defaultButton};
    showForEntries(urls, one, several, QStringLiteral("Hide – Folder Exist"),
                   QStringLiteral("Hide – Folders Exist"));
}

void VQAlertManager::showContainsVaultAlert(const QUrl &url)
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Hiding path that contains vault is forbidden"),
        QT_TRANSLATE_NOOP("Localizable", "The folder  %@  contains vault in use. You cant hide it"),
        kOK.defaultButton};
    show(texts, describe(texts, {}, {abbreviatingWithTilde(pathOf(url))}), QString(), Recording::None);
}

void VQAlertManager::showFileIsMissingAlert(const QString &itemTitle)
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "\"%@\" could not be located."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Please make sure it was not moved or deleted from its original location."),
        QT_TRANSLATE_NOOP("Localizable", "Remove from List")};
    show(texts, describe(texts, {itemTitle}), QStringLiteral("Hide – File Location Changed"));
}

void VQAlertManager::showOutOfSpaceToHideAlert(const QString &originPath)
{
    Q_UNUSED(originPath);
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Velmo requires more free disk space to hide selected items."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Please free up more space on the corresponding drive and try hiding again."),
        kOK.defaultButton};
    show(texts, describe(texts), QStringLiteral("Unhide – No Space for Database"));
}

AlertDescription VQAlertManager::hugeFolderHideWarning()
{
    return describe({QT_TRANSLATE_NOOP(
                         "Localizable",
                         "You are about to hide a large folder with numerous items. Would you like to abort "
                         "hiding and review items?"),
                     QT_TRANSLATE_NOOP(
                         "Localizable",
                         "Please note that it takes relatively long time to both hide and unhide such items. "
                         "You may consider hiding the contents of this folder as separate files so that they "
                         "could later be unhidden separately."),
                     QT_TRANSLATE_NOOP("Localizable", "Abort Hiding"),
                     QT_TRANSLATE_NOOP("Localizable", "Hide Anyway")});
}

AlertDescription VQAlertManager::itemMayBeUsedAlertWithFile(const QString &fileName, const QString &appName)
{
    return describe(
        {QT_TRANSLATE_NOOP("Localizable", "\"%@\" may be in use by the %@ application."),
         QT_TRANSLATE_NOOP(
             "Localizable",
             "Please make sure the file is not being modified, as this may result in file versions "
             "conflict when hiding."),
         QT_TRANSLATE_NOOP("Localizable", "Hide Anyway"), QT_TRANSLATE_NOOP("Localizable", "Cancel")},
        {fileName, appName});
}

static const char *const kUnhideTo = QT_TRANSLATE_NOOP("Localizable", "Unhide to…");

void VQAlertManager::showNoRightsForOriginLocationAlert(const QString &originPath, QString *newOriginLocation)
{
    showUnhideToAlert(
        {QT_TRANSLATE_NOOP("Localizable", "Cannot unhide \"%@\" to its original location."),
         QT_TRANSLATE_NOOP(
             "Localizable",
             "Please make sure you have proper permissions to the original location or choose a "
             "different folder to unhide to."),
         kUnhideTo, QT_TRANSLATE_NOOP("Localizable", "Cancel")},
        {platform::paths::lastComponent(originPath)}, QStringLiteral("Unhide – No Permissions"),
        newOriginLocation);
}

void VQAlertManager::showMissingOriginLocationAlert(const QString &originPath, QString *newOriginLocation)
{
    showUnhideToAlert(
        {QT_TRANSLATE_NOOP("Localizable", "Original location of \"%@\" could not be found."),
         QT_TRANSLATE_NOOP(
             "Localizable",
             "The original location was either renamed or deleted. Please select another location "
             "to unhide selected item."),
         kUnhideTo, QT_TRANSLATE_NOOP("Localizable", "Cancel")},
        {platform::paths::lastComponent(originPath)}, QStringLiteral("Unhide – No Location"),
        newOriginLocation);
}

void VQAlertManager::showInvalidOriginalLocationAlert(const QString &originPath, QString *newOriginLocation)
{
    showUnhideToAlert(
        {QT_TRANSLATE_NOOP("Localizable", "Unable to unhide \"%@\" into the original location \"%@\"."),
         QT_TRANSLATE_NOOP("Localizable", "Please select another location to unhide item."), kUnhideTo,
         QT_TRANSLATE_NOOP("Localizable", "Cancel")},
        {platform::paths::lastComponent(originPath), platform::paths::parent(originPath)}, QString(),
        newOriginLocation);
}

void VQAlertManager::showFileExistAtOriginLocationAlert(const QString &originPath, QString *newOriginLocation,
                                                        bool *overwrite)
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable",
                          "An item with the same \"%@\" name already exists in the target location."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Do you want to overwrite the item or unhide it to another location?"),
        kUnhideTo, QT_TRANSLATE_NOOP("Localizable", "Cancel"), QT_TRANSLATE_NOOP("Localizable", "Overwrite")};
    const int code = show(texts, describe(texts, {platform::paths::lastComponent(originPath)}), QString(),
                          Recording::None);
    if (code == kAlertDefaultReturn)
        chooseFolderAfter(code, newOriginLocation);
    else if (code == kAlertOtherReturn && overwrite)
        *overwrite = true;
    record(QStringLiteral("Unhide – Overwrite"), pressedTitle(texts, code));
}

void VQAlertManager::showOutOfSpaceToUnhideAlert(const QString &originPath)
{
    Q_UNUSED(originPath);
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Not enough free disk space."),
        QT_TRANSLATE_NOOP("Localizable", "Please make sure you free enough space to unhide selected items."),
        kOK.defaultButton};
    show(texts, describe(texts), QStringLiteral("Unhide – No Space for File"));
}

void VQAlertManager::showErrorDuringUnhideAlert(const QString &originPath)
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "\"%@\" cannot be decrypted due to an unknown reason."),
        QT_TRANSLATE_NOOP("Localizable",
                          "The file was either encrypted with an unknown key or got into your vault by "
                          "mistake."),
        kOK.defaultButton};
    show(texts, describe(texts, {originPath}), QStringLiteral("Unhide – Cannot Decrypt"),
         Recording::BeforeRun);
}

int VQAlertManager::askForAccessAtPath(const QString &path)
{
    Q_UNUSED(path);
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Please grant access to the resulting folder."),
        QT_TRANSLATE_NOOP("Localizable",
                          "This step is required to allow Velmo to save your decrypted files."),
        QT_TRANSLATE_NOOP("Localizable", "Grant Access"), nullptr,
        QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    return show(texts, describe(texts), QStringLiteral("Unhide – No Sandbox Permissions"));
}

bool VQAlertManager::showDeletingItemAlertCount(quint64 count)
{
    const AlertTexts one = {
        QT_TRANSLATE_NOOP("Localizable", "Are you sure you want to remove selected item from Velmo?"),
        QT_TRANSLATE_NOOP("Localizable", "The item will remain in its original location in Finder."),
        kOK.defaultButton, QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    const AlertTexts other = {
        QT_TRANSLATE_NOOP("Localizable", "Are you sure you want to remove selected items from Velmo?"),
        QT_TRANSLATE_NOOP("Localizable", "The items will remain in their original locations in Finder."),
        kOK.defaultButton, QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    const AlertTexts &texts = count == 1 ? one : other;
    return show(texts, describe(texts),
                count == 1 ? QStringLiteral("Item – Delete") : QStringLiteral("Items – Delete")) ==
           kAlertDefaultReturn;
}

bool VQAlertManager::showDeletingNoteAlertCount(quint64 count)
{
    static const char *kInformative = QT_TRANSLATE_NOOP("Localizable", "You can't undo this action later.");
    const AlertTexts one = {
        QT_TRANSLATE_NOOP("Localizable", "Are you sure you want to delete selected note?"), kInformative,
        kOK.defaultButton, QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    const AlertTexts other = {
        QT_TRANSLATE_NOOP("Localizable", "Are you sure you want to delete selected notes?"), kInformative,
        kOK.defaultButton, QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    const AlertTexts &texts = count == 1 ? one : other;
    return show(texts, describe(texts),
                count == 1 ? QStringLiteral("Note – Delete") : QStringLiteral("Notes – Delete")) ==
           kAlertDefaultReturn;
}

int VQAlertManager::showDeletingCategoryAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable",
                          "Are you sure you want to remove selected group along with all of its items?"),
        QT_TRANSLATE_NOOP("Localizable",
                          "Alternatively, you can keep all the items in the common \"All Files\" group."),
        QT_TRANSLATE_NOOP("Localizable", "Remove Items"), QT_TRANSLATE_NOOP("Localizable", "Keep Items"),
        QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    return show(texts, describe(texts), QStringLiteral("Item(s) – Group – Delete"));
}

int VQAlertManager::showDeletingNotesCategoryAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP(
            "Localizable",
            "Are you sure you want to remove selected group along with all of its secure notes?"),
        QT_TRANSLATE_NOOP("Localizable",
                          "Alternatively, you can keep all the items in the common \"All Notes\" group."),
        QT_TRANSLATE_NOOP("Localizable", "Remove Notes"), QT_TRANSLATE_NOOP("Localizable", "Keep Notes"),
        QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    return show(texts, describe(texts), QStringLiteral("Notes(s) – Group – Delete"));
}

bool VQAlertManager::showNewDriveInformationalAlertWithVaultName(const QString &name, bool rootAccess)
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "A secure vault will be created on drive \"%@\"."),
        QT_TRANSLATE_NOOP("Localizable",
                          "The files you hide from any of your drives will be hidden in the corresponding "
                          "vaults on these drives."),
        kOK.defaultButton, QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    const QString action = rootAccess ? QStringLiteral("Hide – Create Vault on USB – Access Granted")
                                      : QStringLiteral("Hide – Create Vault on USB – Access Not Granted");
    return show(texts, describe(texts, {deletingPathExtension(name)}), action) == kAlertDefaultReturn;
}

void VQAlertManager::showCantCreateVaultOnExternalDriveAlert(const QString &driveTitle)
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Cannot hide items on drive \"%@\"."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Velmo has no access to the drive, thus it cannot create a secure vault on it and "
                          "hide files."),
        kOK.defaultButton};
    show(texts, describe(texts, {driveTitle}), QStringLiteral("Hide – Can’t Hide on USB"));
}

void VQAlertManager::showExternalVaultLost()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable",
                          "Secure vault on external drive has been moved to an unknown location."),
        QT_TRANSLATE_NOOP("Localizable", "Please note that the vault will be unmounted from Velmo."),
        kOK.defaultButton};
    show(texts, describe(texts), QStringLiteral("Vault – Secondary Moved"), Recording::AfterRun,
         QStringLiteral("Unmount"));
}

bool VQAlertManager::showDefaultVaultLost()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Secure vault has been moved or deleted."),
        QT_TRANSLATE_NOOP("Localizable", "Please locate it manually or create a new one."),
        QT_TRANSLATE_NOOP("Localizable", "Create New Vault"),
        QT_TRANSLATE_NOOP("Localizable", "Locate Vault...")};
    return show(texts, describe(texts), QStringLiteral("Vault – Primary Moved And Not Detected")) ==
           kAlertDefaultReturn;
}

void VQAlertManager::showVaultLocationWasChanged()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Secure vault location has been changed."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Be informed that Velmo will now lock and you will need to unlock it."),
        kOK.defaultButton};
    show(texts, describe(texts), QStringLiteral("Vault – Primary Moved And Detected"));
}

void VQAlertManager::showSuccessfullyChangedVaultLocation()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Default vault location was successfully changed."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Be informed that Velmo will lock now and you will need to unlock it."),
        kOK.defaultButton};
    show(texts, describe(texts), QStringLiteral("Vault – Location Changed"), Recording::BeforeRun);
}

void VQAlertManager::showCantChangeDefaultVaultLocation()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Cannot change Velmo 2 primary vault location."),
        QT_TRANSLATE_NOOP("Localizable",
                          "Please let all hiding and unhiding operations complete prior to moving the "
                          "vault."),
        kOK.defaultButton};
    show(texts, describe(texts), QStringLiteral("Vault – Move while processing"), Recording::BeforeRun);
}

static const char *const kRepairInformative = QT_TRANSLATE_NOOP(
    "Localizable",
    "This should take a couple of minutes and you will be able to work with your files further.");

static bool showRepairAlert(const AlertTexts &texts, const QStringList &arguments)
{
    const int code = show(texts, describe(texts, arguments), QString(), Recording::None);
    record(QStringLiteral("Vault – Broken"),
           code == kAlertDefaultReturn ? QStringLiteral("Repair") : QStringLiteral("Cancel"));
    return code == kAlertDefaultReturn;
}

bool VQAlertManager::repairVaultAlert(const QString &vaultDisplayName)
{
    return showRepairAlert({QT_TRANSLATE_NOOP("Localizable", "Your %@ is broken and needs to be repaired."),
                            kRepairInformative, QT_TRANSLATE_NOOP("Localizable", "Repair")},
                           {vaultDisplayName});
}

bool VQAlertManager::repairVaultsAlert()
{
    return showRepairAlert(
        {QT_TRANSLATE_NOOP("Localizable", "Some of your secure vaults are broken and need to be repaired."),
         kRepairInformative, QT_TRANSLATE_NOOP("Localizable", "Repair")},
        {});
}

void VQAlertManager::repairingCompleteAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Vault repair complete!"),
        QT_TRANSLATE_NOOP("Localizable", "You may continue working with your files now."), kOK.defaultButton};
    show(texts, describe(texts), QString(), Recording::None);
}

bool VQAlertManager::showWeakPasswordAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Would you like to proceed with the password you provided?"),
        QT_TRANSLATE_NOOP("Localizable",
                          "The password you are trying to set may not be strong enough and easy to be "
                          "broken."),
        QT_TRANSLATE_NOOP("Localizable", "Proceed Anyway"), QT_TRANSLATE_NOOP("Localizable", "Cancel")};
    return show(texts, describe(texts), QString(), Recording::None) == kAlertDefaultReturn;
}

void VQAlertManager::showPasswordChangeSuccessfulAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Your Velmo password has been successfully changed!"),
        QT_TRANSLATE_NOOP("Localizable",
                          "Please note that disconnected external drive vaults will remain locked with your "
                          "old password."),
        kOK.defaultButton};
    show(texts, describe(texts), QStringLiteral("Password Change"), Recording::BeforeRun);
}

void VQAlertManager::showPasswordChangeFailedAlert()
{
    const AlertTexts texts = {QT_TRANSLATE_NOOP("Localizable", "An error occurred while changing password."),
                              nullptr, kOK.defaultButton};
    show(texts, describe(texts), QString(), Recording::None);
}

bool VQAlertManager::showProcessingOnQuitAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable",
                          "Are you sure you want to quit Velmo while some files are being processed?"),
        QT_TRANSLATE_NOOP("Localizable",
                          "If you force quit Velmo, all the current operations will be reversed."),
        QT_TRANSLATE_NOOP("Localizable", "Return to Velmo"), QT_TRANSLATE_NOOP("Localizable", "Force Quit")};
    return show(texts, describe(texts), QStringLiteral("Hide – Exit While Hiding")) == kAlertAlternateReturn;
}

AlertDescription VQAlertManager::autohideAlert()
{
    return describe(
        {QT_TRANSLATE_NOOP("Localizable", "Some files remained unhidden."),
         QT_TRANSLATE_NOOP("Localizable", "Do you want to hide all the visible items before quitting Velmo?"),
         QT_TRANSLATE_NOOP("Localizable", "Hide and Quit"), QT_TRANSLATE_NOOP("Localizable", "Cancel"),
         QT_TRANSLATE_NOOP("Localizable", "Quit")});
}

AlertDescription VQAlertManager::secureEraseProcessingAlert()
{
    return describe(
        {QT_TRANSLATE_NOOP(
             "Localizable",
             "Remaining unencrypted data is being securely erased. Are you sure you want to quit?"),
         QT_TRANSLATE_NOOP(
             "Localizable",
             "If you quit now, the process will continue on next launch, however, the physical data of "
             "currently hidden files will be potentially recoverable from its original location."),
         QT_TRANSLATE_NOOP("Localizable", "Quit"), QT_TRANSLATE_NOOP("Localizable", "Cancel")});
}

bool VQAlertManager::showKeepAssistantAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Would you like to keep Velmo assistant running in your menu bar?"),
        QT_TRANSLATE_NOOP("Localizable",
                          "It allows easy access to your hidden items without having to open the main "
                          "application."),
        QT_TRANSLATE_NOOP("Localizable", "Keep Running"),
        QT_TRANSLATE_NOOP("Localizable", "Disable Velmo Assistant")};
    const int code = show(texts, describe(texts), QString(), Recording::None);
    record(QStringLiteral("Enable Assistant"),
           code == kAlertAlternateReturn ? QStringLiteral("Disable") : QStringLiteral("Keep Running"));
    return code == kAlertDefaultReturn;
}

bool VQAlertManager::showUserEnjoyVelmoAlert()
{
    const AlertTexts texts = {
        QT_TRANSLATE_NOOP("Localizable", "Do you enjoy using Velmo 2?"),
        QT_TRANSLATE_NOOP("Localizable",
                          "Please let us know about your concerns if there are any, or simply confirm that "
                          "you’re satisfied with the way Velmo works for you."),
        QT_TRANSLATE_NOOP("Localizable", "Yes, I’m Good!"),
        QT_TRANSLATE_NOOP("Localizable", "No, Contact Support…")};
    const int code = show(texts, describe(texts), QString(), Recording::None);
    record(QStringLiteral("Survey"), code == kAlertAlternateReturn ? QStringLiteral("No, Contact Support...")
                                                                   : QStringLiteral("Yes, I’m Good!"));
    return code == kAlertDefaultReturn;
}
