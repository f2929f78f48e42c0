// The import run of VQMigrationAssistant: its thread over both data files, the hide completions,
// and the end of each data file (deleted when every record was imported, otherwise rewritten with
// the records that were not).

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "shared/TKFileSizer.h"
#include "shell/migration/BaseVelmoLogic.h"
#include "shell/migration/MigrationRunState.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>

using shell::File;
using shell::PreviousVersionData;

namespace {

using Settled = VQMigrationAssistant::DataFileRun::Settled;

// Where a file lies on a drive that may simply not be plugged in: the previous version's volumes
// folder and the places drives are mounted here.
bool liesOnRemovableVolume(const QString &path)
{
    static const QStringList roots{QStringLiteral("/Volumes/"), QStringLiteral("/media/"),
                                   QStringLiteral("/run/media/"), QStringLiteral("/mnt/")};
    for (const QString &root : roots) {
        if (path.startsWith(root))
            return true;
    }
    return false;
}

bool isFolderAtPath(const QString &path)
{
    struct stat info
    {
    };
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Moves the hidden `path` back to `original`. The record comes from a file any program could have
// written: the path must be absolute with no empty, "." or ".." component, so that what moves lies
// inside a hiding folder, and both folders are reached with no link followed, so that a folder
// swapped for a link (before or during the move) never leads elsewhere. Never replaces anything.
bool moveOutOfHiding(const QString &path, const QString &original, platform::Error *error)
{
    using namespace platform;
    for (const QString &candidate : {path, original}) {
        if (!candidate.startsWith(QLatin1Char('/')) || !paths::isContainedRelativePath(candidate.mid(1))) {
            *error = Error::fromErrno(EINVAL, FileAccess::Write, candidate);
            return false;
        }
    }
    const std::shared_ptr<const ContainedFolder> from = openFolderWithoutLinks(paths::parent(path), error);
    if (!from)
        return false;
    const std::shared_ptr<const ContainedFolder> to = openFolderWithoutLinks(paths::parent(original), error);
    return to && moveEntryBetweenFolders(*from, QFile::encodeName(paths::lastComponent(path)), *to,
                                         QFile::encodeName(paths::lastComponent(original)), error);
}

} // namespace

// Settles one taken record with the lock held.
static void settle(VQMigrationAssistant::DataFileRun &file, qsizetype index, Settled how, quint64 &runPending,
                   quint64 &runDone, quint64 &runFailed)
{
    file.settled[size_t(index)] = how;
    --file.pending;
    --runPending;
    if (how == Settled::Done) {
        ++file.done;
        ++runDone;
    } else {
        ++file.failed;
        ++runFailed;
    }
}

void VQMigrationAssistant::importAll(const std::shared_ptr<Run> &run)
{
    for (const QString &name : {PreviousVersionData::kVelmoName, PreviousVersionData::kQuarnestName}) {
        if (run->cancelled)
            break;
        importDataFile(run, name);
    }
    quint64 done = 0;
    bool show = false;
    bool failed = false;
    {
        std::lock_guard lock(run->mutex);
        run->threadFinished = true;
        done = run->done;
        if (run->pending == 0) {
            run->finalResultsShown = true;
            show = true;
            failed = run->failed > 0 || run->cancelled;
        } else if (run->cancelled) {
            // Hides still run: the results now, and again once they have ended.
            show = true;
            failed = true;
        }
    }
    if (show)
        showResultsLater(run, done, failed);
}

void VQMigrationAssistant::importDataFile(const std::shared_ptr<Run> &run, const QString &name)
{
    const QString path = run->data.pathForDataFileForApp(name);
    if (!platform::entryExistsAtPath(path))
        return;
    const QString identifier = PreviousVersionData::identifierForApp(name);
    if (run->data.isVelmo1PasswordEnabledForApp(identifier)) {
        VLOG_CONSOLE(QStringLiteral("Need to check password for %1").arg(name));
        bool passed = false;
        platform::runOnMainQueueSync(this, [&] { passed = checkPasswordForApp(identifier); });
        if (!passed) {
            VLOG_INFO(QStringLiteral("Skipping migration for %1. Failed to pass password check.").arg(name));
            return;
        }
    }
    std::optional<QList<File>> records =
        run->data.readFilesInfoFileAtPath(path, [run] { return run->cancelled.load(); });
    if (!records) {
        // Kept as it is; the results report errors.
        std::lock_guard lock(run->mutex);
        ++run->failed;
        return;
    }
    auto file = std::make_shared<DataFileRun>();
    file->path = path;
    file->records = std::move(*records);
    file->settled.assign(size_t(file->records.size()), Settled::No);
    for (qsizetype index = 0; index < file->records.size(); ++index) {
        if (run->cancelled)
            break;
        {
            std::lock_guard lock(run->mutex);
            ++file->pending;
            ++run->pending;
        }
        importRecord(run, file, index);
    }
    QList<shell::MigrationTarget::ItemPtr> hideList;
    {
        std::lock_guard lock(run->mutex);
        hideList = file->hideList;
    }
    if (!hideList.isEmpty())
        run->target->hideItems(hideList, [run, file] { batchCompleted(run, file); });
    bool finish = false;
    {
        std::lock_guard lock(run->mutex);
        file->recordsTaken = true;
        finish = takeFinishedFile(*file);
    }
    if (finish)
        finishDataFile(run, file);
}

void VQMigrationAssistant::importRecord(const std::shared_ptr<Run> &run,
                                        const std::shared_ptr<DataFileRun> &file, qsizetype index)
{
    const auto settleNow = [&](Settled how) {
        std::lock_guard lock(run->mutex);
        settle(*file, index, how, run->pending, run->done, run->failed);
    };
    const File record = file->records.at(index);
    const QString path = record.path();
    if (path.isEmpty() || !platform::entryExistsAtPath(path)) {
        // Gone from a drive that is not plugged in: kept for a later import. Gone elsewhere: nothing left.
        settleNow(liesOnRemovableVolume(path) ? Settled::Failed : Settled::Done);
        return;
    }
    const quint64 size = TKFileSizer::itemSizeAtPath(path);
    const bool isFolder = isFolderAtPath(path);
    // The vault comes first: nothing moves for a file that no vault can take.
    const shell::MigrationTarget::VaultPtr vault = run->target->vaultForPath(path);
    if (!vault) {
        VLOG_INFO(
            QStringLiteral("Migration Info: no vault takes record %1 of %2").arg(index).arg(file->path));
        settleNow(Settled::Failed);
        return;
    }
    const bool hidden = record.state() == 1;
    QString itemPath = path;
    if (hidden) {
        const QString original = BaseVelmoLogic::constructOriginalFullFileName(path);
        if (original != path) {
            // Under the lock a cancel (the application's lock among them) is taken with: once it is
            // set, no file leaves its hiding place, and this record stays for a later import.
            std::unique_lock lock(run->mutex);
            if (run->cancelled) {
                settle(*file, index, Settled::Failed, run->pending, run->done, run->failed);
                return;
            }
            platform::Error error;
            if (!moveOutOfHiding(path, original, &error)) {
                VLOG_INFO(
                    QStringLiteral("Migration Info: record %1 of %2 cannot be moved back out of hiding: %3")
                        .arg(index)
                        .arg(file->path, error.toString()));
                settle(*file, index, Settled::Failed, run->pending, run->done, run->failed);
                return;
            }
            itemPath = original;
            file->records[index].setPath(original);
            file->pathChanged = true;
        }
    }
    if (vault->hasItemWithOriginPath(itemPath)) {
        VLOG_INFO(QStringLiteral("Item %1 already exist.")
                      .arg(QStringLiteral("(record %1 of %2)").arg(index).arg(file->path)));
        settleNow(Settled::Done);
        return;
    }
    shell::MigrationTarget::ItemPtr item;
    platform::runOnMainQueueSync(this, [&] { item = vault->addItem(itemPath, size, isFolder); });
    if (!item) {
        // The file stays where it is now, recorded (with its new place) for a later import.
        VLOG_INFO(QStringLiteral("Migration Info: record %1 of %2 could not be added to its vault")
                      .arg(index)
                      .arg(file->path));
        settleNow(Settled::Failed);
        return;
    }
    if (!hidden) {
        settleNow(Settled::Done);
        return;
    }
    std::lock_guard lock(run->mutex);
    file->hideList.append(item);
    file->hideRecords.append(index);
}

void VQMigrationAssistant::batchCompleted(const std::shared_ptr<Run> &run,
                                          const std::shared_ptr<DataFileRun> &file)
{
    QList<shell::MigrationTarget::ItemPtr> items;
    QList<qsizetype> indexes;
    {
        std::lock_guard lock(run->mutex);
        items = file->hideList;
        indexes = file->hideRecords;
    }
    // The item's origin is written outside the lock: it announces the change on the main thread.
    std::vector<Settled> outcomes;
    outcomes.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const bool hiddenNow = items.at(i)->isHidden();
        if (hiddenNow)
            items.at(i)->setOriginPath(file->records.at(indexes.at(i)).originalPath());
        outcomes.push_back(hiddenNow ? Settled::Done : Settled::Failed);
    }
    bool finish = false;
    bool show = false;
    quint64 done = 0;
    bool failed = false;
    {
        std::lock_guard lock(run->mutex);
        for (qsizetype i = 0; i < items.size(); ++i)
            settle(*file, indexes.at(i), outcomes[size_t(i)], run->pending, run->done, run->failed);
        finish = takeFinishedFile(*file);
        if (run->threadFinished && run->pending == 0 && !run->finalResultsShown) {
            run->finalResultsShown = true;
            show = true;
            done = run->done;
            failed = run->failed > 0;
        }
    }
    if (finish)
        finishDataFile(run, file);
    if (show)
        showResultsLater(run, done, failed);
}

bool VQMigrationAssistant::takeFinishedFile(DataFileRun &file)
{
    if (file.finished || !file.recordsTaken || file.pending > 0)
        return false;
    file.finished = true;
    return true;
}

void VQMigrationAssistant::finishDataFile(const std::shared_ptr<Run> &run,
                                          const std::shared_ptr<DataFileRun> &file)
{
    // Only the one caller that took the finished file gets here; nothing else touches it any more.
    if (file->done == quint64(file->records.size())) {
        if (!QFile::remove(file->path))
            VLOG_INFO(QStringLiteral("Migration Info: data file %1 could not be deleted").arg(file->path));
        return;
    }
    if (file->done == 0 && !file->pathChanged)
        return; // nothing settled as imported: the file stays as it was
    QList<File> kept;
    for (qsizetype i = 0; i < file->records.size(); ++i) {
        if (file->settled[size_t(i)] != Settled::Done)
            kept.append(file->records.at(i));
    }
    run->data.saveFilesArrayToDisk(kept, file->path);
}

void VQMigrationAssistant::showResultsLater(const std::shared_ptr<Run> &run, quint64 count, bool failed)
{
    // Through the application object: the assistant may be gone by the time a completion gets here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run, count, failed] {
            if (VQMigrationAssistant *assistant = run->assistant)
                assistant->showResultsAlertWithMigratedCount(count, failed);
        },
        Qt::QueuedConnection);
}
