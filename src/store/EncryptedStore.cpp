// Keeps a store's objects in an SQLite database file, either keyed with a passphrase or unkeyed,
// with one table per root entity and a meta table holding a JSON blob of metadata. The factories
// build a store and call open, which runs openConnection (key, schema check for unkeyed files,
// truncation check) and then prepareDatabase, which registers the SQL functions and, in one
// transaction, creates a new store or reads, checks and migrates an existing one. Every later SQL
// text goes through preparedStatementForQuery, which caches prepared statements by text and
// reopens a suspended connection first. suspend closes an idle connection and resume reopens it
// only when the same file is still at the path. changePassphrase and rawKey work on the key of an
// open keyed store.
#define SQLITE_HAS_CODEC 1
#include "store/EncryptedStore.h"

#include "crypto/KeyDerivation.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/FileMove.h"
#include "store/EncryptedStoreStatement.h"
#include "store/StoreError.h"
#include "store/TextPattern.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using store::Entity;
using store::ObjectId;
using store::Row;

namespace {

// The one table outside the model: it holds a single row whose plist column is the JSON metadata,
// and checkSchema accepts it alongside the entity tables.
const QString kMetaTable = QStringLiteral("meta");
// The store's identifier: created as an upper-case UUID for a new file, required to be non-empty
// on reading, and interned as the token of object ids.
const QString kUuidKey = QStringLiteral("NSStoreUUID");
// Compared with type() on every open; a file whose stored type differs is refused as not a store.
const QString kTypeKey = QStringLiteral("NSStoreType");
// The model version that last wrote the file: a larger one than the program's model refuses the
// open, a smaller one allows a migration.
const QString kModelVersionKey = QStringLiteral("VelmoModelVersion");
// Compared with the model's versionHash: equal means no migration; different with an equal version
// is refused as a model mismatch.
const QString kModelHashKey = QStringLiteral("VelmoModelHash");
// The writing model as JSON, so that a later version can rebuild the old model with
// Model::fromJson and migrate from it.
const QString kModelKey = QStringLiteral("VelmoModel");
// Per root table, the largest row id known to have been used, kept as JSON numbers in a map under
// this key.
const QString kRowIdMarksKey = QStringLiteral("VelmoRowIdHighWaterMarks");
// Marks are JSON numbers: integers beyond this are not exact.
constexpr double kLargestExactMark = 9007199254740992.0; // 2^53
// Once this many SQL texts are in the cache, further statements are still prepared but not added
// to it.
constexpr int kStatementCacheLimit = 256;

// Together these let SQL logging be set once per process; g_sqlDebug is read by
// preparedStatementForQuery on every statement.
std::once_flag g_sqlDebugOnce;
std::atomic<bool> g_sqlDebug{false};

// Doubles each double quote inside and wraps the whole in double quotes, so a name can be used as
// an SQL identifier: a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString out = identifier;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Column of a relationship (to-many relationships get one for the file's layout; it stays empty).
QString relationshipColumn(const store::Relationship &r)
{
    return r.columnName();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Factories and lifetime

std::shared_ptr<EncryptedStore>
EncryptedStore::makeStoreWithDatabaseURL(const QString &path, std::shared_ptr<const store::Model> model,
                                         const QString &passphrase, platform::Error *error)
{
    // An empty passphrase is refused here; an unkeyed store is made only through makeUnkeyedStore.
    // Every failure is logged and reported, and the result is then null.
    platform::Error err;
    std::shared_ptr<EncryptedStore> result;
    if (passphrase.isEmpty()) {
        err =
            store::storeError(store::EmptyPassphrase, QStringLiteral("Store Error: the passphrase is empty"));
    } else if (!model) {
        err = store::storeError(store::InvalidModel, QStringLiteral("Store Error: no model"));
    } else {
        std::shared_ptr<EncryptedStore> s(
            new EncryptedStore(path, std::move(model), crypto::SecureBytes::fromUtf8(passphrase)));
        if (s->open(&err))
            result = s;
    }
    if (!result) {
        VLOG_ERROR(
            QStringLiteral("[Encrypted Store]: can't add persistent store for security notes with error: %1")
                .arg(err.toString()));
        platform::setError(error, err);
    }
    return result;
}

// With no passphrase, openConnection checks the file's schema and bounds each statement before
// anything else runs; Access::ReadOnly opens the file read-only and never writes to it.
std::shared_ptr<EncryptedStore> EncryptedStore::makeUnkeyedStore(const QString &path,
                                                                 std::shared_ptr<const store::Model> model,
                                                                 platform::Error *error, Access access)
{
    if (!model) {
        platform::setError(error,
                           store::storeError(store::InvalidModel, QStringLiteral("Store Error: no model")));
        return nullptr;
    }
    std::shared_ptr<EncryptedStore> s(
        new EncryptedStore(path, std::move(model), crypto::SecureBytes(), access == Access::ReadOnly));
    if (!s->open(error))
        return nullptr;
    return s;
}

void EncryptedStore::configureSqlDebug(bool enabled)
{
    // Only the first call in the process takes effect; later calls leave the setting as it is,
    // whatever they pass.
    std::call_once(g_sqlDebugOnce, [enabled] { g_sqlDebug = enabled; });
}

EncryptedStore::EncryptedStore(QString path, std::shared_ptr<const store::Model> model,
                               crypto::SecureBytes passphrase, bool readOnly)
    : m_path(std::move(path))
    , m_model(std::move(model))
    , m_passphrase(std::move(passphrase))
    , m_readOnly(readOnly)
{}

// Closing here finalizes the cached statements and releases the connection along with any held
// object.
EncryptedStore::~EncryptedStore()
{
    close();
}

bool EncryptedStore::isOpen() const
{
    UseLock lock(*this);
    // A suspended store counts as open: its next use reopens the connection.
    return m_database != nullptr || m_suspended;
}

bool EncryptedStore::isSuspended() const
{
    UseLock lock(*this);
    return m_suspended;
}

void EncryptedStore::setHeldReopener(HeldReopener reopener)
{
    UseLock lock(*this);
    m_heldReopener = std::move(reopener);
}

void EncryptedStore::holdWhileOpen(std::shared_ptr<const void> holder)
{
    UseLock lock(*this);
    // The holder is kept only while a connection is open, and is released by suspend and close;
    // one passed while suspended or closed is dropped at once.
    m_heldWhileOpen = m_database ? std::move(holder) : nullptr;
}

void EncryptedStore::setUseEndListener(UseEndListener listener)
{
    UseLock lock(*this);
    // A null listener clears the one kept; otherwise it is wrapped in a shared pointer.
    m_useEndListener = listener ? std::make_shared<const UseEndListener>(std::move(listener)) : nullptr;
}

bool EncryptedStore::suspend()
{
    // Never waits: a store at work (a save on a worker) is not idle.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    // Taken again by a thread inside a use (an event loop run meanwhile): that use is not over.
    if (!lock.owns_lock() || m_useDepth > 0)
        return false;
    // With no connection, a suspended store reports success again and a closed one reports
    // failure.
    if (!m_database)
        return m_suspended;
    // Autocommit off means a transaction is still open; closing now would end it, so the store
    // stays open.
    if (!sqlite3_get_autocommit(m_database))
        return false;
    dropCachedStatements();
    // The count of pages read is folded into the total before closing; when the close fails the
    // connection and its own counter remain, so the total is put back to avoid counting those
    // reads twice.
    const quint64 readBefore = m_pageBytesReadBefore;
    countPagesReadBeforeClosing();
    // The cached statements were finalized just before, since the engine refuses to close a
    // connection that still has unfinalized statements.
    if (sqlite3_close(m_database) != SQLITE_OK) {
        m_pageBytesReadBefore = readBefore;
        return false;
    }
    m_database = nullptr;
    m_heldWhileOpen.reset();
    m_suspended = true;
    return true;
}

bool EncryptedStore::resume(platform::Error *error)
{
    // Without a reopener the store's own path is opened again and nothing is held; an empty engine
    // path from the reopener means the file cannot be reached.
    const HeldReach reach = m_heldReopener ? m_heldReopener() : HeldReach{m_path, nullptr};
    if (reach.enginePath.isEmpty()) {
        platform::setError(
            error, store::storeError(store::StoreClosed,
                                     QStringLiteral("Store Error: %1 cannot be reached again").arg(m_path)));
        return false;
    }
    const QString &path = reach.enginePath;
    const std::optional<platform::FileIdentity> atPath = platform::FileIdentity::ofPath(path);
    // Resuming is allowed only when a file is at the path and, if an identity was recorded at
    // opening, it is the same file: a file replaced at the path is refused.
    const bool same = atPath && (!m_fileIdentity || *atPath == *m_fileIdentity);
    bool ok = false;
    // Prepared in advance for the case of a different file; openConnection and configureConnection
    // overwrite it with their own error when they fail.
    platform::Error err = store::storeError(
        store::StoreClosed,
        QStringLiteral("Store Error: %1 is no longer the file that was opened").arg(m_path));
    if (same && openConnection(&m_database, m_passphrase.view(), &err, path)) {
        ok = configureConnection(&err);
        if (!ok) {
            sqlite3_close(m_database);
            m_database = nullptr;
        }
    }
    if (!ok) {
        VLOG_ERROR(QStringLiteral("Store Error: cant open %1 again: %2").arg(m_path, err.toString()));
        platform::setError(error, err);
        return false;
    }
    // The reopener's holder is kept until the next suspend or close, as holdWhileOpen's is.
    m_heldWhileOpen = reach.holder;
    m_suspended = false;
    return true;
}

QVariantMap EncryptedStore::metadata() const
{
    UseLock lock(*this);
    return m_metadata;
}

void EncryptedStore::dropCachedStatements()
{
    // Every cached statement is finalized before the connection is closed or re-keyed, and the map
    // emptied so none is used afterwards.
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
}

// Bytes read from the disk over the store's life: cache misses of the current connection times the
// page size, plus what earlier connections read. With 8192 bytes before, 10 misses and 4096-byte
// pages: 8192 + 40960 = 49152.
quint64 EncryptedStore::pageBytesRead() const
{
    std::lock_guard lock(m_mutex);
    int misses = 0;
    int highwater = 0;
    if (m_database)
        sqlite3_db_status(m_database, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highwater, 0);
    // Negative counts or page sizes are taken as zero so the unsigned product cannot wrap.
    return m_pageBytesReadBefore + quint64(std::max(misses, 0)) * quint64(std::max<qint64>(m_pageSize, 0));
}

// Called before each close so the total survives suspensions and reopenings; without a connection
// or on a failed status call nothing is added.
void EncryptedStore::countPagesReadBeforeClosing()
{
    int misses = 0;
    int highwater = 0;
    if (m_database &&
        sqlite3_db_status(m_database, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highwater, 0) == SQLITE_OK)
        m_pageBytesReadBefore += quint64(std::max(misses, 0)) * quint64(std::max<qint64>(m_pageSize, 0));
}

void EncryptedStore::close()
{
    UseLock lock(*this);
    dropCachedStatements();
    // Clearing the suspended flag makes isOpen false afterwards, so a closed store is not reopened
    // by a later use.
    m_suspended = false;
    countPagesReadBeforeClosing();
    if (m_database) {
        sqlite3_close(m_database);
        m_database = nullptr;
    }
    m_heldWhileOpen.reset();
}

platform::Error EncryptedStore::databaseError() const
{
    if (!m_database)
        return store::storeError(store::StoreClosed, QStringLiteral("Store Error: the database is not open"));
    // SQLITE_OK gives a null Error, so callers can tell that the engine itself reported nothing.
    const int code = sqlite3_errcode(m_database);
    if (code == SQLITE_OK)
        return {};
    return platform::Error(
        QString::fromLatin1(store::kSQLiteErrorDomain), code,
        QStringLiteral("Store Error: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_database))));
}

// ---------------------------------------------------------------------------------------------
// SQL functions

int EncryptedStore::regexpCount(const char *pattern, const char *subject)
{
    // A missing pattern or subject counts as no match.
    if (!pattern || !subject)
        return 0;
    // Matching is always case-insensitive; an invalid pattern counts zero matches rather than
    // failing the statement.
    const QRegularExpression re(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid())
        return 0;
    int count = 0;
    // Counts every non-overlapping match: the pattern a over banana gives 3.
    auto it = re.globalMatch(QString::fromUtf8(subject));
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

static void regexpFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // The engine calls X REGEXP Y as REGEXP(Y, X), so argv[0] is the pattern and argv[1] the
    // subject; the result is the match count, which a WHERE clause treats as true when non-zero.
    if (argc != 2) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_result_int(
        context, EncryptedStore::regexpCount(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
                                             reinterpret_cast<const char *>(sqlite3_value_text(argv[1]))));
}

static void foldFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // A non-text value comes back unchanged, so numbers and NULL compare as themselves; only text
    // is case-folded.
    if (argc != 1)
        return sqlite3_result_null(context);
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QByteArray folded = QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).toCaseFolded().toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the text, since folded is gone once the function
    // returns.
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

static QString textArgument(sqlite3_value *value)
{
    // By length: NUL is a character like any other.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return QString::fromUtf8(text, sqlite3_value_bytes(value));
}

// VELMO_LIKE(pattern, subject, caseInsensitive) and VELMO_MATCHES(pattern, subject, caseInsensitive):
// 1 when the subject matches the LIKE pattern or the whole subject the regular expression. The
// pattern is compiled once per statement (kept with the statement's constant argument) by the
// same matcher that evaluates predicates in memory.
static void textPatternFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    // A pattern or subject that is not text, NULL included, gives 0, as does a call with the wrong
    // number of arguments.
    if (argc != 3 || sqlite3_value_type(argv[0]) != SQLITE_TEXT ||
        sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
        sqlite3_result_int(context, 0);
        return;
    }
    // The user data is the static Kind registered in configureConnection: Like for VELMO_LIKE and
    // Regex for VELMO_MATCHES.
    const auto kind = *static_cast<const store::TextPattern::Kind *>(sqlite3_user_data(context));
    const bool caseInsensitive = sqlite3_value_int(argv[2]) != 0;
    const QString subject = textArgument(argv[1]);
    const auto *kept = static_cast<const store::TextPattern *>(sqlite3_get_auxdata(context, 0));
    // A kept pattern is reused only when it was compiled for the same kind and case flag; the flag
    // is an argument of its own and may differ between rows.
    if (kept && kept->kind() == kind && kept->caseInsensitive() == caseInsensitive) {
        sqlite3_result_int(context, kept->matches(subject) ? 1 : 0);
        return;
    }
    // Compiled anew when nothing is kept for argument 0, and handed to the engine together with
    // its deleter.
    auto *pattern = new store::TextPattern(kind, textArgument(argv[0]), caseInsensitive);
    sqlite3_result_int(context, pattern->matches(subject) ? 1 : 0);
    // The engine keeps it for the following rows while the pattern argument stays the same, or
    // deletes it at once.
    sqlite3_set_auxdata(context, 0, pattern, [](void *p) { delete static_cast<store::TextPattern *>(p); });
}

// ---------------------------------------------------------------------------------------------
// Opening

bool EncryptedStore::openConnection(sqlite3 **db, QByteArrayView passphrase, platform::Error *error)
{
    // Besides opening, records the identity of the file the engine actually opened, which resume
    // compares against before reconnecting.
    if (!openConnection(db, passphrase, error, m_path))
        return false;
    // The file the engine opened, for a later resume().
    if (const char *name = sqlite3_db_filename(*db, "main"); name && *name) {
        if (const std::optional<platform::FileIdentity> opened =
                platform::FileIdentity::ofPath(QFile::decodeName(name)))
            m_fileIdentity = opened;
    }
    return true;
}

// A path that is not through a descriptor, or names the descriptor itself with no relative part,
// passes. Otherwise the engine's name must equal the given path byte for byte.
bool EncryptedStore::heldNameIsKept(const QString &given, const char *engineName)
{
    // A name through a held folder ("/proc/self/fd/<n>/./<file>") is the program's way to keep the
    // file and its journal in that very folder: the engine must use it as given. An engine that
    // resolves it makes its journal by the folder's path again, wherever that path leads then. (A
    // descriptor of the file itself, "/proc/self/fd/<n>", is resolved by every engine: its journal
    // lies by the file's path, the caller's choice.)
    const std::optional<platform::DescriptorPathParts> through = platform::splitDescriptorPath(given);
    if (!through || through->relativePath.isEmpty())
        return true;
    return engineName && QFile::encodeName(given) == QByteArray(engineName);
}

bool EncryptedStore::engineKeepsHeldName(sqlite3 *conn, const QString &path, platform::Error *error) const
{
    // The engine's own name of the main database, compared with the path as given.
    const char *engineName = sqlite3_db_filename(conn, "main");
    if (heldNameIsKept(path, engineName))
        return true;
    const platform::Error refused = store::storeError(
        store::NameNotKept,
        QStringLiteral("Store Error: the database engine reaches %1 as %2, so its journal would not stay in "
                       "the folder held open; the store is not opened for writing")
            .arg(m_path, engineName ? QFile::decodeName(engineName) : QStringLiteral("(no name)")));
    VLOG_ERROR(refused.description());
    platform::setError(error, refused);
    return false;
}

bool EncryptedStore::openConnection(sqlite3 **db, QByteArrayView passphrase, platform::Error *error,
                                    const QString &path)
{
    *db = nullptr;
    // Reports the engine's error for a connection that exists, or out of memory when open_v2
    // produced no handle, and closes the connection.
    auto fail = [&](sqlite3 *conn) {
        const int code = conn ? sqlite3_errcode(conn) : SQLITE_NOMEM;
        platform::setError(error, platform::Error(QString::fromLatin1(store::kSQLiteErrorDomain), code,
                                                  QStringLiteral("Store Error: %1")
                                                      .arg(conn ? QString::fromUtf8(sqlite3_errmsg(conn))
                                                                : QStringLiteral("out of memory"))));
        if (conn)
            sqlite3_close(conn);
        return false;
    };
    sqlite3 *conn = nullptr;
    // The store serialises every use of its connection under its own lock, so the engine's own
    // per-call locking is left out.
    const int access = m_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // Read-only opens never create a file; writable ones create a missing file, which open removes
    // again on failure.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &conn, access | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return fail(conn);
    // Only a writable connection is checked; the check runs before the key is set, so nothing is
    // read from a file whose journal might go elsewhere.
    if (!m_readOnly && !engineKeepsHeldName(conn, path, error)) {
        sqlite3_close(conn);
        return false;
    }
    // The key must be set before the first read; an empty passphrase leaves the connection
    // unkeyed.
    if (!passphrase.isEmpty() && sqlite3_key(conn, passphrase.data(), int(passphrase.size())) != SQLITE_OK)
        return fail(conn);
    // A keyed store is the program's own: another connection to it is the program's too (one opened for
    // a lock that came meanwhile, still finishing its own opening), so a lock it holds is waited for.
    if (!passphrase.isEmpty())
        sqlite3_busy_timeout(conn, kOwnFileBusyWaitMs);
    if (passphrase.isEmpty()) {
        // An unkeyed file may be anyone's: its schema is checked before anything else runs on it,
        // and no statement step may run for ever.
        m_progressTicks = 0;
        sqlite3_progress_handler(conn, kProgressInterval, &EncryptedStore::progressHandler, this);
        if (!checkSchema(conn, error)) {
            sqlite3_close(conn);
            return false;
        }
    }
    // Reading the page count makes the engine read and decrypt the first page: a wrong key or a
    // file that is not a database fails here.
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(conn, "PRAGMA page_count;", -1, &stmt, nullptr) != SQLITE_OK)
        return fail(conn);
    const int rc = sqlite3_step(stmt);
    // The count starts again from zero after the checks of opening.
    m_progressTicks = 0;
    // -1 when the step returns no row; the connection is then failed right after.
    const qint64 pageCount = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        return fail(conn);
    if (sqlite3_prepare_v2(conn, "PRAGMA page_size;", -1, &stmt, nullptr) != SQLITE_OK)
        return fail(conn);
    const qint64 pageSize = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    const qint64 fileSize = QFileInfo(path).size();
    // The pages the header claims must fit in the file: 10 pages of 4096 bytes need 40960 bytes,
    // so a file of 32768 bytes is refused. A new file has 0 pages and always passes.
    if (pageCount * pageSize > fileSize) {
        sqlite3_close(conn);
        platform::setError(error,
                           store::storeError(store::TruncatedDatabase,
                                             QStringLiteral("Store Error: the database file %1 is truncated "
                                                            "(%2 bytes of %3)")
                                                 .arg(m_path)
                                                 .arg(fileSize)
                                                 .arg(pageCount * pageSize)));
        return false;
    }
    *db = conn;
    return true;
}

bool EncryptedStore::open(platform::Error *error)
{
    UseLock lock(*this);
    // Recorded before opening, since opening a writable connection creates the file.
    const bool existed = QFileInfo::exists(m_path);
    platform::Error err;
    bool ok = openConnection(&m_database, m_passphrase.view(), &err);
    if (ok) {
        ok = prepareDatabase(&err);
        // A failed preparation closes the connection, and the store is left closed.
        if (!ok)
            close();
    }
    if (!ok) {
        // Only a file this call created, in writable mode, is removed, together with its rollback
        // journal; an existing file is never touched.
        if (!existed && !m_readOnly) {
            // Leave no empty or half-made file behind.
            QFile::remove(m_path);
            QFile::remove(m_path + QStringLiteral("-journal"));
        }
        platform::setError(error, err);
    }
    return ok;
}

int EncryptedStore::progressHandler(void *store)
{
    // Non-zero interrupts the statement (SQLITE_INTERRUPT).
    auto *self = static_cast<EncryptedStore *>(store);
    // fetch_add returns the previous count: with a budget of 3, the first three calls return 0 and
    // the fourth returns 1 and interrupts.
    return self->m_progressTicks.fetch_add(1, std::memory_order_relaxed) + 1 > kProgressBudget ? 1 : 0;
}

bool EncryptedStore::checkSchema(sqlite3 *db, platform::Error *error) const
{
    // The allowed tables: the meta table plus each entity's table name, which for a sub-entity is
    // its root's.
    QSet<QString> tables{kMetaTable};
    for (const Entity *e : m_model->entities())
        tables.insert(tableNameForEntity(e));
    // The schema text is parsed by the engine to answer this, but nothing of it runs.
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master;", -1, &stmt, nullptr) !=
        SQLITE_OK) {
        platform::setError(
            error,
            platform::Error(QString::fromLatin1(store::kSQLiteErrorDomain), sqlite3_errcode(db),
                            QStringLiteral("Store Error: %1").arg(QString::fromUtf8(sqlite3_errmsg(db)))));
        sqlite3_finalize(stmt);
        return false;
    }
    const auto text = [&](int column) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    };
    // One pair of parentheses, around the column list: no expression (a CHECK, a DEFAULT, an
    // indexed expression or a partial index's function) can call anything.
    const auto plainDefinition = [](const QString &sql, const QString &lead) {
        const QString simplified = sql.simplified();
        return simplified.startsWith(lead, Qt::CaseInsensitive) && sql.count(QLatin1Char('(')) <= 1 &&
               sql.count(QLatin1Char(')')) <= 1;
    };
    QString refused;
    int rc = SQLITE_ROW;
    // Stops at the first refused entry or at the end of the rows; an error or an interrupt from
    // the progress handler also ends the loop.
    while (refused.isEmpty() && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const QString type = text(0);
        const QString name = text(1);
        const QString table = text(2);
        const bool hasSql = sqlite3_column_type(stmt, 3) != SQLITE_NULL;
        const QString sql = text(3);
        bool fine = false;
        // Any other type of entry, such as a view or a trigger, stays not fine and refuses the
        // file.
        if (type == QLatin1String("table")) {
            fine = tables.contains(name) && plainDefinition(sql, QStringLiteral("CREATE TABLE "));
        } else if (type == QLatin1String("index")) {
            // Indexes the engine makes itself (for a primary key or UNIQUE) carry no text.
            fine =
                tables.contains(table) && (!hasSql ? name.startsWith(QLatin1String("sqlite_autoindex_"))
                                                   : plainDefinition(sql, QStringLiteral("CREATE INDEX ")));
        }
        if (!fine)
            refused = QStringLiteral("%1 %2").arg(type, name);
    }
    sqlite3_finalize(stmt);
    // Nothing was refused but the rows did not run to their end: the engine's error is reported.
    if (refused.isEmpty() && rc != SQLITE_DONE) {
        platform::setError(
            error,
            platform::Error(QString::fromLatin1(store::kSQLiteErrorDomain), rc,
                            QStringLiteral("Store Error: %1").arg(QString::fromUtf8(sqlite3_errmsg(db)))));
        return false;
    }
    if (!refused.isEmpty()) {
        platform::setError(error, store::storeError(store::NotAStoreDatabase,
                                                    QStringLiteral("Store Error: %1 holds %2, which is no "
                                                                   "part of the store; it is not opened")
                                                        .arg(m_path, refused)));
        return false;
    }
    return true;
}

bool EncryptedStore::configureConnection(platform::Error *error)
{
    // REGEXP may take text in any encoding; the others are UTF-8 and deterministic, which lets the
    // engine reuse their results and allows them where deterministic functions are required.
    sqlite3_create_function(m_database, "REGEXP", 2, SQLITE_ANY, nullptr, &regexpFunction, nullptr, nullptr);
    sqlite3_create_function(m_database, "VELMO_FOLD", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            &foldFunction, nullptr, nullptr);
    // Static, so the user-data pointers stay valid for every connection; the const_cast is only
    // because the API takes a non-const pointer.
    static const store::TextPattern::Kind like = store::TextPattern::Kind::Like;
    static const store::TextPattern::Kind regex = store::TextPattern::Kind::Regex;
    sqlite3_create_function(m_database, "VELMO_LIKE", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            const_cast<store::TextPattern::Kind *>(&like), &textPatternFunction, nullptr,
                            nullptr);
    sqlite3_create_function(m_database, "VELMO_MATCHES", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            const_cast<store::TextPattern::Kind *>(&regex), &textPatternFunction, nullptr,
                            nullptr);
    // The page size turns the engine's count of pages read into bytes (pageBytesRead).
    sqlite3_stmt *pageSize = nullptr;
    if (sqlite3_prepare_v2(m_database, "PRAGMA page_size;", -1, &pageSize, nullptr) == SQLITE_OK &&
        sqlite3_step(pageSize) == SQLITE_ROW)
        m_pageSize = sqlite3_column_int64(pageSize, 0);
    sqlite3_finalize(pageSize);
    // The store's own text comparisons use VELMO_LIKE; the engine's LIKE stays case-sensitive.
    return exec(QStringLiteral("PRAGMA case_sensitive_like = ON;"), error);
}

bool EncryptedStore::prepareDatabase(platform::Error *error)
{
    if (!configureConnection(error))
        return false;
    platform::Error err;
    // Runs inside one transaction: any failure rolls back whatever it created, migrated or wrote.
    const auto prepare = [&] {
        bool hasMeta = false;
        if (!hasTable(&hasMeta, kMetaTable, &err))
            return false;
        // A read-only store never creates one: a file without the meta table is refused.
        if (!hasMeta && m_readOnly) {
            err = store::storeError(store::NotAStoreDatabase,
                                    QStringLiteral("Store Error: %1 holds no store").arg(m_path));
            return false;
        }
        if (!hasMeta) {
            // A new database, or a database that is not a store: only an empty one is taken.
            Statement count(*this, QStringLiteral("SELECT COUNT(*) FROM sqlite_master;"), &err);
            if (!count || count.step() != SQLITE_ROW) {
                err = databaseError();
                return false;
            }
            if (sqlite3_column_int64(count.get(), 0) > 0) {
                err = store::storeError(
                    store::NotAStoreDatabase,
                    QStringLiteral("Store Error: %1 holds tables but no store metadata").arg(m_path));
                return false;
            }
            if (!exec(QStringLiteral("CREATE TABLE %1(plist);").arg(kMetaTable), &err))
                return false;
            for (const Entity *e : m_model->entities()) {
                if (!createTableForEntity(e, &err))
                    return false;
            }
            // A new store gets a random identifier in upper case and its type; the marks start
            // empty and are saved with the metadata.
            m_metadata = {{kUuidKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                          {kTypeKey, type()}};
            m_rowIdMarks.clear();
            return saveMetadata(&err);
        }
        QByteArray blob;
        {
            Statement read(*this, QStringLiteral("SELECT plist FROM %1 LIMIT 1;").arg(kMetaTable), &err);
            if (!read)
                return false;
            if (read.step() != SQLITE_ROW) {
                err = store::storeError(store::NotAStoreDatabase,
                                        QStringLiteral("Store Error: the store metadata is missing"));
                return false;
            }
            // The blob is copied by its byte length, before the statement is reset.
            blob = QByteArray(static_cast<const char *>(sqlite3_column_blob(read.get(), 0)),
                              sqlite3_column_bytes(read.get(), 0));
        }
        const QJsonDocument doc = QJsonDocument::fromJson(blob);
        const QVariantMap stored = doc.object().toVariantMap();
        // The metadata must be a JSON object with this store's type and a non-empty identifier.
        if (!doc.isObject() || stored.value(kTypeKey).toString() != type() ||
            stored.value(kUuidKey).toString().isEmpty()) {
            err = store::storeError(store::NotAStoreDatabase,
                                    QStringLiteral("Store Error: the store metadata is not readable"));
            return false;
        }
        m_metadata = stored;
        const int storedVersion = stored.value(kModelVersionKey).toInt();
        // Only a newer version is refused here; an equal or older one goes on to the hash
        // comparison.
        if (storedVersion > m_model->version()) {
            err = store::storeError(
                store::NewerModelVersion,
                QStringLiteral("Store Error: the database was written by model version %1; this "
                               "program knows version %2")
                    .arg(storedVersion)
                    .arg(m_model->version()));
            return false;
        }
        // A file written before the marks were kept gets them now, from the ids it holds.
        const bool hasMarks = readRowIdMarks();
        if (m_readOnly) {
            // Nothing is written: the marks are only read (or found), and no migration runs.
            if (stored.value(kModelHashKey).toString() != m_model->versionHash()) {
                err = store::storeError(store::ReadOnlyStore,
                                        QStringLiteral("Store Error: %1 must be migrated, which a read-only "
                                                       "store does not do")
                                            .arg(m_path));
                return false;
            }
            // Computed marks stay in memory only, since a read-only store writes nothing.
            return hasMarks || raiseRowIdMarks(true, &err);
        }
        // Same model: no migration, and metadata is saved only when the marks had to be computed.
        if (stored.value(kModelHashKey).toString() == m_model->versionHash())
            return hasMarks || (raiseRowIdMarks(true, &err) && saveMetadata(&err));
        // Same version number but a different hash: the model changed without a new version, so
        // nothing is migrated.
        if (storedVersion == m_model->version()) {
            err = store::storeError(
                store::ModelMismatch,
                QStringLiteral("Store Error: the database's model differs from model version %1")
                    .arg(storedVersion));
            return false;
        }
        const auto oldModel = store::Model::fromJson(doc.object().value(kModelKey).toObject(), &err);
        if (!oldModel)
            return false;
        // Rows that the migration drops keep their ids taken.
        return raiseRowIdMarks(false, &err) && migrateFromModel(*oldModel, &err) &&
               (hasMarks || raiseRowIdMarks(true, &err)) && saveMetadata(&err);
    };
    const bool ok = performInTransaction(prepare, &err);
    if (!ok) {
        if (err.isNull())
            err = databaseError();
        platform::setError(error, err);
        return false;
    }
    // The identifier and its interned token are set only after a successful preparation.
    m_identifier = m_metadata.value(kUuidKey).toString();
    m_identifierToken = ObjectId::internStoreId(m_identifier);
    return true;
}

bool EncryptedStore::hasTable(bool *exists, const QString &name, platform::Error *error)
{
    UseLock lock(*this);
    Statement stmt(*this, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?;"),
                   error);
    if (!stmt)
        return false;
    const QByteArray utf8 = name.toUtf8();
    // SQLITE_TRANSIENT copies the name, since utf8 is local to this call.
    sqlite3_bind_text(stmt.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (stmt.step() != SQLITE_ROW) {
        platform::setError(error, databaseError());
        return false;
    }
    *exists = sqlite3_column_int64(stmt.get(), 0) > 0;
    return true;
}

bool EncryptedStore::readRowIdMarks()
{
    // Cleared first, so any failure leaves no marks and the caller computes them from the file.
    m_rowIdMarks.clear();
    const QVariant stored = m_metadata.value(kRowIdMarksKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap marks = stored.toMap();
    for (auto it = marks.begin(); it != marks.end(); ++it) {
        bool ok = false;
        const double mark = it.value().toDouble(&ok);
        // Each mark must be a whole number from 0 to 2^53: 12.5, -1 or 1e20 makes every mark be
        // taken from the file instead.
        if (!ok || !(mark >= 0 && mark <= kLargestExactMark) || mark != std::floor(mark)) {
            VLOG_WARN(QStringLiteral("Store Error: the row-id mark of %1 in %2 is not readable; the marks "
                                     "are taken from the ids in the file")
                          .arg(it.key(), m_path));
            m_rowIdMarks.clear();
            return false;
        }
        m_rowIdMarks.insert(it.key(), qint64(mark));
    }
    return true;
}

std::optional<qint64> EncryptedStore::largestId(const QString &table, const QString &column,
                                                platform::Error *error)
{
    // Only integer values count, so a text or real value in the column is ignored.
    Statement stmt(*this,
                   QStringLiteral("SELECT MAX(%2) FROM %1 WHERE typeof(%2) = 'integer';")
                       .arg(quoted(table), quoted(column)),
                   error);
    if (!stmt)
        return std::nullopt;
    if (stmt.step() != SQLITE_ROW) {
        platform::setError(error, databaseError());
        return std::nullopt;
    }
    // MAX over no rows is NULL, which the engine reads as 0.
    return sqlite3_column_int64(stmt.get(), 0); // 0 for an empty table
}

// Marks are only ever raised, never lowered. First by the largest id of each existing root table;
// with references, also by the largest id any to-one column points at, credited to the
// destination's root table.
bool EncryptedStore::raiseRowIdMarks(bool references, platform::Error *error)
{
    for (const Entity *root : m_model->entities()) {
        if (root->superEntity())
            continue;
        bool exists = false;
        if (!hasTable(&exists, root->name(), error))
            return false;
        if (!exists)
            continue;
        const auto largest = largestId(root->name(), QStringLiteral("id"), error);
        if (!largest)
            return false;
        qint64 &mark = m_rowIdMarks[root->name()];
        mark = std::max(mark, *largest);
    }
    if (!references)
        return true;
    // Ids that to-one columns point at, whether or not their rows still exist.
    for (const Entity *e : m_model->entities()) {
        // Skips the first relationships, as many as the super entity has, so an inherited column
        // is not read again for each sub-entity.
        const int inherited = e->superEntity() ? int(e->superEntity()->relationships().size()) : 0;
        for (int i = inherited; i < e->relationships().size(); ++i) {
            const store::Relationship &r = e->relationships()[i];
            if (r.toMany)
                continue;
            // Read from the root table holding the column; an id of 42 in a to-one to entity B
            // raises the mark of B's root to at least 42, even if no such row remains.
            const auto largest = largestId(e->rootEntity()->name(), r.columnName(), error);
            if (!largest)
                return false;
            qint64 &mark = m_rowIdMarks[r.destination->rootEntity()->name()];
            mark = std::max(mark, *largest);
        }
    }
    return true;
}

bool EncryptedStore::saveMetadata(platform::Error *error)
{
    QVariantMap marks;
    // The marks go into the metadata as a map from root name to number.
    for (auto it = m_rowIdMarks.constBegin(); it != m_rowIdMarks.constEnd(); ++it)
        marks.insert(it.key(), it.value());
    m_metadata.insert(kRowIdMarksKey, marks);
    m_metadata.insert(kModelVersionKey, m_model->version());
    m_metadata.insert(kModelHashKey, m_model->versionHash());
    QJsonObject json = QJsonObject::fromVariantMap(m_metadata);
    json.insert(kModelKey, m_model->toJson());
    // Reloaded from the JSON so the metadata in memory matches exactly what is stored.
    m_metadata = json.toVariantMap();
    // The table keeps a single row: everything is deleted before the new row is inserted.
    if (!exec(QStringLiteral("DELETE FROM %1;").arg(kMetaTable), error))
        return false;
    Statement insert(*this, QStringLiteral("INSERT INTO %1 (plist) VALUES(?);").arg(kMetaTable), error);
    if (!insert)
        return false;
    const QByteArray blob = QJsonDocument(json).toJson(QJsonDocument::Compact);
    sqlite3_bind_blob(insert.get(), 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    return insert.run(error);
}

QString EncryptedStore::tableNameForEntity(const Entity *entity)
{
    // Sub-entities share the table of their root entity.
    return entity->rootEntity()->name();
}

QStringList EncryptedStore::columnNamesForEntity(const Entity *entity)
{
    QStringList names;
    // Collects the quoted names of the attributes and relationships of the entity and all its
    // sub-entities, in walk order; a name already present is not added again.
    std::function<void(const Entity *)> walk = [&](const Entity *e) {
        for (const store::Attribute &a : e->attributes()) {
            if (!names.contains(quoted(a.name)))
                names << quoted(a.name);
        }
        for (const store::Relationship &r : e->relationships()) {
            if (!names.contains(quoted(relationshipColumn(r))))
                names << quoted(relationshipColumn(r));
        }
        for (const Entity *sub : e->subEntities())
            walk(sub);
    };
    walk(entity);
    return names;
}

bool EncryptedStore::createTableForEntity(const Entity *entity, platform::Error *error)
{
    // Only root entities get a table; the columns of their sub-entities are in it.
    if (entity->superEntity())
        return true;
    QStringList columns{QStringLiteral("'id' integer primary key")};
    // The entity type column exists only for roots with sub-entities, telling which entity a row
    // belongs to.
    if (!entity->subEntities().isEmpty())
        columns << QStringLiteral("'_entityType' integer");
    columns += columnNamesForEntity(entity);
    const QString table = quoted(tableNameForEntity(entity));
    if (!exec(QStringLiteral("CREATE TABLE %1 (%2);").arg(table, columns.join(QStringLiteral(", "))), error))
        return false;
    std::function<bool(const Entity *)> indexes = [&](const Entity *e) {
        for (const store::Attribute &a : e->attributes()) {
            if (!a.indexed)
                continue;
            // Named by the root entity and the attribute; IF NOT EXISTS lets two sub-entities with
            // an indexed attribute of the same name share one index.
            const QString name = quoted(QStringLiteral("%1_%2_index").arg(entity->name(), a.name));
            if (!exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3);")
                          .arg(name, table, quoted(a.name)),
                      error))
                return false;
        }
        for (const Entity *sub : e->subEntities()) {
            if (!indexes(sub))
                return false;
        }
        return true;
    };
    return indexes(entity);
}

bool EncryptedStore::migrateFromModel(const store::Model &oldModel, platform::Error *error)
{
    // Each root entity of the new model: created, kept, or rebuilt when its table changed.
    auto signature = [](const Entity *root) {
        QStringList parts = columnNamesForEntity(root);
        parts.sort();
        if (!root->subEntities().isEmpty())
            parts << QStringLiteral("_entityType");
        std::function<void(const Entity *)> walk = [&](const Entity *e) {
            for (const store::Attribute &a : e->attributes()) {
                if (a.indexed)
                    parts << QStringLiteral("index:") + a.name;
            }
            for (const Entity *s : e->subEntities())
                walk(s);
        };
        walk(root);
        parts.removeDuplicates();
        return parts;
    };
    // Tables of root entities new in this model first: a rebuilt table may carry values into them.
    QSet<const Entity *> made;
    for (const Entity *e : m_model->entities()) {
        if (e->superEntity())
            continue;
        const Entity *old = oldModel.entity(e->name());
        // New roots are those absent from the old model or a sub-entity there; their tables are
        // made empty.
        if (!old || old->superEntity()) {
            if (!createTableForEntity(e, error))
                return false;
            made.insert(e);
        }
    }
    for (const Entity *e : m_model->entities()) {
        if (e->superEntity() || made.contains(e))
            continue;
        const Entity *old = oldModel.entity(e->name());
        // old is a root of the old model here, since the new and formerly sub roots were made
        // above.
        if (signature(old) == signature(e))
            continue;
        const QString table = quoted(e->name());
        const QString temp = quoted(QStringLiteral("_T_%1").arg(e->name()));
        // The old table is kept aside under a temporary name until its rows are copied into the
        // new one.
        if (!exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2;").arg(table, temp), error))
            return false;
        // Indexes moved with the old table; drop them so that their names are free again.
        {
            QStringList indexNames;
            Statement list(*this,
                           QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=? "
                                          "AND sql IS NOT NULL;"),
                           error);
            if (!list)
                return false;
            const QByteArray t = QStringLiteral("_T_%1").arg(e->name()).toUtf8();
            sqlite3_bind_text(list.get(), 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            // The engine's own indexes carry no SQL and go with their table, so only the named
            // ones are listed and dropped.
            while (list.step() == SQLITE_ROW)
                indexNames << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 0)));
            for (const QString &name : indexNames) {
                if (!exec(QStringLiteral("DROP INDEX %1;").arg(quoted(name)), error))
                    return false;
            }
        }
        if (!createTableForEntity(e, error))
            return false;
        // Row ids, relationship columns and the entity type move with the rows, so identities and
        // links survive the rebuild.
        const QStringList oldColumns = columnNamesForEntity(old);
        // The id is always copied, so every object keeps its identity.
        QStringList shared{QStringLiteral("\"id\"")};
        for (const QString &c : columnNamesForEntity(e)) {
            if (oldColumns.contains(c))
                shared << c;
        }
        QStringList destination = shared;
        QStringList source = shared;
        QString where;
        // Old and new with sub-entities: the type is copied and rows of removed entities are
        // filtered out. Only the new one: every row gets the root's own type number. Only the old
        // one: only rows of the old root's own type are kept.
        if (!e->subEntities().isEmpty()) {
            destination << QStringLiteral("\"_entityType\"");
            if (!old->subEntities().isEmpty()) {
                source << QStringLiteral("\"_entityType\"");
                QStringList known;
                for (quint32 n : e->entityTypeNumbers())
                    known << QString::number(n);
                // Rows of entities that no longer exist are dropped with their entities.
                where =
                    QStringLiteral(" WHERE \"_entityType\" IN (%1)").arg(known.join(QStringLiteral(", ")));
            } else {
                source << QString::number(e->entityTypeNumber());
            }
        } else if (!old->subEntities().isEmpty()) {
            where = QStringLiteral(" WHERE \"_entityType\" = %1").arg(old->entityTypeNumber());
        }
        // Values an attribute of the old table held that a to-one relationship now takes over: each
        // moves into a row of the destination's new table with the same id, the relationship
        // pointing at it. One statement each, so that nothing is read into memory whole.
        QStringList carries;
        std::function<bool(const Entity *)> carry = [&](const Entity *x) {
            for (const store::Relationship &r : x->relationships()) {
                const QString from = quoted(r.carriedFrom);
                // A relationship carries an old attribute only if it is to-one, names an old
                // column that still exists, and its column is not already filled.
                if (r.toMany || r.carriedFrom.isEmpty() || !oldColumns.contains(from) ||
                    shared.contains(quoted(r.columnName())) || destination.contains(quoted(r.columnName())))
                    continue;
                // The destination's table must be new in this migration, so the inserted rows with
                // copied ids cannot clash with rows already there.
                if (!made.contains(r.destination)) {
                    platform::setError(
                        error,
                        store::storeError(store::ModelMismatch,
                                          QStringLiteral("Store Error: %1 of %2 cannot be carried into "
                                                         "%3, whose table was there before")
                                              .arg(r.carriedFrom, x->name(), r.destinationName)));
                    return false;
                }
                destination << quoted(r.columnName());
                // The relationship gets the row's own id where the old value was set: row 7 with
                // value x gives a destination row 7 holding x in carriedInto, and the relationship
                // points at 7.
                source << QStringLiteral("CASE WHEN %1 IS NULL THEN NULL ELSE \"id\" END").arg(from);
                carries << QStringLiteral("INSERT INTO %1 (\"id\", %2) SELECT \"id\", %3 FROM %4%5%6 IS NOT "
                                          "NULL;")
                               .arg(quoted(r.destination->name()), quoted(r.carriedInto), from, temp,
                                    where.isEmpty() ? QStringLiteral(" WHERE ")
                                                    : where + QStringLiteral(" AND "))
                               .arg(from);
            }
            for (const Entity *sub : x->subEntities()) {
                if (!carry(sub))
                    return false;
            }
            return true;
        };
        if (!carry(e))
            return false;
        // The main copy runs first; the carries read from the temporary table, which is dropped
        // only after them.
        if (!exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4%5;")
                      .arg(table, destination.join(QStringLiteral(", ")), source.join(QStringLiteral(", ")),
                           temp, where),
                  error))
            return false;
        for (const QString &sql : std::as_const(carries)) {
            if (!exec(sql, error))
                return false;
        }
        if (!exec(QStringLiteral("DROP TABLE %1;").arg(temp), error))
            return false;
    }
    // Tables of old roots that are no longer roots in the new model are dropped with their rows.
    for (const Entity *old : oldModel.entities()) {
        if (old->superEntity())
            continue;
        const Entity *now = m_model->entity(old->name());
        if (now && !now->superEntity())
            continue;
        if (!exec(QStringLiteral("DROP TABLE %1;").arg(quoted(old->name())), error))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Statements and transactions

sqlite3_stmt *EncryptedStore::preparedStatementForQuery(const QString &sql, platform::Error *error)
{
    // Counted on every request, cached or not.
    ++m_useCount;
    // A suspended store reconnects here, so statement users never see the suspension.
    if (!m_database && m_suspended && !resume(error))
        return nullptr;
    if (!m_database) {
        platform::setError(error, databaseError());
        return nullptr;
    }
    // A cached statement is returned as it is, the same object for every use of the same text.
    if (sqlite3_stmt *cached = m_statements.value(sql))
        return cached;
    if (g_sqlDebug)
        VLOG_INFO(QStringLiteral("SQL DEBUG: %1").arg(sql));
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_database, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        platform::setError(error, databaseError());
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (m_statements.size() < kStatementCacheLimit)
        m_statements.insert(sql, stmt);
    return stmt;
}

bool EncryptedStore::exec(const QString &sql, platform::Error *error)
{
    Statement stmt(*this, sql, error);
    return stmt && stmt.run(error);
}

bool EncryptedStore::performInTransaction(const std::function<bool()> &block, platform::Error *error)
{
    // Holds the store's use lock for the whole transaction.
    UseLock lock(*this);
    // A read-only connection takes no write lock (and writes no journal).
    if (!exec(m_readOnly ? QStringLiteral("BEGIN;") : QStringLiteral("BEGIN EXCLUSIVE;"), error))
        return false;
    // A failed block is rolled back and reports only the error it set itself.
    if (!block()) {
        // The block's own error is the one to report; a failed rollback is only logged.
        platform::Error rollbackError;
        if (!exec(QStringLiteral("ROLLBACK;"), &rollbackError))
            VLOG_ERROR(QStringLiteral("Store Error: rolling back a transaction on %1 failed: %2")
                           .arg(m_path, rollbackError.toString()));
        return false;
    }
    platform::Error commitError;
    // After a successful commit, a writable store also flushes the folder; a failed flush makes
    // the call fail even though the commit happened.
    if (exec(QStringLiteral("COMMIT;"), &commitError))
        return m_readOnly || flushCommit(error);
    // Some failures (a full disk, an I/O error) make the engine roll back by itself; otherwise the
    // transaction is still open and is rolled back here. Either way the commit's error is reported.
    if (m_database && !sqlite3_get_autocommit(m_database)) {
        platform::Error rollbackError;
        if (!exec(QStringLiteral("ROLLBACK;"), &rollbackError))
            VLOG_ERROR(QStringLiteral("Store Error: rolling back a transaction on %1 failed: %2")
                           .arg(m_path, rollbackError.toString()));
    }
    platform::setError(error, commitError);
    return false;
}

bool EncryptedStore::flushCommit(platform::Error *error)
{
    // The engine's own name of the file, links resolved: its journal lies beside it.
    const char *name = m_database ? sqlite3_db_filename(m_database, "main") : nullptr;
    if (!name || !*name)
        return true; // a temporary database has no journal on the disk
    const QString folder = platform::paths::parent(QFile::decodeName(name));
    platform::Error flushError;
    // Flushing the folder makes the journal's removal at commit durable on the disk.
    if (platform::flushEntryAtPath(folder, &flushError))
        return true;
    VLOG_ERROR(QStringLiteral("Store Error: a commit to %1 could not be flushed to the disk: %2")
                   .arg(m_path, flushError.toString()));
    platform::setError(error, flushError);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Re-keying

namespace {

// The engine's raw keys: 32 bytes of key, optionally followed by the database's 16 bytes of salt.
constexpr qsizetype kRawKeyBytes = 32;
constexpr qsizetype kSaltBytes = 16;

int hexValue(char digit)
{
    // Accepts both cases of digit; -1 marks anything that is not hex.
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// "x'<key><salt>'" in upper-case hex, in a buffer that is wiped.
crypto::SecureBytes rawKeyText(const crypto::SecureBytes &key, QByteArrayView salt)
{
    static const char digits[] = "0123456789ABCDEF";
    // Three bytes for x and two quotes plus two digits per byte: a 32-byte key with 16 bytes of
    // salt gives 99 bytes.
    crypto::SecureBytes text(3 + 2 * (key.size() + salt.size()));
    unsigned char *out = text.data();
    *out++ = 'x';
    *out++ = '\'';
    // High nibble first: the byte 0xA7 becomes A then 7.
    const auto put = [&out](unsigned char byte) {
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 15];
    };
    for (qsizetype i = 0; i < key.size(); ++i)
        put(key.data()[i]);
    for (const char byte : salt)
        put(static_cast<unsigned char>(byte));
    *out = '\'';
    return text;
}

// The key bytes of a raw key "x'<64 hex>...'".
crypto::SecureBytes keyOfRawKey(QByteArrayView text)
{
    // Takes only the first 32 digit pairs after the opening x and quote; any salt digits that
    // follow are not read.
    crypto::SecureBytes key(kRawKeyBytes);
    for (qsizetype i = 0; i < kRawKeyBytes; ++i)
        key.data()[i] =
            static_cast<unsigned char>(hexValue(text[2 + 2 * i]) << 4 | hexValue(text[3 + 2 * i]));
    return key;
}

} // namespace

bool EncryptedStore::isRawKey(QByteArrayView passphrase)
{
    // A raw key is 67 or 99 bytes long: x, quote, 64 or 96 hex digits and a closing quote.
    const qsizetype digits = passphrase.size() - 3;
    if (digits != 2 * kRawKeyBytes && digits != 2 * (kRawKeyBytes + kSaltBytes))
        return false;
    if ((passphrase[0] != 'x' && passphrase[0] != 'X') || passphrase[1] != '\'' || passphrase.back() != '\'')
        return false;
    for (const char digit : passphrase.sliced(2, digits)) {
        if (hexValue(digit) < 0)
            return false;
    }
    return true;
}

std::optional<crypto::SecureBytes> EncryptedStore::rawKey(platform::Error *error)
{
    // Builds the engine's raw key text for the open keyed store and returns it only after a fresh
    // connection keyed with it opens the file.
    UseLock lock(*this);
    const auto unavailable = [&](const QString &why) -> std::optional<crypto::SecureBytes> {
        const platform::Error failure = store::storeError(
            store::RawKeyUnavailable,
            QStringLiteral("Store Error: the raw key of %1 cannot be made: %2").arg(m_path, why));
        VLOG_ERROR(failure.description());
        platform::setError(error, failure);
        return std::nullopt;
    };
    if (!isKeyed())
        return unavailable(QStringLiteral("the store is not keyed"));
    if (m_suspended && !resume(error))
        return std::nullopt;
    if (!m_database)
        return unavailable(QStringLiteral("the database is not open"));
    const auto pragmaText = [this](const char *sql) -> std::optional<QByteArray> {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_database, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return std::nullopt;
        }
        std::optional<QByteArray> value;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    };
    // The salt is the first bytes of the file, as the engine keeps it.
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // O_NOFOLLOW makes a symbolic link at the path fail; the first 16 bytes are read without
    // following it.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool saltRead = fd >= 0 && ::pread(fd, salt.data(), size_t(salt.size()), 0) == salt.size();
    if (fd >= 0)
        ::close(fd);
    if (!saltRead)
        return unavailable(QStringLiteral("its salt cannot be read"));
    std::optional<crypto::SecureBytes> key;
    // A passphrase that is already a raw key gives its key bytes directly; the salt still comes
    // from the file.
    if (isRawKey(m_passphrase.view())) {
        key = keyOfRawKey(m_passphrase.view());
    } else {
        // The engine's own settings: PBKDF2 with HMAC-SHA1 (an engine that names another function
        // is not followed) and its number of rounds.
        const std::optional<QByteArray> function = pragmaText("PRAGMA cipher_kdf_algorithm;");
        if (function && !function->endsWith("SHA1"))
            return unavailable(
                QStringLiteral("the engine derives its keys with %1").arg(QString::fromLatin1(*function)));
        // Missing or non-positive rounds refuse, since no key could match the engine's.
        const int rounds = pragmaText("PRAGMA kdf_iter;").value_or(QByteArray()).toInt();
        if (rounds <= 0)
            return unavailable(QStringLiteral("the engine names no number of rounds"));
        crypto::KeyDerivationSettings settings;
        settings.keySize = int(kRawKeyBytes);
        settings.saltSize = int(kSaltBytes);
        settings.rounds = rounds;
        key = crypto::deriveKey(m_passphrase, salt, settings);
        if (!key)
            return unavailable(QStringLiteral("the key cannot be derived"));
    }
    crypto::SecureBytes raw = rawKeyText(*key, salt);
    // Taken only once it opens the database as it is.
    sqlite3 *check = nullptr;
    platform::Error checkError;
    // This wrapper also records the identity of the file it opened; the check connection is closed
    // whether or not it succeeds.
    if (!openConnection(&check, raw.view(), &checkError))
        return unavailable(QStringLiteral("the key made does not open it (%1)").arg(checkError.toString()));
    sqlite3_close(check);
    return raw;
}

bool EncryptedStore::changePassphrase(const QString &passphrase, platform::Error *error, bool *flushed)
{
    UseLock lock(*this);
    if (flushed)
        *flushed = false;
    // The re-key's commit is flushed as every other: its folder, once the journal is gone.
    const auto flushRekey = [&] {
        // The flush's error is not reported: its outcome reaches the caller only through flushed.
        const bool done = flushCommit(nullptr);
        if (flushed)
            *flushed = done;
    };
    if (!m_database) {
        platform::setError(error, databaseError());
        return false;
    }
    if (!isKeyed()) {
        platform::setError(error,
                           store::storeError(store::NotKeyed, QStringLiteral("Store Error: an unkeyed store "
                                                                             "cannot be re-keyed")));
        return false;
    }
    if (passphrase.isEmpty()) {
        platform::setError(error,
                           store::storeError(store::EmptyPassphrase, QStringLiteral("Store Error: the new "
                                                                                    "passphrase is empty")));
        return false;
    }
    crypto::SecureBytes newKey = crypto::SecureBytes::fromUtf8(passphrase);
    // Cached statements are finalized before the key changes underneath them.
    dropCachedStatements();
    const int rc = sqlite3_rekey(m_database, newKey.constData(), int(newKey.size()));
    // The engine answers OK even when it could not rewrite the pages: check the file itself with
    // a connection of its own, keyed with the new passphrase, that reads every page.
    bool verified = false;
    if (rc == SQLITE_OK) {
        sqlite3 *check = nullptr;
        // Opening already reads the first page with the new key; quick_check then reads every
        // page.
        if (openConnection(&check, newKey.view(), nullptr)) {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(check, "PRAGMA quick_check;", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                verified = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok") == 0;
            sqlite3_finalize(stmt);
            sqlite3_close(check);
        }
    }
    if (verified) {
        m_passphrase = std::move(newKey);
        flushRekey();
        return true;
    }
    // The connection may now hold a half-applied key: start over with the old one.
    sqlite3_close(m_database);
    m_database = nullptr;
    platform::Error reopenError;
    // If the old key still opens the file, the store keeps it and the call fails with RekeyFailed.
    if (openConnection(&m_database, m_passphrase.view(), &reopenError)) {
        if (!configureConnection(&reopenError)) {
            close();
            VLOG_ERROR(
                QStringLiteral("Store Error: re-keying %1 failed and the database cannot be reopened: %2")
                    .arg(m_path, reopenError.toString()));
            platform::setError(error, reopenError);
            return false;
        }
        VLOG_ERROR(
            QStringLiteral("Store Error: re-keying %1 failed; the database keeps its old key").arg(m_path));
        platform::setError(
            error, store::storeError(store::RekeyFailed,
                                     QStringLiteral("Store Error: the database could not be re-keyed")));
        return false;
    }
    // The old key no longer opens it: the new one must, or the store stays closed.
    if (openConnection(&m_database, newKey.view(), &reopenError) && configureConnection(&reopenError)) {
        VLOG_WARN(QStringLiteral("Store Error: re-keying %1 was only confirmed on reopening").arg(m_path));
        m_passphrase = std::move(newKey);
        flushRekey();
        return true;
    }
    // Neither key opens the file: the store is closed and isOpen reports false.
    close();
    VLOG_ERROR(QStringLiteral("Store Error: re-keying %1 failed and the database cannot be reopened: %2")
                   .arg(m_path, reopenError.toString()));
    platform::setError(error, reopenError);
    return false;
}
