#pragma once

// The secure notes of the primary vault: the keyed notes database "litera" inside the vault folder,
// opened with the notes passphrase, with every note and note group loaded into two observable lists
// ("items" and "categories", announced as indexed insertions and removals on the calling thread).
// Adds and removes notes and groups, refiles notes, saves, re-keys and unloads.
//
// The passphrase is passed on to the store as it is given and is not kept here.
//
// The database and its journal are reached only through the vault folder held open (the primary
// vault's folder judged at its opening, or the folder opened once at the load), as
// "/proc/self/fd/<n>/./litera": a folder above it swapped for a link later never receives them.
//
// Thread-safety: driven from the main thread. Every access to stored objects runs on the private
// queue of one object context, for which the caller waits; the notes' own writes go to the same
// queue without waiting. indexURL() and context() may be read from any thread.

#include "crypto/SecureBytes.h"
#include "notes/VQNote.h"
#include "notes/VQNoteCategory.h"
#include "platform/ObservableObject.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VQVaultReflectorDelegate;
namespace platform {
class ContainedFolder;
}
namespace store {
class Context;
}

class VQNotesVault : public platform::ObservableObject
{
    Q_OBJECT

public:
    // The name of the notes database inside the vault folder.
    static const QString kIndexFileName; // "litera"

    // An unloaded notes vault for the vault folder; nothing is opened or read yet. Without
    // `vaultFolder` the folder is opened by its path at the load, and held while loaded.
    explicit VQNotesVault(const QString &vaultFolderPath, QObject *parent = nullptr);
    VQNotesVault(std::shared_ptr<const platform::ContainedFolder> vaultFolder, const QString &vaultFolderPath,
                 QObject *parent = nullptr);
    ~VQNotesVault() override;

    // The notes database: "litera" inside the vault folder.
    QString indexURL() const { return m_indexURL; }
    // The object context over the open database; null while the vault is not loaded.
    std::shared_ptr<store::Context> context() const;
    bool isLoaded() const { return context() != nullptr; }

    // Opens the database with the passphrase and loads every note and group; a new database is made
    // private to the user (0600, its side files too), an existing one is tightened. True when the vault is
    // loaded (at once, and without reading anything, when it already was); false when the database
    // cannot be opened, and then nothing is loaded. A failed read of the notes or of the groups is
    // logged and the vault is loaded with what could be read.
    bool loadWithPassword(const QString &passphrase);

    // The database opened with a passphrase and not loaded yet. Dropped unloaded, it closes the
    // database; a file its opening made stays (another opening may use it already).
    class OpenedDatabase;
    // Where the database lies, for an opening on another thread: a value that does not need the
    // notes vault to live on.
    struct Place
    {
        std::shared_ptr<const platform::ContainedFolder> folder; // none: opened by the path's parent
        QString indexURL;
    };
    Place place() const { return {m_givenFolder, m_indexURL}; }
    // The slow half of loadWithPassword (the key's derivation), which any thread may run: the database
    // at `place` opened with the passphrase, or null when it cannot be opened (the store logs why).
    static std::shared_ptr<OpenedDatabase> openDatabase(const Place &place, const QString &passphrase);
    // The other half, on the main thread: loads every note and group of a database opened for this
    // vault's place. True when loaded (at once when it already was: the opened database is dropped);
    // false for none.
    bool loadOpenedDatabase(std::shared_ptr<OpenedDatabase> database);
    // Re-keys the open database with the passphrase: the store's verified result; false when the
    // vault is not loaded. The vault stays loaded either way. `flushed` tells whether the re-key's
    // commit was flushed to the disk.
    bool setNewPassword(const QString &passphrase, bool *flushed = nullptr);
    // The database's key as it is now, in the engine's raw form: what opens this database (given to
    // loadWithPassword as a passphrase) and nothing else, never the passphrase itself. None when the
    // vault is not loaded or the key cannot be made (logged).
    std::optional<crypto::SecureBytes> rawKey() const;
    // Drops the lists and the context and closes the database. Writes handed over before still run
    // first; nothing else is saved or deleted.
    void unload();

    // Every note: after loading those without group first, then each group's notes, group after
    // group; new notes are appended.
    QList<std::shared_ptr<VQNote>> items() const;
    // Every group, in load order; new groups are appended.
    QList<std::shared_ptr<VQNoteCategory>> categories() const;

    // The notes vault is never the primary file vault and has no visible items.
    bool isDefault() const { return false; }
    bool unhiddenItems() const { return false; }

    // Told when a group is added or removed, on the calling thread after the list changed. Not
    // owned: the reflector unregisters itself before it goes.
    VQVaultReflectorDelegate *reflector() const { return m_reflector; }
    void setReflector(VQVaultReflectorDelegate *reflector) { m_reflector = reflector; }

    // The first note in `items` whose stored note has this object-id text (ObjectId::toString), or
    // null.
    std::shared_ptr<VQNote> noteWithObjectID(const QString &uri) const;

    // A new note, filed in the group when one is given, saved and appended to `items`; null (logged)
    // when the vault is not loaded or the note cannot be made.
    std::shared_ptr<VQNote> addNoteWithTitle(const QString &title,
                                             const std::shared_ptr<VQNoteCategory> &category = nullptr);
    // Deletes the stored notes, saves, takes the notes out of their groups and out of `items`.
    void removeNotes(const QList<std::shared_ptr<VQNote>> &notes);
    // A new group, saved and appended to `categories`; the reflector is told. Null (logged) when the
    // vault is not loaded or the group cannot be made.
    std::shared_ptr<VQNoteCategory> addCategoryWithTitle(const QString &title);
    // Deletes the stored group and saves; its notes stay in `items`, without a stored group (their
    // link to the group object lasts while that object lives). When the group is listed it leaves
    // `categories` and the reflector is told.
    void removeCategory(const std::shared_ptr<VQNoteCategory> &category);
    // Refiles the note (none: without group) and saves; `items` does not change.
    void moveNote(const std::shared_ptr<VQNote> &note, const std::shared_ptr<VQNoteCategory> &category);
    // Saves the context after every block handed over before; a failure is logged, and the changes
    // stay in the context for the next successful save.
    bool commit();
    // Asked before every save: whether the vault folder still lies at its path (the asker tells the
    // user when not). The save goes through the held folder either way, never anywhere else.
    void setPlaceCheck(std::function<bool()> check) { m_placeCheck = std::move(check); }

private:
    void appendItems(const QList<std::shared_ptr<VQNote>> &notes);
    void appendCategory(const std::shared_ptr<VQNoteCategory> &category);

    const QString m_indexURL;
    std::shared_ptr<const platform::ContainedFolder> m_givenFolder; // the vault folder handed over
    std::function<bool()> m_placeCheck;
    VQVaultReflectorDelegate *m_reflector = nullptr;

    mutable std::mutex m_mutex;
    std::shared_ptr<store::Context> m_context;
    QList<std::shared_ptr<VQNote>> m_items;
    QList<std::shared_ptr<VQNoteCategory>> m_categories;
};
