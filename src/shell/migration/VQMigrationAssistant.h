#pragma once

// The import of the previous major version's files into the vaults. The offer is an alert that
// leaves the application usable; "Migrate Data" starts a run that asks the previous password in a
// sheet (again after a wrong one, until right or cancelled), reads both data files ("Velmo" first,
// then "Quarnest") on a worker thread, moves each file the previous version had hidden back out of
// its hiding place, adds every file as an item of the vault of its volume, hides again what was
// hidden (each file that left hiding before the next one leaves), and ends with the results alert. Nothing
// recorded is lost: a data file is deleted only when every one of its records was imported, otherwise it is
// rewritten with every record that was not (failed, skipped for a drive that is not there, or not reached
// after Cancel).
//
// A run marks in the program's settings each data file it takes in hand (ImportMark) and clears the
// mark at its end. A run cut short (a kill, a power cut, a quit) leaves the mark, and in the data
// file where each file out of hiding went: the next start, after the unlock, takes that import up
// whole (no password: it was given) with a progress alert of its own, and its results tell what it
// imported and what is left. A data file that does not answer to its mark, or has none, is never
// taken up unasked: only the offer takes it, with its questions.
//
// Every record is judged as a path dropped on the window is judged before anything moves; a record
// refused is kept for a later import and counted as not imported, with its reason. A record counts
// as imported only when its item is in the state it asked for.
//
// The alerts, the sheet and the insertion of items run on the main thread; the run on its own
// thread (which never touches the assistant itself, so that the assistant may go before it ends);
// hide completions on the hide manager's threads. The counters of a run and of each data file are
// shared under one lock.

#include "shell/app/MigrationCommands.h"
#include "shell/migration/ImportMark.h"
#include "shell/migration/MigrationTarget.h"
#include "shell/migration/PreviousVersionData.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProgressBar;
class QThread;
class QWidget;

namespace platform {
class Settings;
}

namespace shell {
class MigrationAlert;
}

class VQMigrationAssistant : public QObject, public MigrationCommands
{
    Q_OBJECT

public:
    // The steps of an import's read of a data file, as Services::dataFileStep tells them.
    enum class DataFileStep { Checked, Parsed };

    // A member left empty is the program's own.
    struct Services
    {
        QString home;                                   // the user's real home folder
        std::shared_ptr<shell::MigrationTarget> target; // the shared vault manager and hide manager
        // The previous password, asked over `parent`; nothing when cancelled (PasswordSheet).
        std::function<std::optional<QString>(const QString &productName, QWidget *parent)> askPassword;
        std::function<void(const QString &screen)> trackViewIfNeeded;
        std::function<void(const QVariantMap &parameters)> trackEvent;
        // The window the alerts open centred over (none: the application's active window); with none shown,
        // they open in the middle of the screen.
        std::function<QWidget *()> mainWindow;
        // Where the import in progress is marked (none: the program's own settings).
        platform::Settings *settings = nullptr;
        // How long the destructor (at quit) waits for a stopped run's thread, serving what it asks of
        // the main thread (none: 3 s); a thread still running then ends with the program.
        std::optional<std::chrono::milliseconds> stopWait;
        // Told on an import's thread when a data file was checked (read, and for a take-up found to
        // answer to its mark) and when its records were parsed from what was checked (none: nothing).
        std::function<void(const QString &dataFile, DataFileStep step)> dataFileStep;
    };

    // A record the last run did not import, and why (English, as the log says it).
    struct NotImported
    {
        QString path; // the record's "Path"
        QString reason;
    };

    explicit VQMigrationAssistant(Services services, QObject *parent = nullptr);
    ~VQMigrationAssistant() override;

    // --- what the menus need ---
    bool isVelmo1DataPresent() const override;
    bool isQuarnestDataPresent() const override;
    // "Quarnest and Velmo" (localized) when both data files exist, "Velmo" when only its own does,
    // otherwise "Quarnest".
    QString velmo1Name() const override;
    // Shows the offer when old data exists, or brings the alert already on screen forward.
    void migrateFromVelmo1IfNeeded() override;
    // A running import stops as Cancel stops it (the records not reached stay for a later import),
    // its password sheet gives up and its alert waits for the unlock; an offer on screen is withdrawn.
    // An import while locked would bring hidden files back into view behind the gate.
    void applicationDidLock() override;
    // Shows again what waited for the unlock: the alert, or the results of a run that ended meanwhile.
    void applicationDidUnlock() override;
    // On a thread of its own (an offer or an import made meanwhile stops it first): an import of this
    // program cut short, whose data file answers to its mark, is taken up at once
    // (resumeCutShortImport); otherwise a data file is deleted, flushed, when every record of it has
    // its item listed in the state it asks for and nothing left in a hiding folder, and any other is
    // left to the offer.
    void settleImportedDataFiles() override;
    // Takes up an import of this program cut short, whole: shows its progress alert, imports every
    // record of each data file that answers to its mark as the import does (no password asked: it was
    // given when that import began), deletes or rewrites the data file, and ends with
    // showResumeResults(). Nothing when an alert of the assistant is on screen or a run is going (it
    // takes them up itself). Main thread.
    void resumeCutShortImport();

    QString pathForDataFileForApp(const QString &name) const { return m_data.pathForDataFileForApp(name); }
    const shell::PreviousVersionData &data() const { return m_data; }

    // The one alert on screen (offer, progress, results); null when none.
    shell::MigrationAlert *migrationAlert() const;
    QProgressBar *progressIndicator() const;
    bool isCancelled() const { return m_cancelled.load(); }
    // Whether a run's thread is still working.
    bool isRunning() const;
    // The records of the last run that were not imported, so far.
    QList<NotImported> notImported() const;

    // The buttons' actions.
    void migrateAction();
    void cancelAction();
    void cancelWhileInProgressAction();

    // The password sheet over the alert, asked again after each wrong password; true once the right
    // one was entered, false on Cancel. Main thread.
    bool checkPasswordForApp(const QString &identifier);
    // Replaces the alert on screen by the results alert at the same place. `leftVisible` records said
    // hidden, yet came in visible as their files were in no hiding folder; the results say how many.
    void showResultsAlertWithMigratedCount(quint64 count, bool failed, quint64 leftVisible = 0);
    // What a resume did and left.
    struct ResumeOutcome
    {
        quint64 imported = 0;    // records whose files are in the vaults as they asked
        quint64 left = 0;        // records still in the data files, for a later import
        bool failed = false;     // something could not be imported or read
        quint64 leftVisible = 0; // recorded as hidden, imported visible: in no hiding folder
        QStringList inPlainView; // places of files it found out of hiding and could not hide
        quint64 gone = 0;        // records whose files are not found: no longer recorded
    };
    // Replaces the alert on screen by the end of a resume: how many records it imported and how many
    // are left, and the places of the files out of hiding it could not hide. They are named once: the
    // import is over, and what is left waits for the offer.
    void showResumeResults(const ResumeOutcome &outcome);

    // The state of a run (MigrationRunState.h).
    struct Run;
    struct DataFileRun;

Q_SIGNALS:
    // The results alert has been shown.
    void resultsShown(quint64 count, bool failed);
    // The end of a resume has been shown.
    void resumeResultsShown(quint64 imported, quint64 left, const QStringList &inPlainView);

private:
    // The run's thread: it reaches the assistant only through `Run::assistant`, on the main thread.
    static void importAll(const std::shared_ptr<Run> &run);
    static void importDataFile(const std::shared_ptr<Run> &run, const QString &name);
    static void importRecord(const std::shared_ptr<Run> &run, const std::shared_ptr<DataFileRun> &file,
                             qsizetype index);
    // Writes, before any file moves, where each file of the previous version's hiding folders goes.
    static bool markMovesOutOfHiding(const std::shared_ptr<Run> &run, DataFileRun &file);
    // Marks the data file, as this run leaves it (`read`: the stamp of what was read, when nothing
    // changed it meanwhile), as taken in hand, before any file of it moves.
    static bool markInProgress(const std::shared_ptr<Run> &run, DataFileRun &file,
                               const std::optional<shell::DataFileStamp> &read);
    static bool passesPasswordCheck(const std::shared_ptr<Run> &run, const QString &identifier);
    // Hides the item of one record as a batch of its own; hideEnded settles the record.
    static void hideItemOfRecord(const std::shared_ptr<Run> &run, const std::shared_ptr<DataFileRun> &file,
                                 qsizetype index, const shell::MigrationTarget::ItemPtr &item);
    static void hideEnded(const std::shared_ptr<Run> &run, const std::shared_ptr<DataFileRun> &file,
                          qsizetype index, const shell::MigrationTarget::ItemPtr &item);
    // With the lock held: whether `file` is over (its records taken and its hides ended) and this
    // caller is the one to finish it.
    static bool takeFinishedFile(DataFileRun &file);
    static void finishDataFile(const std::shared_ptr<Run> &run, const std::shared_ptr<DataFileRun> &file);
    static void showResultsLater(const std::shared_ptr<Run> &run, quint64 count, bool failed);
    // The thread of settleImportedDataFiles.
    static void removeImportedDataFiles(const std::shared_ptr<Run> &run,
                                        const shell::MigrationTarget::ListedStates &listed);
    // Stops the check of settleImportedDataFiles and waits for it, when it runs.
    void stopSettling();
    // Cancels a running import and waits for its thread, for `Services::stopWait` at most.
    void stopRunningImport();
    // The password sheet over the alert gives up, as its Cancel does.
    void rejectPasswordSheets();
    // Whether the last run's thread works or its hides have not all ended.
    bool hasUnsettledRecords() const;
    void trackAlertEvent(const QString &action, const QString &label);
    // The alert on screen becomes the progress alert, and `run` starts on its thread.
    void startRun(const std::shared_ptr<Run> &run);
    // Takes the alert on screen away for good.
    void closeAlert();
    // Shows a results alert where the alert it replaces stood (else over the main window).
    void presentResultsAlert(shell::MigrationAlert *alert, const QRect &frame);
    QWidget *mainWindow() const;
    platform::Settings &settings() const;

    Services m_services;
    shell::PreviousVersionData m_data;
    QPointer<shell::MigrationAlert> m_migrationAlert;
    QPointer<QProgressBar> m_progressIndicator;
    QString m_productName; // velmo1Name() when the offer was made
    std::atomic<bool> m_cancelled{false};
    bool m_offerShown = false; // the alert on screen is the offer
    bool m_locked = false;     // between applicationDidLock and applicationDidUnlock
    // The results of a run that ended while locked.
    struct HeldResults
    {
        quint64 count = 0;
        bool failed = false;
        quint64 leftVisible = 0;
        std::optional<ResumeOutcome> resumed; // the end of a resume
    };
    std::optional<HeldResults> m_heldResults;
    std::shared_ptr<Run> m_run;
    QThread *m_thread = nullptr;
    bool m_settled = false; // settleImportedDataFiles ran
};
