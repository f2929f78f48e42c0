/*
 * Offers, runs and reports the import of the previous version's data files on the main thread,
 * while the import itself works on a QThread that shares a `Run` with the assistant. An offer
 * alert leads to migrateAction, which turns that same alert into a progress alert and starts the
 * run through startRun. A resume skips the offer and goes to startRun directly. A run's end comes
 * back as showResultsAlertWithMigratedCount or showResumeResults, which replace the alert in
 * place, or are held in `m_heldResults` while the application is locked. Only one alert
 * (`m_migrationAlert`) and one thread (`m_thread`) exist at a time. Each new thread first waits
 * for and deletes the one before it. Cancelling sets the assistant's atomic flag and, under the
 * run's mutex, the run's own flag.
 */
#include "shell/migration/VQMigrationAssistant.h"

#include "engine/VQDriveAccessController.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "shared/DefaultSettings.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/QXLocalizationHelper.h"
#include "shell/migration/MigrationAlert.h"
#include "shell/migration/MigrationRunState.h"
#include "shell/migration/PasswordSheet.h"
#include "shell/migration/VaultMigrationTarget.h"
#include "widgets/views/WindowAdditions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace {

using shell::PreviousVersionData;

// The English text of each key of the import's alerts, used while the catalogue has no entry for it.
QString migrationText(const char *key)
{
    // Built once, on the first call. It is the fallback only: an entry in the catalogue always
    // wins.
    static const QHash<QByteArray, QString> english{
        {"AlertTitle_MigrationStart", QStringLiteral("Import your files from %@?")},
        {"AlertDescription_MigrationStart",
         QStringLiteral(
             "Velmo 2 can add the files that %@ kept track of to your vaults. Files still in a hiding "
             "folder will be hidden again.")},
        {"AlertTitle_MigrationFinished", QStringLiteral("Import finished")},
        {"AlertDescription_MigrationFinished", QStringLiteral("Your files from %@ are now in your vaults.")},
        {"AlertDescription_MigrationFinishedNoFiles", QStringLiteral("%@ had no files to import.")},
        {"AlertTitle_MigrationFinishedWithErrors", QStringLiteral("Import finished with errors")},
        {"AlertDescription_MigrationFinishedWithErrors",
         QStringLiteral(
             "Some files from %@ could not be imported. They stay recorded, so that a later import "
             "can try them again.")},
        {"AlertDescription_MigrationLeftVisible",
         QStringLiteral("%@ recorded as hidden came in visible, not being in a hiding folder.")},
        {"AlertTitle_MigrationResume", QStringLiteral("Finishing the import from %@")},
        {"AlertDescription_MigrationResume",
         QStringLiteral("An import from %@ was cut short. It is being finished: its files are added to "
                        "your vaults, and those that were hidden are hidden again.")},
        {"AlertDescription_MigrationResumed",
         QStringLiteral("The import from %@ that was cut short is finished: every file it recorded is "
                        "in your vaults.")},
        {"AlertDescription_MigrationResumedFinished",
         QStringLiteral("The import from %@ that was cut short is finished.")},
        {"AlertDescription_MigrationResumedWithErrors",
         QStringLiteral("The import from %@ that was cut short has been taken up again, but not every "
                        "file it recorded could be imported.")},
        {"AlertDescription_MigrationResumedGone", QStringLiteral("Not found: %@, no longer recorded.")},
        {"AlertDescription_MigrationResumedImported", QStringLiteral("Imported: %@.")},
        {"AlertDescription_MigrationResumedLeft",
         QStringLiteral("Left to import: %@, recorded so that a later import can try them again.")},
        {"AlertDescription_MigrationInPlainView",
         QStringLiteral("These files it had taken out of hiding could not be hidden again:")},
    };
    // A result equal to the key itself is taken as "no catalogue entry".
    const QString localized = shared::localizedString(key);
    if (localized != QLatin1String(key))
        return localized;
    // A key missing from the table as well comes back as the localized value, that is, as the key
    // text.
    return english.value(key, localized);
}

// Replaces every "%@", not just the first. The format is taken by value, so the caller's string is
// unchanged. Example: "Imported: %@." with "3 files" gives "Imported: 3 files.".
QString formatted(QString format, const QString &argument)
{
    return format.replace(QStringLiteral("%@"), argument);
}

QString filesCount(quint64 count)
{
    return QXLocalizationHelper::sharedInstance().pluralFormFromString(QStringLiteral("file"), count);
}

// Places named one a line in an alert; past the first few, how many more.
constexpr qsizetype kPlacesNamed = 12;

// Example: 15 places give the first 12 lines plus an "and 3 more" line. Twelve or fewer give every
// place and no extra line, and an empty list gives an empty string.
QString placesText(const QStringList &places)
{
    QStringList lines = places.mid(0, kPlacesNamed);
    if (places.size() > kPlacesNamed)
        lines.append(
            formatted(shared::localizedString("and %@ more"), QString::number(places.size() - kPlacesNamed)));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// `m_data` is built from `m_services.home` after the move. This works only because `m_services` is
// declared before `m_data`.
VQMigrationAssistant::VQMigrationAssistant(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_data(m_services.home)
{
    // Each empty service is filled with the program's own, so the rest of the class calls them
    // without null checks.
    if (!m_services.target)
        m_services.target = std::make_shared<shell::VaultMigrationTarget>(VQVaultManager::sharedInstance(),
                                                                          VQHideManager::sharedInstance());
    if (!m_services.askPassword)
        m_services.askPassword = &shell::PasswordSheet::ask;
    if (!m_services.trackViewIfNeeded)
        m_services.trackViewIfNeeded = [](const QString &screen) {
            QXAnalyticsTracker::defaultTracker()->trackViewIfNeeded(screen);
        };
    if (!m_services.trackEvent)
        m_services.trackEvent = [](const QVariantMap &parameters) {
            QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(parameters);
        };
}

VQMigrationAssistant::~VQMigrationAssistant()
{
    // Stopped before the alert is deleted, so that the run's password sheet and its cancel see the
    // alert still there. `m_migrationAlert` is a QPointer and is null if the alert already went.
    stopRunningImport();
    if (m_migrationAlert)
        delete m_migrationAlert;
}

void VQMigrationAssistant::stopRunningImport()
{
    // The order matters. The cancel comes first, so that the run takes no further file out of
    // hiding. The sheets are rejected next, so that a modal sheet returns. Only then is the
    // assistant detached, so that anything the run later posts to the main thread finds no
    // assistant.
    cancelWhileInProgressAction();
    rejectPasswordSheets();
    if (m_run) {
        m_run->assistant = nullptr; // nothing of the run reaches the assistant any more
        m_run->stopped = true;
    }
    if (!m_thread)
        return;
    // The run may wait for the main thread (an insertion, a check): served until it ends, for a
    // bounded time. It looks at its cancel between records and inside long steps, and what it asks
    // of the main thread after the cancel does nothing.
    const QDeadlineTimer deadline(m_services.stopWait.value_or(std::chrono::seconds(3)));
    // Waits in 10 ms slices and serves the main thread's events between them, so that a run
    // blocked on a main-thread request can reach its end. Example: with `stopWait` at 500 ms this
    // loops about 50 times at most.
    while (!m_thread->wait(10) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (m_thread->isFinished()) {
        delete m_thread;
    } else {
        // It holds only its run (never the assistant): it ends on its own, or with the program.
        VLOG_WARN(QStringLiteral("Migration Warning: the import did not stop in time; it is left to end"));
        // The QThread deletes itself once its run ends. The assistant drops its pointer either
        // way.
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    }
    m_thread = nullptr;
}

void VQMigrationAssistant::rejectPasswordSheets()
{
    if (m_migrationAlert) {
        // Finds the sheets because checkPasswordForApp asks for them with the alert as their
        // parent.
        for (QDialog *sheet : m_migrationAlert->findChildren<QDialog *>())
            sheet->reject();
    }
}

bool VQMigrationAssistant::isVelmo1DataPresent() const
{
    return m_data.isDataPresentForApp(PreviousVersionData::kVelmoName);
}

bool VQMigrationAssistant::isQuarnestDataPresent() const
{
    return m_data.isDataPresentForApp(PreviousVersionData::kQuarnestName);
}

QString VQMigrationAssistant::velmo1Name() const
{
    const bool velmo = isVelmo1DataPresent();
    if (velmo && isQuarnestDataPresent())
        return shared::localizedString("Quarnest and Velmo");
    return velmo ? PreviousVersionData::kVelmoName : PreviousVersionData::kQuarnestName;
}

shell::MigrationAlert *VQMigrationAssistant::migrationAlert() const
{
    return m_migrationAlert;
}

QProgressBar *VQMigrationAssistant::progressIndicator() const
{
    return m_progressIndicator;
}

bool VQMigrationAssistant::isRunning() const
{
    // A finished thread stays in `m_thread` until the next start or settle replaces it, so
    // existence alone does not mean running.
    return m_thread && !m_thread->isFinished();
}

QList<VQMigrationAssistant::NotImported> VQMigrationAssistant::notImported() const
{
    if (!m_run)
        return {};
    // The run's thread appends to `notImported` under the same mutex, so the list is copied under
    // it.
    std::lock_guard lock(m_run->mutex);
    return m_run->notImported;
}

bool VQMigrationAssistant::hasUnsettledRecords() const
{
    if (isRunning())
        return true;
    // After the thread ends, the hides it started may still be pending on the hide manager's
    // threads.
    if (!m_run)
        return false;
    std::lock_guard lock(m_run->mutex);
    return m_run->pending > 0;
}

QWidget *VQMigrationAssistant::mainWindow() const
{
    if (m_services.mainWindow)
        return m_services.mainWindow();
    return QApplication::activeWindow();
}

platform::Settings &VQMigrationAssistant::settings() const
{
    return m_services.settings ? *m_services.settings : shared::defaultSettings();
}

void VQMigrationAssistant::migrateFromVelmo1IfNeeded()
{
    // Only one alert at a time: the alert already on screen (offer, progress or results) is
    // brought forward instead.
    if (m_migrationAlert) {
        m_migrationAlert->show();
        m_migrationAlert->raise();
        m_migrationAlert->activateWindow();
        return;
    }
    stopSettling(); // what it deleted is not offered
    if (!isVelmo1DataPresent() && !isQuarnestDataPresent())
        return;
    // A cancelled run still waiting for hides would race a new run over the same data file.
    if (hasUnsettledRecords()) {
        // A cancelled run's hides still end: its data file is written once they have.
        VLOG_INFO(QStringLiteral("Migration Info: the last import is still ending; no new offer yet"));
        return;
    }
    const QString name = velmo1Name();
    m_productName = name;
    auto *alert = new shell::MigrationAlert;
    alert->setMessageText(formatted(migrationText("AlertTitle_MigrationStart"), name));
    alert->setInformativeText(formatted(migrationText("AlertDescription_MigrationStart"), name));
    // Migrate Data is added first and Cancel second. migrateAction finds them by that order.
    connect(alert->addButton(shared::localizedString("Migrate Data")), &QPushButton::clicked, this,
            &VQMigrationAssistant::migrateAction);
    connect(alert->addButton(shared::localizedString("Cancel")), &QPushButton::clicked, this,
            &VQMigrationAssistant::cancelAction);
    m_migrationAlert = alert;
    m_offerShown = true;
    // A new offer starts uncancelled, since migrateAction copies this flag into its run.
    m_cancelled = false;
    alert->adjustSize();
    widgets::placeCentred(alert, mainWindow());
    alert->show();
    alert->raise();
    alert->activateWindow();
}

void VQMigrationAssistant::trackAlertEvent(const QString &action, const QString &label)
{
    m_services.trackViewIfNeeded(QStringLiteral("Main View"));
    m_services.trackEvent({{kQXAnalyticsEventCategoryKey, QStringLiteral("Alert")},
                           {kQXAnalyticsEventActionKey, action},
                           {kQXAnalyticsEventLabelKey, label},
                           {kQXAnalyticsEventValueKey, 1}});
}

void VQMigrationAssistant::closeAlert()
{
    m_offerShown = false;
    if (m_migrationAlert) {
        shell::MigrationAlert *alert = m_migrationAlert;
        // Cleared before dismiss, so that nothing dismiss sets off still sees this alert as the
        // one on screen.
        m_migrationAlert = nullptr;
        alert->dismiss();
    }
}

void VQMigrationAssistant::cancelAction()
{
    closeAlert();
    trackAlertEvent(QStringLiteral("Migration"), QStringLiteral("Cancel"));
}

void VQMigrationAssistant::cancelWhileInProgressAction()
{
    // The atomic flag is set first, for checkPasswordForApp and for the next run's start.
    m_cancelled = true;
    if (m_run) {
        {
            // Taken with the run's lock, under which a file moves out of hiding.
            std::lock_guard lock(m_run->mutex);
            m_run->cancelled = true;
        }
        // Notified after the lock is released. Without the notify, a run waiting for a hide to end
        // would not see the cancel until that hide ended.
        m_run->hidesEnded.notify_all(); // a run waiting for a hide takes no further file out of hiding
    }
}

void VQMigrationAssistant::applicationDidLock()
{
    m_locked = true;
    // The offer is destroyed rather than hidden. A progress alert is only hidden, and waits for
    // applicationDidUnlock.
    if (m_offerShown) {
        // The menu brings the offer back after the unlock.
        m_offerShown = false;
        if (shell::MigrationAlert *alert = m_migrationAlert) {
            m_migrationAlert = nullptr;
            alert->dismiss();
        }
        return;
    }
    // The settling check is not cancelled, because this method does not stop it.
    if (isRunning() && !m_run->settling) {
        VLOG_INFO(QStringLiteral("Migration Info: the application locked; the import stops"));
        cancelWhileInProgressAction();
    }
    if (m_migrationAlert) {
        // The password sheet over it gives up (as Cancel does), and the alert waits for the unlock.
        rejectPasswordSheets();
        m_migrationAlert->hide();
    }
}

void VQMigrationAssistant::applicationDidUnlock()
{
    m_locked = false;
    if (m_heldResults) {
        // Copied before the reset, which destroys the object the call would otherwise read.
        const HeldResults held = *m_heldResults;
        m_heldResults.reset();
        if (held.resumed)
            showResumeResults(*held.resumed);
        else
            showResultsAlertWithMigratedCount(held.count, held.failed, held.leftVisible);
    } else if (m_migrationAlert) {
        m_migrationAlert->show();
    }
}

void VQMigrationAssistant::settleImportedDataFiles()
{
    // Runs at most once per assistant, and never while an alert is up or a run is unsettled.
    if (m_settled || m_migrationAlert || hasUnsettledRecords())
        return;
    m_settled = true;
    if (!isVelmo1DataPresent() && !isQuarnestDataPresent())
        return;
    auto run = std::make_shared<Run>(m_data, settings());
    run->settling = true;
    run->assistant = this;
    m_run = run;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    m_thread = QThread::create(
        [run, listed = m_services.target->listedStates()] { removeImportedDataFiles(run, listed); });
    m_thread->setObjectName(QStringLiteral("Import check"));
    m_thread->start();
}

void VQMigrationAssistant::stopSettling()
{
    // Only a settling run is stopped here. An import's run is left to its own cancel.
    if (!m_run || !m_run->settling || !m_thread)
        return;
    // It never waits for the main thread: its cancel is looked at while the data file is read.
    m_run->cancelled = true;
    // Waits with no limit and leaves the finished thread in `m_thread`, for the next start to
    // delete.
    m_thread->wait();
}

void VQMigrationAssistant::migrateAction()
{
    // Guards against a second click, or a click after the alert is gone.
    if (!m_migrationAlert || isRunning())
        return;
    m_offerShown = false;
    trackAlertEvent(QStringLiteral("Migration"), QStringLiteral("Migrate Data"));
    const QList<QPushButton *> buttons = m_migrationAlert->buttons();
    buttons.first()->setEnabled(false);
    QPushButton *second = buttons.value(1);
    if (second) {
        // From here, the second button (Cancel) stops the run in progress instead of closing the
        // offer.
        disconnect(second, &QPushButton::clicked, this, nullptr);
        connect(second, &QPushButton::clicked, this, &VQMigrationAssistant::cancelWhileInProgressAction);
        second->setDefault(true);
        second->setFocus();
    }
    const QString &name = m_productName;
    VQDriveAccessController::sharedInstance().hasAccessToURL(
        QStringLiteral("/"), true, true, shared::localizedString("Grant Access"),
        formatted(shared::localizedString("Please grant access to your volumes to read the original %@ "
                                          "database and migrate data from it."),
                  name));
    auto run = std::make_shared<Run>(m_data, settings());
    // Carries a Cancel given before the run existed into the run.
    run->cancelled = m_cancelled.load();
    startRun(run);
}

void VQMigrationAssistant::resumeCutShortImport()
{
    if (m_migrationAlert)
        return; // an offer, a run or results are on screen: an import the user starts takes it up
    // Only a settling check is waited for: any other running thread makes hasUnsettledRecords
    // return.
    if (m_run && m_run->settling && m_thread)
        m_thread->wait(); // the check that asked for this, at its very end
    if (hasUnsettledRecords())
        return;
    // Named after the data files it takes up.
    // Only to name the alert: the run checks each data file again, on the descriptor it reads it through.
    const shell::ImportMark mark(settings());
    // A data file counts only if its current stamp answers to the mark the cut-short import left.
    const bool velmo =
        mark.answers(PreviousVersionData::kVelmoName,
                     m_data.stampOfDataFile(m_data.pathForDataFileForApp(PreviousVersionData::kVelmoName)));
    const bool quarnest = mark.answers(
        PreviousVersionData::kQuarnestName,
        m_data.stampOfDataFile(m_data.pathForDataFileForApp(PreviousVersionData::kQuarnestName)));
    if (!velmo && !quarnest)
        return;
    // The same naming as velmo1Name, but over the data files that answer to their marks.
    const QString name = velmo && quarnest ? shared::localizedString("Quarnest and Velmo")
                         : velmo           ? PreviousVersionData::kVelmoName
                                           : PreviousVersionData::kQuarnestName;
    m_productName = name;
    auto *alert = new shell::MigrationAlert;
    alert->setMessageText(formatted(migrationText("AlertTitle_MigrationResume"), name));
    alert->setInformativeText(formatted(migrationText("AlertDescription_MigrationResume"), name));
    connect(alert->addButton(shared::localizedString("Cancel")), &QPushButton::clicked, this,
            &VQMigrationAssistant::cancelWhileInProgressAction);
    m_migrationAlert = alert;
    // Not an offer, so applicationDidLock hides this alert and cancels the run instead of
    // withdrawing it.
    m_offerShown = false;
    m_cancelled = false;
    auto run = std::make_shared<Run>(m_data, settings());
    run->resuming = true;
    run->listed = m_services.target->listedStates();
    // The run starts before the alert is shown. While locked, the alert stays hidden until
    // applicationDidUnlock shows it.
    startRun(run);
    alert->adjustSize();
    widgets::placeCentred(alert, mainWindow());
    if (!m_locked) {
        alert->show();
        alert->raise();
    }
}

void VQMigrationAssistant::startRun(const std::shared_ptr<Run> &run)
{
    // Needs `m_migrationAlert` set, since the bar becomes the alert's accessory view.
    auto *progress = new QProgressBar;
    progress->setFixedSize(295, 16);
    // A range of 0 to 0 makes the bar indeterminate.
    progress->setRange(0, 0); // indeterminate, animated while shown
    progress->setTextVisible(false);
    m_progressIndicator = progress;
    m_migrationAlert->setAccessoryView(progress);
    m_migrationAlert->adjustSize();

    run->target = m_services.target;
    run->dataFileStep = m_services.dataFileStep;
    run->assistant = this;
    m_run = run;
    // `m_thread` holds one thread only, so the previous one (a finished run or settle check) is
    // waited for and deleted before it is replaced.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    m_thread = QThread::create([run] { importAll(run); });
    m_thread->setObjectName(QStringLiteral("Import"));
    m_thread->start();
}

bool VQMigrationAssistant::checkPasswordForApp(const QString &identifier)
{
    // Takes the text after the last dot, for example "x.y.Velmo" gives "Velmo". With no dot the
    // index is -1 + 1 = 0, so the whole identifier is kept.
    const QString product = identifier.mid(identifier.lastIndexOf(QLatin1Char('.')) + 1);
    for (;;) {
        // Never over the gate: a lock may have come since the run asked for the sheet.
        if (m_locked || m_cancelled || !m_migrationAlert)
            return false;
        const std::optional<QString> entered = m_services.askPassword(product, m_migrationAlert);
        // Cancel may have come while the sheet was open, so the flag is checked again even after a
        // password was entered.
        if (!entered || m_cancelled)
            return false;
        // A wrong password loops, and the next turn checks the lock, the cancel and the alert
        // again before asking.
        if (PreviousVersionData::checkPassword(*entered, m_data.storedPasswordForApp(identifier)))
            return true;
        VLOG_INFO(QStringLiteral("Migration Info: wrong password for %1, asked again").arg(product));
    }
}

void VQMigrationAssistant::showResultsAlertWithMigratedCount(quint64 count, bool failed, quint64 leftVisible)
{
    // Held results are shown by applicationDidUnlock, which calls this again with `m_locked`
    // false.
    if (m_locked) {
        // Shown at the unlock, over the main window rather than the gate.
        m_heldResults = HeldResults{count, failed, leftVisible};
        return;
    }
    QRect frame;
    if (m_migrationAlert) {
        // The frame is taken before dismiss, so that the results open where the progress alert
        // stood.
        frame = m_migrationAlert->frameGeometry();
        shell::MigrationAlert *previous = m_migrationAlert;
        m_migrationAlert = nullptr;
        previous->dismiss();
    }
    // Failure wins over the count. Example: count 0 with no failure gives "FinishedNoFiles". Count
    // 4 with a failure gives "FinishedWithErrors".
    const char *titleKey = failed ? "AlertTitle_MigrationFinishedWithErrors" : "AlertTitle_MigrationFinished";
    const char *textKey = failed      ? "AlertDescription_MigrationFinishedWithErrors"
                          : count > 0 ? "AlertDescription_MigrationFinished"
                                      : "AlertDescription_MigrationFinishedNoFiles";
    // The name of the offer: the run may have deleted a data file since.
    const QString name = m_productName.isEmpty() ? velmo1Name() : m_productName;
    auto *alert = new shell::MigrationAlert;
    alert->setMessageText(formatted(migrationText(titleKey), name));
    QString text = formatted(migrationText(textKey), name);
    if (leftVisible > 0) {
        // Each text is filled in one pass: the count's words are no format.
        const QString files =
            QXLocalizationHelper::sharedInstance().pluralFormFromString(QStringLiteral("file"), leftVisible);
        text +=
            QStringLiteral("\n\n") + formatted(migrationText("AlertDescription_MigrationLeftVisible"), files);
    }
    alert->setInformativeText(text);
    // OK goes through cancelAction, which closes the alert and tracks a "Cancel" event too.
    connect(alert->addButton(shared::localizedString("OK")), &QPushButton::clicked, this,
            &VQMigrationAssistant::cancelAction);
    presentResultsAlert(alert, frame);
    trackAlertEvent(QStringLiteral("Migration – Completed"), failed      ? QStringLiteral("Partially")
                                                             : count > 0 ? QStringLiteral("Successfully")
                                                                         : QStringLiteral("No items"));
    Q_EMIT resultsShown(count, failed);
}

// Shows a results alert where the progress alert it replaces stood (else over the main window).
void VQMigrationAssistant::presentResultsAlert(shell::MigrationAlert *alert, const QRect &frame)
{
    m_migrationAlert = alert;
    // The progress bar belonged to the alert being replaced.
    m_progressIndicator = nullptr;
    alert->adjustSize();
    // A default QRect is invalid, which happens when no alert was on screen. The alert is then
    // centred over the main window instead.
    if (frame.isValid())
        alert->move(frame.topLeft());
    else
        widgets::placeCentred(alert, mainWindow());
    alert->show();
    alert->raise();
    alert->activateWindow();
}

void VQMigrationAssistant::showResumeResults(const ResumeOutcome &outcome)
{
    if (m_locked) {
        // Default held results with `resumed` set: applicationDidUnlock takes the resume branch on
        // that alone.
        m_heldResults = HeldResults{};
        m_heldResults->resumed = outcome;
        return;
    }
    QRect frame;
    if (m_migrationAlert)
        frame = m_migrationAlert->frameGeometry();
    // Also clears `m_offerShown`. The frame was read before the alert goes.
    closeAlert();
    const QString name = m_productName.isEmpty() ? velmo1Name() : m_productName;
    // Example: left 0, not failed, nothing in plain view and gone 2 is complete, and takes
    // "ResumedFinished" with an "Imported: N files. Not found: 2 files…" line. With gone 0 as
    // well, no counts are added.
    const bool complete = outcome.left == 0 && !outcome.failed && outcome.inPlainView.isEmpty();
    auto *alert = new shell::MigrationAlert;
    alert->setMessageText(formatted(
        migrationText(complete ? "AlertTitle_MigrationFinished" : "AlertTitle_MigrationFinishedWithErrors"),
        name));
    // Every record in the vaults, or how many came in, how many are left and how many are gone.
    const char *textKey = !complete          ? "AlertDescription_MigrationResumedWithErrors"
                          : outcome.gone > 0 ? "AlertDescription_MigrationResumedFinished"
                                             : "AlertDescription_MigrationResumed";
    QString text = formatted(migrationText(textKey), name);
    if (!complete || outcome.gone > 0) {
        // The counts are joined by spaces in the order imported, left, gone. Left and gone appear
        // only when above zero.
        QStringList counts{formatted(migrationText("AlertDescription_MigrationResumedImported"),
                                     filesCount(outcome.imported))};
        if (outcome.left > 0)
            counts.append(
                formatted(migrationText("AlertDescription_MigrationResumedLeft"), filesCount(outcome.left)));
        if (outcome.gone > 0)
            counts.append(
                formatted(migrationText("AlertDescription_MigrationResumedGone"), filesCount(outcome.gone)));
        text += QStringLiteral("\n\n") + counts.join(QLatin1Char(' '));
    }
    if (outcome.leftVisible > 0)
        text += QStringLiteral("\n\n") + formatted(migrationText("AlertDescription_MigrationLeftVisible"),
                                                   filesCount(outcome.leftVisible));
    if (!outcome.inPlainView.isEmpty()) {
        VLOG_WARN(
            QStringLiteral("Migration Warning: %1 file(s) taken out of hiding by an import cut short lie "
                           "in plain view")
                .arg(outcome.inPlainView.size()));
        text += QStringLiteral("\n\n") + migrationText("AlertDescription_MigrationInPlainView") +
                QStringLiteral("\n") + placesText(outcome.inPlainView);
    }
    alert->setInformativeText(text);
    // OK only closes the alert. Unlike the import's results, it tracks no event.
    connect(alert->addButton(shared::localizedString("OK")), &QPushButton::clicked, this,
            &VQMigrationAssistant::closeAlert);
    presentResultsAlert(alert, frame);
    Q_EMIT resumeResultsShown(outcome.imported, outcome.left, outcome.inPlainView);
}
