#pragma once

// The state of one import run, shared by the run's thread, the hide completions and the main
// thread under one lock (VQMigrationAssistant's own; not for other users).

#include "shell/migration/File.h"
#include "shell/migration/ImportMark.h"
#include "shell/migration/MigrationTarget.h"
#include "shell/migration/PreviousVersionData.h"
#include "shell/migration/VQMigrationAssistant.h"

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct VQMigrationAssistant::DataFileRun
{
    // Gone: the record's file is not there any more (not on a drive that may be unplugged): nothing
    // is left to import, so the record need not be kept, but nothing of it was imported either.
    enum class Settled : quint8 { No, Done, Gone, Failed };

    QString product; // "Velmo" or "Quarnest"
    QString path;
    QList<shell::File> records;
    std::vector<Settled> settled; // per record
    bool pathChanged = false;     // a record's "Path" or its mark changed: the file is rewritten
    quint64 pending = 0;
    quint64 done = 0;
    quint64 failed = 0;
    quint64 notImported = 0;  // records listed as not imported
    bool movesMarked = false; // the data file holds where each file of a hiding folder goes
    std::optional<shell::DataFileStamp> written; // of the file this run last wrote, before any file moved
    bool recordsTaken = false;                   // the run's thread is past this file's records
    bool finished = false;                       // written back or deleted
    // Taken up again (a resume): the records whose file the run cut short took out of hiding and
    // left in plain view.
    QList<qsizetype> inPlainView;
};

struct VQMigrationAssistant::Run
{
    Run(const shell::PreviousVersionData &previous, platform::Settings &settings)
        : data(previous)
        , mark(settings)
    {}

    shell::PreviousVersionData data;
    shell::ImportMark mark; // of each data file this run has in hand
    std::shared_ptr<shell::MigrationTarget> target;
    std::function<void(const QString &dataFile, DataFileStep step)> dataFileStep; // Services::dataFileStep
    QPointer<VQMigrationAssistant> assistant; // read on the main thread only
    std::atomic<bool> cancelled{false};
    std::atomic<bool> stopped{false}; // the assistant is going (quit): no write of a data file is waited for
    bool settling = false;            // the check of settleImportedDataFiles, not an import
    // Takes up an import of this program cut short, whole: only the data files that answer to their
    // mark, with no password asked (given when that import began).
    bool resuming = false;
    // For a resume: what the vaults listed when it began (a record whose item is there as it asked,
    // from the place its file came back to, is imported already).
    shell::MigrationTarget::ListedStates listed;

    std::mutex mutex;
    // Over the whole run.
    quint64 pending = 0;
    quint64 done = 0; // imported, or gone
    quint64 failed = 0;
    // Imported visible although their record said hidden: their file was in no hiding folder.
    quint64 visibleOutsideHiding = 0;
    quint64 gone = 0;    // of `done`: settled as gone
    quint64 records = 0; // of the data files read
    bool threadFinished = false;
    bool finalResultsShown = false;
    QList<NotImported> notImported; // in the order they were settled
    // Hides asked and not ended; a file leaves its hiding folder only when none runs, so that at
    // most one file the import took out of hiding waits in plain view for its hide.
    int hidesRunning = 0;
    std::condition_variable hidesEnded; // with `mutex`: a hide ended, or the run was cancelled
    // A resume: the places of the files it leaves in plain view, as they were settled.
    QStringList leftInPlainView;
    // A settle check: an import of this program was cut short.
    bool resumeNeeded = false;

    // What the results report as imported.
    quint64 imported() const { return done - gone; }
};
