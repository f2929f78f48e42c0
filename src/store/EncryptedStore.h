#pragma once

// The SQL store under the object contexts: every entity of a model in plain tables of one SQLCipher
// database (one table per root entity, plus `meta`, which holds the store's identifier, type and
// model description). Opened keyed with a passphrase for the secure notes, or unkeyed for a vault
// index, whose values are already encrypted one by one. The engine's default cipher settings are
// used; the store sets no cipher PRAGMA (it reads the key derivation's, for rawKey()).
//
// Thread-safety: one connection, used only under the store's own lock; every public operation
// takes it, so root contexts on different queues may share a store.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"
#include "platform/fs/HeldEntry.h"
#include "store/FetchRequest.h"
#include "store/Model.h"
#include "store/ObjectId.h"

#include <QHash>
#include <QSet>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// The stored values of one object by property position (Entity::propertyIndex): attribute values
// and to-one targets (as ObjectId), invalid for no value; and the number of saved updates since the
// row was read.
struct Row
{
    QList<QVariant> values;
    quint64 version = 1;
};

// One object in a save: its values by property position, and for an updated object the positions
// that changed (an invalid QVariant clears the value). An inserted object writes all its values.
struct ObjectChange
{
    ObjectId id;
    QList<QVariant> values;
    QList<int> changed;
};

struct SaveChanges
{
    QList<ObjectChange> inserted;
    QList<ObjectChange> updated;
    QList<ObjectId> deleted;
    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

// A to-one reference that a save wrote as no value because its target no longer exists (deleted
// through another context): the object and the relationship's property position.
struct ClearedReference
{
    ObjectId object;
    int index = -1;
};

} // namespace store

Q_DECLARE_TYPEINFO(store::Row, Q_RELOCATABLE_TYPE);

class EncryptedStore
{
public:
    // The secure-notes store: keyed with `passphrase`, which must not be empty. Logs and returns
    // null on failure.
    static std::shared_ptr<EncryptedStore> makeStoreWithDatabaseURL(const QString &path,
                                                                    std::shared_ptr<const store::Model> model,
                                                                    const QString &passphrase,
                                                                    platform::Error *error = nullptr);
    // The vault-index store: the same database format without a key. Such a file may come from
    // anywhere (a stranger's drive): before any other statement its schema must hold nothing but
    // plain tables of the model (and `meta`) and plain indexes on them (no trigger, view, virtual
    // table or expression), and every statement step runs on a budget of engine instructions.
    // `ReadOnly` opens an existing store without writing anything (no creation, no migration, no
    // journal); saves then fail.
    enum class Access { ReadWrite, ReadOnly };
    static std::shared_ptr<EncryptedStore> makeUnkeyedStore(const QString &path,
                                                            std::shared_ptr<const store::Model> model,
                                                            platform::Error *error = nullptr,
                                                            Access access = Access::ReadWrite);
    // How long a keyed store waits for a lock that another of the program's connections holds on it.
    static constexpr int kOwnFileBusyWaitMs = 5000;
    // Engine instructions one statement step of an unkeyed store may take before it is interrupted
    // (in units of kProgressInterval instructions).
    static constexpr int kProgressInterval = 1000;
    static constexpr qint64 kProgressBudget = 500000;

    // Whether statement texts are written to the log ("SQL DEBUG: ..."); only the first call in
    // the process counts. Texts never hold values: every value is a bound parameter.
    static void configureSqlDebug(bool enabled);

    ~EncryptedStore();
    EncryptedStore(const EncryptedStore &) = delete;
    EncryptedStore &operator=(const EncryptedStore &) = delete;

    static QString type() { return QStringLiteral("EncryptedStore"); }
    const QString &identifier() const { return m_identifier; }
    // The interned identifier that the store's object ids carry.
    const QString *identifierToken() const { return m_identifierToken; }
    const std::shared_ptr<const store::Model> &model() const { return m_model; }
    const QString &path() const { return m_path; }
    bool isKeyed() const { return !m_passphrase.isEmpty(); }
    bool isReadOnly() const { return m_readOnly; }
    // Whether the engine's name of the main file (`engineName`, what it made of `given`) keeps a name
    // through a held folder ("/proc/self/fd/<n>/./<file>") as given, so that its journal lies in
    // that very folder; any other name passes. A writable store whose engine changes such a name
    // is not opened (store::NameNotKept): the engine linked keeps it, a newer one resolves it.
    static bool heldNameIsKept(const QString &given, const char *engineName);

    // --- closing while idle (a drive's index must not keep its volume busy) ---
    // How the file is reached again after suspend() (none set: by the store's path). A held reopener
    // gives the engine's name of the same file through a folder held open ("/proc/self/fd/<n>/./name";
    // empty: it cannot be reached) and that folder, kept for as long as the connection opened again
    // lives.
    struct HeldReach
    {
        QString enginePath;
        std::shared_ptr<const void> holder;
    };
    using HeldReopener = std::function<HeldReach()>;
    void setHeldReopener(HeldReopener reopener);
    // Keeps `holder` for as long as the connection open now lives: what the engine's name of the
    // file is reached through (a folder held open, named as "/proc/self/fd/<n>/..."), so that the
    // name never comes to mean another file. Let go when the connection closes (suspend, close); a
    // connection opened again reaches the file through the reopener.
    void holdWhileOpen(std::shared_ptr<const void> holder);
    // Statements run so far; unchanged between two looks means the store was idle meanwhile.
    quint64 useCount() const { return m_useCount.load(); }
    // Told, on the thread that used the store and after its lock is let go, each time a use that ran
    // statements ended: the moment a store closed while idle may be closed. Set before the store is
    // shared between threads.
    using UseEndListener = std::function<void()>;
    void setUseEndListener(UseEndListener listener);
    // Closes the connection, unless a transaction is open; the next statement opens it again
    // (only when it reaches the same file). False when it stays open.
    bool suspend();
    bool isSuspended() const;
    bool isOpen() const;
    QVariantMap metadata() const;

    // Re-encrypts the database under `passphrase`. The result is checked with a second connection
    // keyed with the new passphrase; when the check fails the store reopens under the old one. Once
    // re-keyed, the commit is flushed (the database's folder, once the journal is gone): `flushed`
    // tells whether that flush was made (a failed one is logged; the database is re-keyed either way).
    bool changePassphrase(const QString &passphrase, platform::Error *error = nullptr,
                          bool *flushed = nullptr);
    // The key the engine derived from the passphrase, with the database's salt, in the engine's raw
    // key form ("x'<64 hex key><32 hex salt>'", which the engine takes as such wherever it takes a
    // passphrase): it opens this database as it is keyed now and nothing else, and tells nothing of
    // the passphrase but what the file itself does. Checked with a connection of its own keyed with
    // it. None (with `error`) for a store that is not keyed or not open, or whose engine derives its
    // keys in a way not known here.
    std::optional<crypto::SecureBytes> rawKey(platform::Error *error = nullptr);
    // Whether `passphrase` is a key in that raw form (with or without the salt).
    static bool isRawKey(QByteArrayView passphrase);

    // The object id of a text made by ObjectId::toString for this store; null when it is not one.
    store::ObjectId objectIdForUri(const QString &text) const;

    // --- used by root contexts ---
    // A new permanent row id for an object of `entity`: above every id its table ever held (the
    // stored high-water mark covers deleted rows) and never handed out twice in this process.
    qint64 allocateRowId(const store::Entity *entity);
    std::optional<store::Row> rowForObject(const store::ObjectId &id, platform::Error *error = nullptr);
    // Ids of the matching objects in order; with `rows`, also their stored values.
    std::optional<QList<store::ObjectId>> executeFetch(const store::FetchRequest &request,
                                                       QList<store::Row> *rows = nullptr,
                                                       platform::Error *error = nullptr);
    // The same, one row at a time in order, none of them kept: for reading many rows once. Only the
    // columns of the request's `propertiesToFetch` are read (all when it is empty); the others read
    // as no value, also in a row the cache holds. The visitor runs under the store's lock and must
    // not call the store.
    using RowVisitor = std::function<void(const store::ObjectId &, store::Row &&)>;
    bool visitFetch(const store::FetchRequest &request, const RowVisitor &visitor,
                    platform::Error *error = nullptr);
    std::optional<qint64> executeCount(const store::FetchRequest &request, platform::Error *error = nullptr);
    // Bytes of text and data values read from the file so far: what readers of the store cost.
    quint64 valueBytesRead() const { return m_valueBytesRead.load(std::memory_order_relaxed); }
    // Bytes of the file the engine read so far: the pages it did not find in its own cache, those a
    // value spills into included (a large value walked past to reach a later column too).
    quint64 pageBytesRead() const;
    // Writes all changes in one transaction; on failure nothing is written and the row cache stays.
    // An update or delete of a row that no longer exists fails the save. A to-one reference written
    // to a row that no longer exists is cleared when its inverse's delete rule nullifies (listed in
    // `cleared`), and fails the save otherwise. Deleting a row applies the delete rules of its
    // to-many relationships to the stored rows that point at it.
    bool executeSave(const store::SaveChanges &changes, platform::Error *error = nullptr,
                     QList<store::ClearedReference> *cleared = nullptr);
    void registerObjects(const QList<store::ObjectId> &ids);
    void unregisterObjects(const QList<store::ObjectId> &ids);

    // --- building blocks ---
    // Runs `block` inside BEGIN EXCLUSIVE ... COMMIT (ROLLBACK when it answers false). Sets `error`
    // when BEGIN or COMMIT fails (the first failure, never the rollback's after it); a failing block
    // reports its own error. A commit that answers true is on the disk (see flushCommit), so that
    // what it stands for may be erased.
    bool performInTransaction(const std::function<bool()> &block, platform::Error *error = nullptr);
    bool hasTable(bool *exists, const QString &name, platform::Error *error = nullptr);
    platform::Error databaseError() const;
    // The SQL function REGEXP(pattern, subject): the number of case-insensitive matches of the
    // pattern in the subject; 0 for no pattern or subject, or a pattern that does not compile.
    static int regexpCount(const char *pattern, const char *subject);
    static QString tableNameForEntity(const store::Entity *entity);
    // Column names of the entity's table (quoted), its sub-entities' columns included.
    static QStringList columnNamesForEntity(const store::Entity *entity);

    // Internal: a borrowed prepared statement, and a translated fetch request.
    class Statement;
    struct Translation;

private:
    friend class Statement;
    class UseLock;

    EncryptedStore(QString path, std::shared_ptr<const store::Model> model, crypto::SecureBytes passphrase,
                   bool readOnly = false);
    bool open(platform::Error *error);
    // Refuses a schema that holds anything but plain tables of the model and plain indexes.
    bool checkSchema(sqlite3 *db, platform::Error *error) const;
    static int progressHandler(void *store);
    bool openConnection(sqlite3 **db, QByteArrayView passphrase, platform::Error *error);
    bool openConnection(sqlite3 **db, QByteArrayView passphrase, platform::Error *error, const QString &path);
    // Refuses (NameNotKept, logged) a writable connection whose engine does not use a held name as
    // given (heldNameIsKept).
    bool engineKeepsHeldName(sqlite3 *conn, const QString &path, platform::Error *error) const;
    // Opens the connection of a suspended store again.
    bool resume(platform::Error *error);
    void close();
    // Registers the SQL functions and the LIKE setting on a new connection.
    bool configureConnection(platform::Error *error);
    // Creates the schema of a new database, or checks (and migrates) an existing one.
    bool prepareDatabase(platform::Error *error);
    bool createTableForEntity(const store::Entity *entity, platform::Error *error);
    bool migrateFromModel(const store::Model &oldModel, platform::Error *error);
    bool saveMetadata(platform::Error *error);
    // Reads the row-id high-water marks from the metadata; false when it has none (a file written
    // before they were kept) or they are not readable.
    bool readRowIdMarks();
    // Raises each root table's mark to its largest row id and, with `references`, to the largest id
    // that a to-one column points at.
    bool raiseRowIdMarks(bool references, platform::Error *error);
    std::optional<qint64> largestId(const QString &table, const QString &column, platform::Error *error);
    // A to-one reference written by a save, checked once all its rows are written.
    struct WrittenReference
    {
        store::ObjectId source;
        int index;
        const store::Relationship *relationship;
        qint64 target;
    };
    bool checkReferences(const QList<WrittenReference> &references, QHash<store::ObjectId, store::Row> &cache,
                         QList<store::ClearedReference> *cleared, platform::Error *error);
    // The rows that the cascading to-one relationships of the `deleted` rows point at, other than
    // those `seen` (which they join), read from the file.
    std::optional<QList<store::ObjectId>> cascadeTargets(const QList<store::ObjectId> &deleted,
                                                         QSet<store::ObjectId> &seen, platform::Error *error);
    // The delete rules of the deleted rows' to-many relationships, applied to the stored rows.
    bool applyDeleteRules(const QList<store::ObjectId> &deleted, QHash<store::ObjectId, store::Row> &cache,
                          platform::Error *error);
    bool exec(const QString &sql, platform::Error *error = nullptr);
    // Flushes the folder of the database after a commit. The engine's commit point is the removal of
    // its journal ("<file>-journal"), and it flushes the file and the journal but not the folder
    // after that removal: until the folder is flushed, a power cut brings the journal back and the
    // next open rolls the commit back.
    bool flushCommit(platform::Error *error);
    sqlite3_stmt *preparedStatementForQuery(const QString &sql, platform::Error *error);
    bool bindValue(sqlite3_stmt *stmt, int index, const QVariant &value);
    QVariant readColumn(sqlite3_stmt *stmt, int index, QMetaType::Type type) const;
    // One value column of a root entity's table: the property's name, and its type or destination.
    struct TableColumn
    {
        QString name;
        QString column;
        const store::Attribute *attribute = nullptr;
        const store::Relationship *relationship = nullptr;
        int rootIndex = -1; // the property's position in the root entity; -1 for a sub-entity's own
    };
    static QList<TableColumn> tableColumns(const store::Entity *root);
    bool readRow(sqlite3_stmt *stmt, const store::Entity *root, const QList<TableColumn> &columns,
                 store::ObjectId *id, store::Row *row) const;
    QString selectColumns(const store::Entity *root) const;
    QString selectColumns(const store::Entity *root, const QList<TableColumn> &columns) const;
    // The columns of a request's `propertiesToFetch` (all for none); nothing when it names a property
    // the entity cannot hand out as a column.
    std::optional<QList<TableColumn>> fetchedColumns(const store::FetchRequest &request,
                                                     const store::Entity *root, platform::Error *error) const;
    std::optional<Translation> translate(const store::FetchRequest &request, platform::Error *error) const;
    void dropCachedStatements();

    const QString m_path;
    const std::shared_ptr<const store::Model> m_model;
    crypto::SecureBytes m_passphrase; // wiped when the store goes
    const bool m_readOnly = false;
    // Steps of the progress handler in the current statement step (unkeyed stores).
    std::atomic<qint64> m_progressTicks = 0;
    mutable std::atomic<quint64> m_valueBytesRead = 0;
    // Pages read by connections already closed, and the page size of the file.
    quint64 m_pageBytesReadBefore = 0;
    qint64 m_pageSize = 0;
    // Adds the open connection's page reads to m_pageBytesReadBefore, before it closes.
    void countPagesReadBeforeClosing();
    QString m_identifier;
    const QString *m_identifierToken = nullptr;
    QVariantMap m_metadata;

    mutable std::recursive_mutex m_mutex;
    sqlite3 *m_database = nullptr;
    bool m_suspended = false;
    HeldReopener m_heldReopener;
    std::shared_ptr<const void> m_heldWhileOpen;
    std::optional<platform::FileIdentity> m_fileIdentity; // for resume()
    std::atomic<quint64> m_useCount = 0;
    // UseLock: how deep the uses on the thread holding the lock are, and the statements run before
    // the outermost began.
    mutable int m_useDepth = 0;
    mutable quint64 m_usesBeforeUse = 0;
    std::shared_ptr<const UseEndListener> m_useEndListener;
    QHash<QString, sqlite3_stmt *> m_statements;
    QHash<const store::Entity *, qint64> m_objectIdCache; // by root entity
    // By root entity name: no row of the table ever had a larger id (kept in the metadata).
    QHash<QString, qint64> m_rowIdMarks;
    QHash<store::ObjectId, store::Row> m_nodeCache;
    QHash<store::ObjectId, int> m_objectCountCache;
};
