// The import run of VQMigrationAssistant: its thread over both data files, the hide completions,
// and the end of each data file (deleted when every record was imported, otherwise rewritten with
// the records that were not). Each file that leaves a hiding folder is hidden again before the next
// one leaves its own; a run that a kill or a power cut ended is taken up again, whole, at the next
// start (a resume), when its data file is still the one it left (ImportMark).

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "shared/TKFileSizer.h"
#include "shell/migration/BaseVelmoLogic.h"
#include "shell/migration/ImportMark.h"
#include "shell/migration/MigrationRunState.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// An absolute path with no empty, "." or ".." component, each of whose characters a file name holds
// as it is: no NUL (the system would end the name there), nothing that its encoding would replace.
bool isPlainAbsolutePath(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) && platform::paths::isContainedRelativePath(path.mid(1)) &&
           !path.contains(QChar(u'\0')) && QFile::decodeName(QFile::encodeName(path)) == path;
}

// Moves the hidden `path` back to `original`. The record comes from a file any program could have
// written: the path must be absolute with no empty, "." or ".." component, so that what moves lies
// inside a hiding folder, and both folders are reached with no link followed, so that a folder
// swapped for a link (before or during the move) never leads elsewhere. Never replaces anything.
bool moveOutOfHiding(const QString &path, const QString &original, platform::Error *error)
{
    using namespace platform;
    for (const QString &candidate : {path, original}) {
        if (!isPlainAbsolutePath(candidate)) {
            *error = Error::fromErrno(EINVAL, FileAccess::Write, candidate);
            return false;
        }
    }
    const std::shared_ptr<const ContainedFolder> from = openFolderWithoutLinks(paths::parent(path), error);
    if (!from)
        return false;
    const std::shared_ptr<const ContainedFolder> to = openFolderWithoutLinks(paths::parent(original), error);
    // Both folders flushed: the data file then forgets the old place.
    return to &&
           moveEntryBetweenFolders(*from, QFile::encodeName(paths::lastComponent(path)), *to,
                                   QFile::encodeName(paths::lastComponent(original)), error) &&
           flushFoldersOfMove(*from, *to, error);
}

// What a second name of the file at `original` left in its hiding folder became of.
enum class SecondName { None, Removed, Failed };

// A power cut after the move out of hiding can leave the file under both names once the file system
// replays its log (one file, two links): the hidden `path` is then the very file at `original` (same
// device and inode), the move already made. That name is unlinked, never erased (the file is the
// user's, whole at `original`), once the origin's folder is flushed, and its folder flushed after.
// None when `path` is not the file at `original`; both folders are reached with no link followed.
SecondName removeSecondName(const QString &path, const QString &original, platform::Error *error)
{
    using namespace platform;
    const std::shared_ptr<const ContainedFolder> from = openFolderWithoutLinks(paths::parent(path));
    const std::shared_ptr<const ContainedFolder> to =
        from ? openFolderWithoutLinks(paths::parent(original)) : nullptr;
    if (!to)
        return SecondName::None; // the move reports what cannot be reached
    const QByteArray name = QFile::encodeName(paths::lastComponent(path));
    const std::optional<EntryStatus> here = statusBeneath(from->fd(), name);
    const std::optional<EntryStatus> there =
        statusBeneath(to->fd(), QFile::encodeName(paths::lastComponent(original)));
    if (!here || !there || !S_ISREG(here->mode) || here->identity() != there->identity())
        return SecondName::None;
    if (!to->flush(error))
        return SecondName::Failed;
    if (::unlinkat(from->fd(), name.constData(), 0) != 0 && errno != ENOENT) {
        *error = Error::fromErrno(errno, FileAccess::Write, path);
        return SecondName::Failed;
    }
    return from->flush(error) ? SecondName::Removed : SecondName::Failed;
}

// What a record asks for: where its file is now, the place where it becomes an item, and whether it
// is hidden again.
struct Plan
{
    QString from;
    QString place; // differs from `from` for a file that moves out of a hiding folder
    bool hidden = false;
};

// Only what the previous version or this import hid is hidden again: a file in a hiding folder of
// the previous version, or the file this import moved out of one (the record says where). A file
// that a record merely calls hidden becomes a visible item.
Plan planFor(const File &record)
{
    const QString path = record.path();
    if (record.state() != 1)
        return {path, path, false};
    const QString mark = record.movedOutOfHidingTo();
    const QString original = BaseVelmoLogic::constructOriginalFullFileName(path);
    if (original == path)
        return {path, path, !mark.isEmpty() && mark == path};
    // A run stopped after the move and before the record was written again: the file is at its place.
    if (mark == original && !platform::entryExistsAtPath(path) && platform::entryExistsAtPath(mark))
        return {mark, mark, true};
    return {path, original, true};
}

// Why a record cannot be imported whatever its file is; empty when it can. The origin an item keeps
// is the place the file is at (or is moved back to); an origin that could never be used again is
// refused all the same, as the record is not what the previous version wrote.
QString recordRefusal(const File &record)
{
    if (!isPlainAbsolutePath(record.path()))
        return QStringLiteral("its path is not absolute, or holds empty, \".\" or \"..\" components or "
                              "characters no file name holds");
    if (record.originalPath().isEmpty())
        return QStringLiteral("its original path is missing, empty or not text");
    if (!isPlainAbsolutePath(record.originalPath()))
        return QStringLiteral("its original path is not absolute, or holds empty, \".\" or \"..\" components "
                              "or characters no file name holds");
    return {};
}

// Imported as the import counts it: the item from its place in the state the record asks for, and
// nothing of it left in a hiding folder.
bool isImportedAlready(const File &record, const shell::MigrationTarget::ListedStates &listed)
{
    if (!recordRefusal(record).isEmpty())
        return false;
    const Plan plan = planFor(record);
    if (plan.from != plan.place && platform::entryExistsAtPath(plan.from))
        return false;
    const std::optional<bool> hidden = listed(plan.place);
    return hidden && *hidden == plan.hidden;
}

} // namespace

// Settles one taken record with the lock held.
static void settle(VQMigrationAssistant::Run &run, VQMigrationAssistant::DataFileRun &file, qsizetype index,
                   Settled how)
{
    file.settled[size_t(index)] = how;
    --file.pending;
    --run.pending;
    if (how == Settled::Failed) {
        ++file.failed;
        ++run.failed;
        return;
    }
    ++file.done;
    ++run.done;
    if (how == Settled::Gone)
        ++run.gone;
}

// Records of a data file told one line each; the others are told in one line when the file is over.
static constexpr quint64 kRecordsLoggedEach = 40;

// Lists one taken record as not imported, with the lock held; `reason` goes to the log (no path of
// the user's; past the first few dozen of a file, counted for one summary line) and to the run's list.
static void listNotImported(VQMigrationAssistant::Run &run, VQMigrationAssistant::DataFileRun &file,
                            qsizetype index, const QString &reason)
{
    if (++file.notImported <= kRecordsLoggedEach)
        VLOG_INFO(QStringLiteral("Migration Info: record %1 of %2 is not imported: %3")
                      .arg(index)
                      .arg(file.path, reason));
    run.notImported.append({file.records.at(index).path(), reason});
}

// Settles one taken record as not imported, with the lock held; `reason` goes to the log (no path of
// the user's) and to the run's list.
static void refuse(VQMigrationAssistant::Run &run, VQMigrationAssistant::DataFileRun &file, qsizetype index,
                   const QString &reason)
{
    listNotImported(run, file, index, reason);
    settle(run, file, index, Settled::Failed);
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
        done = run->imported();
        if (run->pending == 0) {
            run->finalResultsShown = true;
            show = true;
            failed = run->failed > 0 || run->cancelled;
        } else if (run->cancelled && !run->resuming) {
            // Hides still run: the results now, and again once they have ended.
            show = true;
            failed = true;
        }
    }
    if (show)
        showResultsLater(run, done, failed);
}

bool VQMigrationAssistant::passesPasswordCheck(const std::shared_ptr<Run> &run, const QString &identifier)
{
    bool passed = false;
    platform::runOnMainQueueSync(QCoreApplication::instance(), [&] {
        // Looked at again here, on the thread that takes the lock: a lock (or Cancel) that came after
        // the run's last look shows no sheet.
        VQMigrationAssistant *assistant = run->assistant;
        if (assistant && !run->cancelled)
            passed = assistant->checkPasswordForApp(identifier);
    });
    return passed && !run->cancelled;
}

bool VQMigrationAssistant::markMovesOutOfHiding(const std::shared_ptr<Run> &run, DataFileRun &file)
{
    bool marked = false;
    // Copies of one record (one the file names several times) stay one record once marked.
    QHash<const void *, File> markedCopies;
    for (File &record : file.records) {
        if (run->cancelled)
            return false; // nothing moves once cancelled
        if (const auto copy = markedCopies.constFind(record.identity()); copy != markedCopies.cend()) {
            record = *copy;
            continue;
        }
        const Plan plan = planFor(record);
        if (plan.place != plan.from && record.movedOutOfHidingTo() != plan.place) {
            const void *identity = record.identity();
            record.setMovedOutOfHidingTo(plan.place);
            markedCopies.insert(identity, record);
            marked = true;
        }
    }
    markedCopies.clear();
    if (!marked)
        return true;
    file.pathChanged = true;
    shell::DataFileStamp written;
    if (!run->data.saveFilesArrayToDisk(
            file.records, file.path, [run] { return run->cancelled.load(); }, &written))
        return false;
    file.written = written;
    return true;
}

void VQMigrationAssistant::importDataFile(const std::shared_ptr<Run> &run, const QString &name)
{
    const QString path = run->data.pathForDataFileForApp(name);
    if (!platform::entryExistsAtPath(path))
        return;
    const QString identifier = PreviousVersionData::identifierForApp(name);
    // A resume asks for no password: it was given when the import it takes up began.
    if (!run->resuming && run->data.isVelmo1PasswordEnabledForApp(identifier)) {
        VLOG_CONSOLE(QStringLiteral("Need to check password for %1").arg(name));
        if (!passesPasswordCheck(run, identifier)) {
            VLOG_INFO(QStringLiteral("Skipping migration for %1. Failed to pass password check.").arg(name));
            return;
        }
    }
    // Opened once: the stamp checked against the mark (and marked) and the records parsed are of the
    // very file read through that descriptor, whatever its path names meanwhile.
    const std::optional<shell::DataFileSnapshot> snapshot = run->data.readDataFile(path);
    if (!snapshot) {
        // Kept as it is; the results report errors.
        std::lock_guard lock(run->mutex);
        ++run->failed;
        return;
    }
    if (run->resuming) {
        // Only the data file an import of this program left, as it left it. Any other is for the
        // offer, with its questions.
        if (!snapshot->stamp) {
            VLOG_INFO(
                QStringLiteral("Migration Info: %1 changed while it was read; it is not taken up").arg(path));
            std::lock_guard lock(run->mutex);
            ++run->failed;
            return;
        }
        if (!run->mark.answers(name, snapshot->stamp)) {
            VLOG_INFO(QStringLiteral("Migration Info: %1 is not taken up: no import of this program left it "
                                     "as it is")
                          .arg(path));
            return;
        }
    }
    if (run->dataFileStep)
        run->dataFileStep(path, DataFileStep::Checked);
    std::optional<QList<File>> records = PreviousVersionData::recordsOfDataFile(
        snapshot->bytes, path, [run] { return run->cancelled.load(); });
    if (run->dataFileStep)
        run->dataFileStep(path, DataFileStep::Parsed);
    if (!records) {
        // Kept as it is; the results report errors.
        std::lock_guard lock(run->mutex);
        ++run->failed;
        return;
    }
    if (run->cancelled)
        return; // the file stays as it is
    // The stamp of what was read, when nothing wrote the file while it was read.
    const std::optional<shell::DataFileStamp> &read = snapshot->stamp;
    auto file = std::make_shared<DataFileRun>();
    file->product = name;
    file->path = path;
    file->records = std::move(*records);
    file->settled.assign(size_t(file->records.size()), Settled::No);
    file->movesMarked = markMovesOutOfHiding(run, *file) && markInProgress(run, *file, read);
    if (run->resuming) {
        // The files the import cut short left in plain view: told as such unless this run hides them.
        for (qsizetype index = 0; index < file->records.size(); ++index) {
            const File &record = file->records.at(index);
            const Plan plan = planFor(record);
            if (plan.hidden && plan.from == plan.place && plan.place == record.movedOutOfHidingTo() &&
                platform::entryExistsAtPath(plan.place))
                file->inPlainView.append(index);
        }
    }
    {
        std::lock_guard lock(run->mutex);
        run->records += quint64(file->records.size());
    }
    for (qsizetype index = 0; index < file->records.size(); ++index) {
        if (run->cancelled)
            break;
        {
            std::lock_guard lock(run->mutex);
            ++file->pending;
            ++run->pending;
            // Imported before the cut: its file hidden from the place it came back to.
            if (run->resuming && isImportedAlready(file->records.at(index), run->listed)) {
                settle(*run, *file, index, Settled::Done);
                continue;
            }
        }
        importRecord(run, file, index);
    }
    bool finish = false;
    {
        std::lock_guard lock(run->mutex);
        file->recordsTaken = true;
        finish = takeFinishedFile(*file);
    }
    if (finish)
        finishDataFile(run, file);
}

bool VQMigrationAssistant::markInProgress(const std::shared_ptr<Run> &run, DataFileRun &file,
                                          const std::optional<shell::DataFileStamp> &read)
{
    if (run->cancelled)
        return false;
    // The file as this run leaves it: the very file it wrote again with its marks, or the one it read.
    const std::optional<shell::DataFileStamp> stamp = file.pathChanged ? file.written : read;
    if (!stamp) {
        VLOG_WARN(QStringLiteral("Migration Warning: %1 changed while it was read; no file of it leaves "
                                 "hiding")
                      .arg(file.path));
        return false;
    }
    return run->mark.set(file.product, *stamp);
}

void VQMigrationAssistant::importRecord(const std::shared_ptr<Run> &run,
                                        const std::shared_ptr<DataFileRun> &file, qsizetype index)
{
    using Admission = shell::MigrationTarget::Admission;
    const auto settleNow = [&](Settled how) {
        std::lock_guard lock(run->mutex);
        settle(*run, *file, index, how);
    };
    const auto refuseNow = [&](const QString &reason) {
        std::lock_guard lock(run->mutex);
        refuse(*run, *file, index, reason);
    };
    const File record = file->records.at(index);
    Plan plan = planFor(record);
    if (plan.from.isEmpty() || !platform::entryExistsAtPath(plan.from)) {
        // Gone from a drive that is not plugged in: kept for a later import. Gone elsewhere: nothing
        // left, and nothing imported.
        if (liesOnRemovableVolume(plan.from)) {
            refuseNow(QStringLiteral("its file is not there (its drive may not be plugged in)"));
        } else {
            std::lock_guard lock(run->mutex);
            listNotImported(*run, *file, index, QStringLiteral("its file is not found"));
            settle(*run, *file, index, Settled::Gone);
        }
        return;
    }
    if (const QString refusal = recordRefusal(record); !refusal.isEmpty()) {
        refuseNow(refusal);
        return;
    }
    if (plan.place != plan.from) {
        if (!file->movesMarked) {
            refuseNow(QStringLiteral("the data file could not be written before the file moved"));
            return;
        }
        // The file already at its place under a second name: that name goes (under the lock a cancel
        // is taken with, as a move is), and the file is taken from its place.
        std::lock_guard lock(run->mutex);
        if (run->cancelled) {
            settle(*run, *file, index, Settled::Failed);
            return;
        }
        platform::Error error;
        switch (removeSecondName(plan.from, plan.place, &error)) {
        case SecondName::None:
            break;
        case SecondName::Failed:
            refuse(
                *run, *file, index,
                QStringLiteral("its second name in the hiding folder cannot go (%1)").arg(error.toString()));
            return;
        case SecondName::Removed:
            VLOG_INFO(
                QStringLiteral("Migration Info: record %1 of %2 was at its place already; its second name "
                               "in the hiding folder is gone")
                    .arg(index)
                    .arg(file->path));
            plan.from = plan.place;
            break;
        }
    }
    const bool moves = plan.place != plan.from;
    // Judged as a path dropped on the window, before anything moves: the file where it is now, then,
    // for a file that comes out of hiding, the place it comes back to (in the same vault).
    Admission admission = run->target->admit(plan.from, nullptr, run->cancelled);
    if (moves && admission.vault && !run->cancelled)
        admission = run->target->admit(plan.place, admission.vault, run->cancelled);
    if (run->cancelled) {
        settleNow(Settled::Failed); // not reached: kept for a later import
        return;
    }
    if (admission.existing) {
        // Already listed: imported only when its item is in the state the record asks for.
        if (moves) {
            refuseNow(QStringLiteral("an item already comes from the place it was hidden from"));
        } else if (admission.existing->isHidden() == plan.hidden) {
            VLOG_INFO(QStringLiteral("Item %1 already exist.")
                          .arg(QStringLiteral("(record %1 of %2)").arg(index).arg(file->path)));
            settleNow(Settled::Done);
        } else if (!plan.hidden) {
            refuseNow(QStringLiteral("a hidden item already comes from its place"));
        } else {
            // Listed, and still visible after a hide that failed: that hide is finished now.
            hideItemOfRecord(run, file, index, admission.existing);
        }
        return;
    }
    if (!admission.vault) {
        refuseNow(admission.refusal.isEmpty() ? QStringLiteral("no vault takes it") : admission.refusal);
        return;
    }
    const quint64 size = TKFileSizer::itemSizeAtPath(plan.from, [&run] { return run->cancelled.load(); });
    const bool isFolder = isFolderAtPath(plan.from);
    {
        // Under the lock a cancel (the application's lock among them) is taken with: once it is set,
        // no file leaves its hiding place, and this record stays for a later import.
        std::unique_lock lock(run->mutex);
        // The file before this one is hidden again (or its hide failed) before this one leaves
        // hiding: a cut in the middle leaves at most one file out of hiding and not hidden again.
        if (moves)
            run->hidesEnded.wait(lock, [&run] { return run->hidesRunning == 0 || run->cancelled; });
        if (run->cancelled) {
            settle(*run, *file, index, Settled::Failed);
            return;
        }
        if (moves) {
            platform::Error error;
            if (!moveOutOfHiding(plan.from, plan.place, &error)) {
                refuse(*run, *file, index,
                       QStringLiteral("it cannot be moved back out of hiding (%1)").arg(error.toString()));
                return;
            }
        }
        if (plan.from != record.path() || moves) {
            file->records[index].setPath(plan.place);
            file->pathChanged = true;
        }
    }
    shell::MigrationTarget::ItemPtr item;
    platform::runOnMainQueueSync(QCoreApplication::instance(), [&] {
        if (!run->cancelled)
            item = admission.vault->addItem(admission.path, size, isFolder);
    });
    if (!item) {
        // The file stays where it is now, recorded (with its new place) for a later import.
        if (run->cancelled)
            settleNow(Settled::Failed);
        else
            refuseNow(QStringLiteral("it could not be added to its vault"));
        return;
    }
    if (!plan.hidden) {
        std::lock_guard lock(run->mutex);
        settle(*run, *file, index, Settled::Done);
        if (record.state() == 1)
            ++run->visibleOutsideHiding;
        return;
    }
    hideItemOfRecord(run, file, index, item);
}

void VQMigrationAssistant::hideItemOfRecord(const std::shared_ptr<Run> &run,
                                            const std::shared_ptr<DataFileRun> &file, qsizetype index,
                                            const shell::MigrationTarget::ItemPtr &item)
{
    {
        std::lock_guard lock(run->mutex);
        ++run->hidesRunning;
    }
    run->target->hideItems({item}, [run, file, index, item] { hideEnded(run, file, index, item); });
}

void VQMigrationAssistant::hideEnded(const std::shared_ptr<Run> &run,
                                     const std::shared_ptr<DataFileRun> &file, qsizetype index,
                                     const shell::MigrationTarget::ItemPtr &item)
{
    // An item keeps the place its file came back to as its origin.
    const bool hidden = item->isHidden();
    bool finish = false;
    bool show = false;
    quint64 done = 0;
    bool failed = false;
    {
        std::lock_guard lock(run->mutex);
        if (hidden)
            settle(*run, *file, index, Settled::Done);
        else
            refuse(*run, *file, index, QStringLiteral("its hide did not leave it hidden"));
        --run->hidesRunning;
        finish = takeFinishedFile(*file);
        if (run->threadFinished && run->pending == 0 && !run->finalResultsShown) {
            run->finalResultsShown = true;
            show = true;
            done = run->imported();
            failed = run->failed > 0;
        }
    }
    run->hidesEnded.notify_all();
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
    if (!file->inPlainView.isEmpty()) {
        std::lock_guard lock(run->mutex);
        for (const qsizetype index : std::as_const(file->inPlainView)) {
            if (file->settled[size_t(index)] != Settled::Done)
                run->leftInPlainView.append(file->records.at(index).movedOutOfHidingTo());
        }
    }
    if (file->notImported > kRecordsLoggedEach)
        VLOG_INFO(
            QStringLiteral("Migration Info: %1 more records of %2 are not imported (told in the list of "
                           "the run, not here one by one)")
                .arg(file->notImported - kRecordsLoggedEach)
                .arg(file->path));
    // The run is over for this file, unless a quit stopped it before its end: the next start takes it
    // up then (the file stays as the mark has it).
    const auto ended = qScopeGuard([&run, &file] {
        if (!run->stopped)
            run->mark.clear(file->product);
    });
    if (file->done == quint64(file->records.size())) {
        // On the disk before the results tell the import as done.
        run->data.removeDataFile(file->path);
        return;
    }
    if (file->done == 0 && !file->pathChanged)
        return; // nothing settled as imported: the file stays as it was
    QList<File> kept;
    for (qsizetype i = 0; i < file->records.size(); ++i) {
        if (file->settled[size_t(i)] != Settled::Done && file->settled[size_t(i)] != Settled::Gone)
            kept.append(file->records.at(i));
    }
    // At quit the write stops at once: the file stays as it was (records done are found listed again
    // by a later import, files moved out of hiding by their marks).
    run->data.saveFilesArrayToDisk(kept, file->path, [run] { return run->stopped.load(); });
}

void VQMigrationAssistant::removeImportedDataFiles(const std::shared_ptr<Run> &run,
                                                   const shell::MigrationTarget::ListedStates &listed)
{
    for (const QString &name : {PreviousVersionData::kVelmoName, PreviousVersionData::kQuarnestName}) {
        const QString path = run->data.pathForDataFileForApp(name);
        if (run->cancelled)
            return;
        if (!platform::entryExistsAtPath(path)) {
            run->mark.clear(name); // nothing left to take up
            continue;
        }
        // Read once: what is checked against the mark and what is judged are one file.
        const std::optional<shell::DataFileSnapshot> snapshot = run->data.readDataFile(path);
        // An import of this program cut short (a kill, a power cut, a quit): taken up now, whole. Its
        // data file must be the one it left: any other is only offered, with the offer's questions.
        // The import checks the file it reads again, on its own descriptor.
        if (snapshot && snapshot->stamp && run->mark.answers(name, snapshot->stamp)) {
            std::lock_guard lock(run->mutex);
            run->resumeNeeded = true;
            continue;
        }
        if (run->mark.stamp(name)) {
            VLOG_INFO(
                QStringLiteral("Migration Info: %1 is not the data file an import of this program left; "
                               "it is not taken up")
                    .arg(path));
            run->mark.clear(name);
        }
        if (!snapshot)
            continue; // kept as it is, for the offer
        const std::optional<QList<File>> records = PreviousVersionData::recordsOfDataFile(
            snapshot->bytes, path, [run] { return run->cancelled.load(); });
        if (!records || records->isEmpty())
            continue;
        const bool imported = std::all_of(records->cbegin(), records->cend(), [&](const File &record) {
            return !run->cancelled && isImportedAlready(record, listed);
        });
        if (imported && !run->cancelled && run->data.removeDataFile(path))
            VLOG_INFO(
                QStringLiteral("Migration Info: data file %1 is deleted: every record of it was imported "
                               "already")
                    .arg(path));
    }
    {
        std::lock_guard lock(run->mutex);
        if (!run->resumeNeeded || run->cancelled)
            return;
    }
    VLOG_INFO(QStringLiteral("Migration Info: an import was cut short; it is taken up again"));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run] {
            if (VQMigrationAssistant *assistant = run->assistant; assistant && !run->cancelled)
                assistant->resumeCutShortImport();
        },
        Qt::QueuedConnection);
}

void VQMigrationAssistant::showResultsLater(const std::shared_ptr<Run> &run, quint64 count, bool failed)
{
    // Through the application object: the assistant may be gone by the time a completion gets here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run, count, failed] {
            quint64 leftVisible = 0;
            quint64 left = 0;
            quint64 gone = 0;
            QStringList inPlainView;
            {
                std::lock_guard lock(run->mutex);
                leftVisible = run->visibleOutsideHiding;
                left = run->records - run->done;
                gone = run->gone;
                inPlainView = run->leftInPlainView;
            }
            VQMigrationAssistant *assistant = run->assistant;
            if (assistant && run->resuming)
                assistant->showResumeResults({count, left, failed, leftVisible, inPlainView, gone});
            else if (assistant)
                assistant->showResultsAlertWithMigratedCount(count, failed, leftVisible);
        },
        Qt::QueuedConnection);
}
