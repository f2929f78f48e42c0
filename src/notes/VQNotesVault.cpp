/*
 * Opens, loads and edits the encrypted notes database kept in a vault folder. Opening goes through
 * a held folder descriptor: the database file is created or made private with openat and fchmod,
 * the engine opens it by a held-folder name, and the resulting store waits in OpenedDatabase until
 * loadOpenedDatabase takes it. Loading makes a root context, fetches the notes without a group and
 * then the groups with their members, and appends them to mutex-guarded lists with indexed change
 * announcements. Edits run on the context's queue with performAndWait, are saved by commit(), and
 * only then reach the in-memory lists; unload empties the lists and detaches the store.
 */
#include "notes/VQNotesVault.h"

#include "notes/VQNotesModel.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "vault/VQVaultReflectorDelegate.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace VQNotesModel;

const QString VQNotesVault::kIndexFileName = QStringLiteral("litera");

namespace {

// The database and the side files the engine makes beside it (they take the database's permissions).
const QStringList kSideFileSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                       QStringLiteral("-shm")};

// Makes the database file private before the engine opens it, in the vault folder held open as
// `folder`: a missing one is made empty with mode 0600 (never through a link), an existing one (and
// its side files) loses group and other rights. True when the file was made here.
bool preparePrivateDatabaseFile(int folder, const QString &path)
{
    const QByteArray file = QFile::encodeName(VQNotesVault::kIndexFileName);
    // O_CREAT with O_EXCL and O_NOFOLLOW only creates a new file; an existing name, a symbolic
    // link included, makes the call fail instead of opening it.
    const int fd =
        ::openat(folder, file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST)
        return false; // the engine reports why it cannot open the file
    // The list holds the database name and the three side-file names built from it, and each is
    // checked on its own.
    QList<QByteArray> names = {file};
    for (const QString &suffix : kSideFileSuffixes)
        names.append(file + QFile::encodeName(suffix));
    for (const QByteArray &name : std::as_const(names)) {
        struct stat st = {};
        // Entries that are missing, are not regular files, or already have no group or other bits
        // (mode & 077 == 0) are skipped.
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            (st.st_mode & 077) == 0)
            continue;
        // A regular file (checked without following a link): opened as one, never through a link.
        const int entry = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // Only the owner bits are kept; for example a file with mode 0644 becomes 0600.
        if (entry < 0 || ::fchmod(entry, st.st_mode & 0700) != 0)
            VLOG_WARN(QStringLiteral("Notes Warning: cant make %1 private (errno %2)")
                          .arg(platform::paths::join(platform::paths::parent(path), QFile::decodeName(name)))
                          .arg(errno));
        if (entry >= 0)
            ::close(entry);
    }
    // An existing file gives false, so only a file made by this call counts as made and can be
    // removed when opening fails.
    return false;
}

} // namespace

VQNotesVault::VQNotesVault(const QString &vaultFolderPath, QObject *parent)
    : VQNotesVault(nullptr, vaultFolderPath, parent)
{}

VQNotesVault::VQNotesVault(std::shared_ptr<const platform::ContainedFolder> vaultFolder,
                           const QString &vaultFolderPath, QObject *parent)
    : platform::ObservableObject(parent)
    , m_indexURL(platform::paths::join(vaultFolderPath, kIndexFileName))
    , m_givenFolder(std::move(vaultFolder))
{}

VQNotesVault::~VQNotesVault() = default;

std::shared_ptr<store::Context> VQNotesVault::context() const
{
    std::lock_guard lock(m_mutex);
    return m_context;
}

QList<std::shared_ptr<VQNote>> VQNotesVault::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

QList<std::shared_ptr<VQNoteCategory>> VQNotesVault::categories() const
{
    std::lock_guard lock(m_mutex);
    return m_categories;
}

// Dropped unloaded it only closes the database. A file its opening made stays (an empty database
// keyed with the passphrase it was opened with): another opening by this program may use that file
// already, the next unlock's when a lock dropped this one.
class VQNotesVault::OpenedDatabase
{
public:
    explicit OpenedDatabase(std::shared_ptr<EncryptedStore> store)
        : m_store(std::move(store))
    {}
    // Hands the store over once; a second call returns null, which loadOpenedDatabase treats as a
    // failed load.
    std::shared_ptr<EncryptedStore> take() { return std::exchange(m_store, nullptr); }

private:
    std::shared_ptr<EncryptedStore> m_store;
};

std::shared_ptr<VQNotesVault::OpenedDatabase> VQNotesVault::openDatabase(const Place &place,
                                                                         const QString &passphrase)
{
    // Without a model nothing is opened or created.
    std::shared_ptr<const store::Model> model = VQNotesModel::model();
    if (!model)
        return nullptr;
    platform::Error folderError;
    const std::shared_ptr<const platform::ContainedFolder> folder =
        place.folder ? place.folder
                     : platform::ContainedFolder::open(platform::paths::parent(place.indexURL), &folderError);
    if (!folder) {
        VLOG_ERROR(QStringLiteral("Notes Error: cant open the vault folder: %1").arg(folderError.toString()));
        return nullptr;
    }
    // Done before the engine opens the database, so a file made here already has mode 0600 when
    // the engine reaches it.
    const bool madeFile = preparePrivateDatabaseFile(folder->fd(), place.indexURL);
    // The engine reaches the database through the held folder ("." keeps the last component a plain
    // name, so that it resolves no link and makes the journal in that very folder), held for as
    // long as the connection lives.
    const QString enginePath = platform::heldFolderFileName(folder->fd(), kIndexFileName);
    // The store logs why it cannot open the database.
    std::shared_ptr<EncryptedStore> notesStore =
        EncryptedStore::makeStoreWithDatabaseURL(enginePath, model, passphrase);
    if (!notesStore) {
        // Only a file made by this call is removed; a database that existed before stays when
        // opening fails, for example on a wrong passphrase.
        if (madeFile)
            ::unlinkat(folder->fd(), QFile::encodeName(kIndexFileName).constData(), 0);
        return nullptr;
    }
    notesStore->holdWhileOpen(folder);
    return std::make_shared<OpenedDatabase>(std::move(notesStore));
}

bool VQNotesVault::loadWithPassword(const QString &passphrase)
{
    // A vault that is already loaded returns true without using the passphrase.
    if (isLoaded())
        return true;
    return loadOpenedDatabase(openDatabase(place(), passphrase));
}

bool VQNotesVault::loadOpenedDatabase(std::shared_ptr<OpenedDatabase> database)
{
    if (isLoaded())
        return true;
    // take() empties the OpenedDatabase, so one opened database can be loaded only once.
    std::shared_ptr<EncryptedStore> notesStore = database ? database->take() : nullptr;
    if (!notesStore)
        return false;
    const std::shared_ptr<store::Context> context =
        store::Context::makeRoot(std::move(notesStore), QStringLiteral("Notes vault"));
    {
        std::lock_guard lock(m_mutex);
        // Published before loading, so context() already returns it while the lists are filled
        // below.
        m_context = context;
    }

    QList<VQNote::Ptr> notes;
    context->performAndWait([&] {
        platform::Error error;
        const auto stored = context->fetch(store::FetchRequest(kNoteEntity), &error);
        if (!stored) {
            VLOG_WARN(QStringLiteral("Warning: load notes from db failed = %1").arg(error.toString()));
            return;
        }
        for (store::ManagedObject *object : *stored) {
            // A note with a stored group is built again by categoryWithCategoryManagedObject
            // below; loading it here too would list it twice.
            if (object->object(NoteKey::kCategory))
                continue; // loaded with its group
            if (VQNote::Ptr note = VQNote::noteWithManagedObject(object))
                notes.append(note);
        }
    });
    // Appended one at a time, so each note gets its own insertion announcement.
    for (const VQNote::Ptr &note : std::as_const(notes))
        appendItems({note});

    QList<VQNoteCategory::Ptr> groups;
    context->performAndWait([&] {
        platform::Error error;
        const auto stored = context->fetch(store::FetchRequest(kCategoryEntity), &error);
        if (!stored) {
            VLOG_WARN(QStringLiteral("Warning: load categories from db failed. %1").arg(error.toString()));
            return;
        }
        for (store::ManagedObject *object : *stored) {
            if (VQNoteCategory::Ptr group = VQNoteCategory::categoryWithCategoryManagedObject(object))
                groups.append(group);
        }
    });
    for (const VQNoteCategory::Ptr &group : std::as_const(groups)) {
        appendCategory(group);
        // Grouped notes follow the ungrouped ones: 2 ungrouped notes and one group of 3 give
        // indexes 0 to 1, then 2 to 4.
        appendItems(group->items());
    }
    return true;
}

void VQNotesVault::appendItems(const QList<VQNote::Ptr> &notes)
{
    if (notes.isEmpty())
        return;
    qsizetype first;
    {
        std::lock_guard lock(m_mutex);
        first = m_items.size();
    }
    Indexes indexes;
    // Example: with 4 notes listed and 2 appended, the announced indexes are 4 and 5.
    for (qsizetype i = 0; i < notes.size(); ++i)
        indexes.append(first + i);
    willChange(ChangeKind::Insertion, indexes, "items");
    {
        std::lock_guard lock(m_mutex);
        m_items.append(notes);
    }
    didChange(ChangeKind::Insertion, indexes, "items");
}

void VQNotesVault::appendCategory(const VQNoteCategory::Ptr &category)
{
    qsizetype index;
    {
        std::lock_guard lock(m_mutex);
        index = m_categories.size();
    }
    willChange(ChangeKind::Insertion, index, "categories");
    {
        std::lock_guard lock(m_mutex);
        m_categories.append(category);
    }
    didChange(ChangeKind::Insertion, index, "categories");
}

bool VQNotesVault::setNewPassword(const QString &passphrase, bool *flushed)
{
    // Reset first, so every early return leaves the caller with false.
    if (flushed)
        *flushed = false;
    const std::shared_ptr<store::Context> context = this->context();
    if (!context) {
        VLOG_WARN(QStringLiteral("Notes Warning: the notes database is not open; it cannot be re-keyed"));
        return false;
    }
    bool changed = false;
    platform::Error error;
    // On the context's queue, so that the writes handed over before are made under the old key.
    context->performAndWait([&] {
        // context->store() is null once unload has detached it; that case reports an app error
        // instead of re-keying.
        if (std::shared_ptr<EncryptedStore> notesStore = context->store())
            changed = notesStore->changePassphrase(passphrase, &error, flushed);
        else
            error = platform::Error::app(-1, QStringLiteral("the notes database is closed"));
    });
    if (!changed)
        VLOG_ERROR(
            QStringLiteral("Notes Error: the notes database keeps its old key: %1").arg(error.toString()));
    return changed;
}

std::optional<crypto::SecureBytes> VQNotesVault::rawKey() const
{
    const std::shared_ptr<store::Context> context = this->context();
    if (!context)
        return std::nullopt;
    std::optional<crypto::SecureBytes> key;
    // On the context's queue, after the writes handed over before.
    context->performAndWait([&] {
        if (std::shared_ptr<EncryptedStore> notesStore = context->store())
            key = notesStore->rawKey();
    });
    return key;
}

void VQNotesVault::unload()
{
    std::shared_ptr<store::Context> context;
    // Both keys are announced around the clearing, and closed in reverse order.
    willChangeValueForKey("items");
    willChangeValueForKey("categories");
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the lock, so context() returns null from here on and the edit methods
        // refuse to run.
        context = std::move(m_context);
        m_context.reset();
        m_items.clear();
        m_categories.clear();
    }
    didChangeValueForKey("categories");
    didChangeValueForKey("items");
    if (!context)
        return;
    // Notes that are still held elsewhere keep the context, but not the database: once the blocks
    // handed over before have run, the store is let go and closes.
    context->performAndWait([&] { context->detachStore(); });
}

VQNote::Ptr VQNotesVault::noteWithObjectID(const QString &uri) const
{
    const std::shared_ptr<store::Context> context = this->context();
    if (!context)
        return nullptr;
    // An unknown URI gives a null id and so no note.
    const store::ObjectId id = context->objectIdForUri(uri);
    if (id.isNull())
        return nullptr;
    // Only listed notes are searched.
    for (const VQNote::Ptr &note : items()) {
        if (note->objectID() == id)
            return note;
    }
    return nullptr;
}

VQNote::Ptr VQNotesVault::addNoteWithTitle(const QString &title, const VQNoteCategory::Ptr &category)
{
    const std::shared_ptr<store::Context> context = this->context();
    if (!context) {
        VLOG_WARN(QStringLiteral("Notes Warning: no note can be added while the notes vault is not loaded"));
        return nullptr;
    }
    VQNote::Ptr note;
    // Runs on the queue, as insertWithTitle requires, with the caller waiting for the new note.
    context->performAndWait([&] { note = VQNote::insertWithTitle(title, context); });
    if (!note)
        return nullptr;
    // The group is set before the commit, so its queued link write runs ahead of the save block
    // and is saved with the new note.
    if (category)
        category->addNote(note);
    commit();
    // Listed after the commit, even when the save failed, since commit() only logs a failure.
    appendItems({note});
    return note;
}

void VQNotesVault::removeNotes(const QList<VQNote::Ptr> &notes)
{
    const std::shared_ptr<store::Context> context = this->context();
    if (!context) {
        VLOG_WARN(
            QStringLiteral("Notes Warning: no note can be removed while the notes vault is not loaded"));
        return;
    }
    // Indexes are taken from a snapshot of the list before deleting; a note passed twice is
    // counted once.
    const QList<VQNote::Ptr> listed = items();
    Indexes indexes;
    context->performAndWait([&] {
        for (const VQNote::Ptr &note : notes) {
            // Notes of another context are skipped, for example ones still held from before an
            // unload.
            if (!note || note->context() != context)
                continue;
            context->deleteObject(note->managedObject());
            const qsizetype index = listed.indexOf(note);
            if (index >= 0 && !indexes.contains(index))
                indexes.append(index);
        }
    });
    commit();
    for (const VQNote::Ptr &note : notes) {
        if (!note)
            continue;
        // Group membership is cleared only after the commit; each removal from a group announces
        // that group's own item removal.
        if (const VQNoteCategory::Ptr group = note->category())
            group->removeNote(note);
    }
    if (indexes.isEmpty())
        return;
    // Sorted ascending, then removed from the highest index down so earlier removals shift no
    // later one; indexes 1 and 3 remove 3, then 1.
    std::sort(indexes.begin(), indexes.end());
    willChange(ChangeKind::Removal, indexes, "items");
    {
        std::lock_guard lock(m_mutex);
        for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
            m_items.removeAt(*it);
    }
    didChange(ChangeKind::Removal, indexes, "items");
}

VQNoteCategory::Ptr VQNotesVault::addCategoryWithTitle(const QString &title)
{
    const std::shared_ptr<store::Context> context = this->context();
    if (!context) {
        VLOG_WARN(QStringLiteral("Notes Warning: no group can be added while the notes vault is not loaded"));
        return nullptr;
    }
    VQNoteCategory::Ptr group;
    // Insertion runs on the queue while the caller waits, as insertNewCategoryWithTitle requires.
    context->performAndWait([&] { group = VQNoteCategory::insertNewCategoryWithTitle(title, context); });
    if (!group)
        return nullptr;
    commit();
    appendCategory(group);
    // The reflector, when set, is told only after the group is committed and listed.
    if (m_reflector)
        m_reflector->didAddCategory(this, group.get());
    return group;
}

void VQNotesVault::removeCategory(const VQNoteCategory::Ptr &category)
{
    const std::shared_ptr<store::Context> context = this->context();
    if (!context || !category) {
        if (!context)
            VLOG_WARN(
                QStringLiteral("Notes Warning: no group can be removed while the notes vault is not loaded"));
        return;
    }
    // A group of another context is not deleted from this store, but the commit still runs and the
    // group still leaves the list when it is listed.
    if (category->context() == context)
        context->performAndWait([&] { context->deleteObject(category->managedObject()); });
    commit();
    qsizetype index;
    {
        std::lock_guard lock(m_mutex);
        index = m_categories.indexOf(category);
    }
    // A group that is not listed is neither announced nor reported to the reflector.
    if (index < 0)
        return;
    willChange(ChangeKind::Removal, index, "categories");
    {
        std::lock_guard lock(m_mutex);
        m_categories.removeAt(index);
    }
    didChange(ChangeKind::Removal, index, "categories");
    if (m_reflector)
        m_reflector->didRemoveCategory(this, category.get());
}

void VQNotesVault::moveNote(const VQNote::Ptr &note, const VQNoteCategory::Ptr &category)
{
    if (!note)
        return;
    // Moving a note into its own group removes and re-adds it, so it ends last in that group's
    // list; a null group leaves the note without one.
    if (const VQNoteCategory::Ptr current = note->category())
        current->removeNote(note);
    if (category)
        category->addNote(note);
    commit();
}

bool VQNotesVault::commit()
{
    const std::shared_ptr<store::Context> context = this->context();
    if (!context)
        return false;
    // A vault folder no longer at its path is told by the check; the save still goes only into the
    // held folder, where the notes belong.
    if (m_placeCheck)
        m_placeCheck();
    bool saved = false;
    platform::Error error;
    // Runs after the blocks handed over before with perform, so the queued title, body and link
    // writes are in this save.
    context->performAndWait([&] { saved = context->save(&error); });
    if (!saved)
        VLOG_WARN(QStringLiteral("Warning db save failed: %1").arg(error.toString()));
    return saved;
}
