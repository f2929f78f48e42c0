// Tests the encrypted store against real files: creating, reopening, migrating, rekeying, raw
// keys, read-only and suspended opens, and refusing bad or foreign files. Each test opens a store
// through the EncryptedStore factories, changes data through a root context inside on(...), then
// checks the file from outside through plain engine connections (query, execute) and byte
// snapshots (fileBytes). Many tests snapshot the file before a failing open and compare
// afterwards, and check that no "-journal" file is left. The codec define must come before the
// engine header so that it declares sqlite3_key.
#define SQLITE_HAS_CODEC 1
#include "FsTestHelpers.h"
#include "StoreFixtures.h"
#include "TestSupport.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/statvfs.h>

using namespace storetest;
using store::Context;
using store::ManagedObject;

namespace {

// Passphrase of every keyed store here; its UTF-8 bytes are also handed to query() as the engine
// key.
const QString kPass = QStringLiteral("correct horse");

// Runs one query on its own connection and returns the first column of every row as text.
QStringList query(const QString &path, const QString &sql, const QByteArray &key = {}, int column = 0)
{
    sqlite3 *db = nullptr;
    QStringList out;
    // A failed open yields one "<open failed>" row instead of an assertion. The handle is still
    // closed, because the engine can return a handle even when opening fails.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("<open failed>")};
    }
    // An empty key means an unkeyed file. The key has to be set before any statement touches the
    // file.
    if (!key.isEmpty())
        sqlite3_key(db, key.constData(), int(key.size()));
    sqlite3_stmt *stmt = nullptr;
    // A prepare failure yields one "<error: ...>" row. ForeignSchemaTest looks for that prefix to
    // skip cases the engine cannot build.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        out << QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    } else {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
        // A step failure appends the marker after any rows already read, so partial results stay
        // visible ahead of it.
        if (rc != SQLITE_DONE)
            out << QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    // Finalize also accepts the null statement left by a failed prepare.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Saves one note titled `title` through a new root context on the store, so each call is its own
// commit.
void addNote(const std::shared_ptr<EncryptedStore> &s, const QString &title)
{
    auto context = Context::makeRoot(s);
    on(context, [&] {
        store::ManagedObject *note = context->insertObject(QStringLiteral("VQNoteManagedObject"));
        note->setValue(QStringLiteral("title"), title);
        ASSERT_TRUE(context->save());
    });
}

// A keyed store gets one table per root entity plus `meta` with a single row of store metadata.
// The file shows neither the plain header nor any table name.
TEST(EncryptedStoreTest, NewDatabaseHasMetaAndOneTablePerRootEntity)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    auto s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isKeyed());
    EXPECT_EQ(s->metadata().value(QStringLiteral("NSStoreType")).toString(),
              QStringLiteral("EncryptedStore"));
    EXPECT_FALSE(s->identifier().isEmpty());
    // The store is dropped first, so the raw connections below read the file after it has let go
    // of it.
    s.reset();

    const QByteArray key = kPass.toUtf8();
    // ORDER BY name fixes the expected order: both entity tables sort before `meta` because
    // uppercase 'V' comes before lowercase 'm' in the engine's binary collation.
    QStringList tables = query(path, QStringLiteral("SELECT name FROM sqlite_master ORDER BY name;"), key);
    EXPECT_EQ(tables, (QStringList{QStringLiteral("VQNoteCategoryManagedObject"),
                                   QStringLiteral("VQNoteManagedObject"), QStringLiteral("meta")}));
    // Names are sorted because table_info lists columns in declaration order. The note's
    // `category_id` holds its to-one link to a group.
    QStringList noteColumns =
        query(path, QStringLiteral("PRAGMA table_info('VQNoteManagedObject');"), key, 1);
    noteColumns.sort();
    EXPECT_EQ(noteColumns, (QStringList{QStringLiteral("category_id"), QStringLiteral("content"),
                                        QStringLiteral("creationDate"), QStringLiteral("id"),
                                        QStringLiteral("lastUsedDate"), QStringLiteral("title")}));
    QStringList groupColumns =
        query(path, QStringLiteral("PRAGMA table_info('VQNoteCategoryManagedObject');"), key, 1);
    groupColumns.sort();
    EXPECT_EQ(groupColumns,
              (QStringList{QStringLiteral("id"), QStringLiteral("items_id"), QStringLiteral("title")}));
    EXPECT_EQ(query(path, QStringLiteral("SELECT COUNT(*) FROM meta;"), key),
              QStringList{QStringLiteral("1")});
    // Encrypted: nothing readable without the key.
    EXPECT_FALSE(fileBytes(path).contains("SQLite format 3"));
    // Neither the standard plain header nor a table name appears anywhere in the bytes, so both
    // the header page and the schema are encrypted.
    EXPECT_FALSE(fileBytes(path).contains("VQNoteManagedObject"));
}

// Only a root entity with sub-entities gets `_entityType`. Shape has Circle below it, and Circle's
// `radius` lives in the Shape table; Box has no sub-entities, so it gets no such column.
TEST(EncryptedStoreTest, EntityTypeColumnOnlyWithSubEntities)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("tabula"));
    ASSERT_TRUE(EncryptedStore::makeUnkeyedStore(path, shapesModel()));
    const QStringList shape = query(path, QStringLiteral("PRAGMA table_info('Shape');"), {}, 1);
    EXPECT_TRUE(shape.contains(QStringLiteral("_entityType")));
    EXPECT_TRUE(shape.contains(QStringLiteral("radius")));
    EXPECT_FALSE(query(path, QStringLiteral("PRAGMA table_info('Box');"), {}, 1)
                     .contains(QStringLiteral("_entityType")));
    // An unkeyed store writes an ordinary unencrypted file, with the standard header at byte 0.
    EXPECT_TRUE(fileBytes(path).startsWith("SQLite format 3"));
}

// Opening a file with the model it was made with must neither migrate nor rewrite anything: the
// identifier stays the same and every byte matches.
TEST(EncryptedStoreTest, ReopeningWithTheSameModelChangesNothing)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    auto s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass);
    ASSERT_TRUE(s);
    addNote(s, QStringLiteral("one"));
    const QString id = s->identifier();
    s.reset();
    // The snapshot is taken after the first store is gone, so the comparison covers only what the
    // second open writes.
    const QByteArray before = fileBytes(path);
    s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->identifier(), id);
    s.reset();
    EXPECT_EQ(fileBytes(path), before);
}

// One bad-input scenario. `open` tries the store and reports through its error argument; `damage`,
// when set, rewrites the file first, and an empty `damage` leaves the file intact.
struct BadInputCase
{
    const char *name;
    // Prepares the file (made by a keyed store holding one note) and returns the store to open.
    std::function<std::shared_ptr<EncryptedStore>(const QString &path, platform::Error *error)> open;
    std::function<void(const QString &path)> damage;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadInputTest : public ::testing::TestWithParam<BadInputCase>
{
};

// Each case starts from a keyed store holding one note, optionally damaged. The open must return
// null with a described error, leave the file byte-for-byte unchanged and leave no journal.
TEST_P(BadInputTest, FailsClearlyAndLeavesTheFileAlone)
{
    testsupport::LogCapture log;
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    {
        auto s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass);
        ASSERT_TRUE(s);
        addNote(s, QStringLiteral("kept"));
    }
    if (GetParam().damage)
        GetParam().damage(path);
    // The snapshot is taken after the damage, so only what the failing open might write is
    // compared.
    const QByteArray before = fileBytes(path);
    platform::Error error;
    EXPECT_EQ(GetParam().open(path, &error), nullptr);
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(error.description().isEmpty());
    EXPECT_EQ(fileBytes(path), before);
    // A leftover journal would make the next open roll it back into the file, so none may remain.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

// Deterministic filler from a linear congruential generator with a fixed seed. Each byte takes
// bits 16 to 23 of the state, so every run writes the same bytes.
QByteArray randomBytes(int size)
{
    QByteArray out(size, 0);
    quint32 x = 12345;
    for (char &c : out) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return out;
}

// Ways an open must fail: a wrong, empty or missing key, random bytes, a file cut in half, a file
// migrated past the program's model version, and another model at the same version.
INSTANTIATE_TEST_SUITE_P(
    Files, BadInputTest,
    ::testing::Values(
        BadInputCase{"WrongPassphrase",
                     [](const QString &p, platform::Error *e) {
                         return EncryptedStore::makeStoreWithDatabaseURL(p, notesModel(),
                                                                         QStringLiteral("wrong"), e);
                     },
                     {}},
        BadInputCase{"EmptyPassphrase",
                     [](const QString &p, platform::Error *e) {
                         return EncryptedStore::makeStoreWithDatabaseURL(p, notesModel(), QString(), e);
                     },
                     {}},
        BadInputCase{"UnkeyedOpenOfKeyedFile",
                     [](const QString &p, platform::Error *e) {
                         // A keyed file opened without a key must be refused, not read as a fresh
                         // empty database.
                         return EncryptedStore::makeUnkeyedStore(p, notesModel(), e);
                     },
                     {}},
        BadInputCase{"NotADatabase",
                     [](const QString &p, platform::Error *e) {
                         // The database is replaced by 8192 bytes of noise and opened with the
                         // right passphrase, so the failure comes from the content and not from
                         // the key.
                         return EncryptedStore::makeStoreWithDatabaseURL(p, notesModel(), kPass, e);
                     },
                     [](const QString &p) { testsupport::writeFile(p, randomBytes(8192)); }},
        BadInputCase{"NotADatabaseUnkeyed",
                     [](const QString &p, platform::Error *e) {
                         return EncryptedStore::makeUnkeyedStore(p, notesModel(), e);
                     },
                     [](const QString &p) { testsupport::writeFile(p, randomBytes(8192)); }},
        BadInputCase{"Truncated",
                     [](const QString &p, platform::Error *e) {
                         return EncryptedStore::makeStoreWithDatabaseURL(p, notesModel(), kPass, e);
                     },
                     [](const QString &p) {
                         const QByteArray all = fileBytes(p);
                         // Keeps the first half of the bytes: the first pages survive, the later
                         // ones are gone.
                         testsupport::writeFile(p, all.left(all.size() / 2));
                     }},
        BadInputCase{"NewerModelVersion",
                     [](const QString &p, platform::Error *e) {
                         // The file was migrated to version 2 below; this program knows version 1.
                         return EncryptedStore::makeStoreWithDatabaseURL(p, notesModel(1), kPass, e);
                     },
                     [](const QString &p) {
                         // Opening with version 2 migrates the file to it, so the open with
                         // version 1 then meets a newer file.
                         auto s = EncryptedStore::makeStoreWithDatabaseURL(p, notesModel(2), kPass);
                         ASSERT_TRUE(s);
                     }},
        BadInputCase{"SameVersionOtherModel",
                     [](const QString &p, platform::Error *e) {
                         // The shapes model at version 1 carries the same number as the notes
                         // file, so the version check alone cannot reject it.
                         return EncryptedStore::makeStoreWithDatabaseURL(p, shapesModel(1), kPass, e);
                     },
                     {}}),
    [](const auto &param) { return std::string(param.param.name); });

// The error carries NewerModelVersion and quotes the version stored in the file, 3, not the
// version asked for, 2.
TEST(EncryptedStoreTest, NewerModelVersionIsNamedInTheError)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    ASSERT_TRUE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(3), kPass));
    platform::Error error;
    EXPECT_FALSE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(2), kPass, &error));
    EXPECT_EQ(error.code(), store::NewerModelVersion);
    EXPECT_TRUE(error.description().contains(QStringLiteral("version 3")));
}

// An open that fails on a missing file must not create an empty file along the way. The log line
// is matched word for word.
TEST(EncryptedStoreTest, FailedOpenOfAMissingFileLeavesNoFile)
{
    testsupport::LogCapture log;
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    EXPECT_FALSE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), QString()));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[Encrypted Store]: can't add persistent store for security notes")));
}

// A plain engine file with a table of its own is refused as NotAStoreDatabase and is not extended
// with the store's tables.
TEST(EncryptedStoreTest, AForeignDatabaseIsNotTakenOver)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("other.db"));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE other(x);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const QByteArray before = fileBytes(path);
    platform::Error error;
    EXPECT_FALSE(EncryptedStore::makeUnkeyedStore(path, notesModel(), &error));
    EXPECT_EQ(error.code(), store::NotAStoreDatabase);
    EXPECT_EQ(fileBytes(path), before);
}

// Rekeying rewrites the file under the new passphrase while the store's own connection stays
// usable.
TEST(EncryptedStoreTest, ChangePassphraseRekeysTheFile)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    auto s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass);
    ASSERT_TRUE(s);
    addNote(s, QStringLiteral("before"));
    ASSERT_TRUE(s->changePassphrase(QStringLiteral("new secret")));
    addNote(s, QStringLiteral("after")); // the open connection keeps working
    s.reset();
    testsupport::LogCapture log;
    // The old passphrase no longer opens the file.
    EXPECT_FALSE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass));
    s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), QStringLiteral("new secret"));
    ASSERT_TRUE(s);
    auto context = Context::makeRoot(s);
    // Both notes, the one written before the rekey and the one written after, are there under the
    // new key.
    on(context,
       [&] { EXPECT_EQ(context->count(store::FetchRequest(QStringLiteral("VQNoteManagedObject"))), 2); });
    // An empty new passphrase is refused.
    EXPECT_FALSE(s->changePassphrase(QString()));
}

TEST(EncryptedStoreTest, FailedRekeyIsReportedAndKeepsTheOldKey)
{
    testsupport::LogCapture log;
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    auto s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass);
    ASSERT_TRUE(s);
    addNote(s, QStringLiteral("precious"));

    // A reader holding the file makes the engine's page rewrite fail; the engine still answers OK.
    sqlite3 *reader = nullptr;
    // The reader opens with the old passphrase and starts a read transaction, which the held
    // statement keeps open past the query on meta.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &reader), SQLITE_OK);
    sqlite3_key(reader, kPass.toUtf8().constData(), int(kPass.toUtf8().size()));
    sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM meta;", nullptr, nullptr, nullptr);
    sqlite3_stmt *hold = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT title FROM VQNoteManagedObject;", -1, &hold, nullptr),
              SQLITE_OK);
    // One step without finishing leaves the statement active, so the reader keeps its lock until
    // the finalize below.
    ASSERT_EQ(sqlite3_step(hold), SQLITE_ROW);

    platform::Error error;
    // Because the engine reports success, the store has to notice the failed rewrite itself; the
    // call must fail with RekeyFailed.
    EXPECT_FALSE(s->changePassphrase(QStringLiteral("new secret"), &error));
    EXPECT_EQ(error.code(), store::RekeyFailed);
    // The lock is released only after the failed rekey, so the later save can write.
    sqlite3_finalize(hold);
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    // The store still works under the old key, and so does a fresh open.
    addNote(s, QStringLiteral("later"));
    s.reset();
    // The new passphrase opens nothing, so the file is still under the old key alone.
    EXPECT_FALSE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), QStringLiteral("new secret")));
    s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass);
    ASSERT_TRUE(s);
    auto context = Context::makeRoot(s);
    // Two notes: "precious" and "later".
    on(context,
       [&] { EXPECT_EQ(context->count(store::FetchRequest(QStringLiteral("VQNoteManagedObject"))), 2); });
}

// The raw key opens the database as it is keyed now, as a passphrase of the store or of a plain
// connection, and nothing of the passphrase is in it; a store opened with it gives it back as it is,
// and can be re-keyed to a passphrase. After a re-key the old raw key opens nothing.
TEST(EncryptedStoreTest, TheRawKeyOpensTheDatabaseAndHoldsNoPassphrase)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    auto s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass);
    ASSERT_TRUE(s);
    addNote(s, QStringLiteral("kept"));
    const std::optional<crypto::SecureBytes> raw = s->rawKey();
    ASSERT_TRUE(raw);
    const QByteArray text = raw->toByteArray();
    EXPECT_TRUE(EncryptedStore::isRawKey(text)) << text.constData();
    // Length 99: "x'", 64 hex digits for a 32-byte key, 32 hex digits for a 16-byte salt and the
    // closing quote, that is 3 + 2 × (32 + 16).
    EXPECT_EQ(text.size(), 3 + 2 * (32 + 16));
    EXPECT_FALSE(text.contains(kPass.toUtf8()));
    // Neither the passphrase text nor its hex form appears in the key; the hex form is compared
    // without regard to case.
    EXPECT_FALSE(text.toLower().contains(kPass.toUtf8().toHex()));
    // The file's salt is the tail of the key.
    EXPECT_TRUE(text.chopped(1).endsWith(fileBytes(path).left(16).toHex().toUpper()));
    // query() uses the raw key text directly as its key, so a plain connection accepts it as it
    // is.
    EXPECT_EQ(query(path, QStringLiteral("SELECT title FROM VQNoteManagedObject;"), text),
              QStringList{QStringLiteral("kept")});
    s.reset();

    // Reopened with the raw key given as a passphrase; rawKey() must then return that same text
    // unchanged.
    s = EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), QString::fromLatin1(text));
    ASSERT_TRUE(s);
    const std::optional<crypto::SecureBytes> again = s->rawKey();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toByteArray(), text);
    // A store opened by raw key can still be rekeyed to a passphrase, and doing so changes its raw
    // key.
    ASSERT_TRUE(s->changePassphrase(QStringLiteral("new secret")));
    const std::optional<crypto::SecureBytes> changed = s->rawKey();
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->toByteArray(), text);
    s.reset();
    testsupport::LogCapture log;
    // The old raw key is dead after the rekey, while both the new passphrase and the new raw key
    // open the file.
    EXPECT_FALSE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), QString::fromLatin1(text)));
    EXPECT_TRUE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), QStringLiteral("new secret")));
    EXPECT_TRUE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(),
                                                         QString::fromLatin1(changed->toByteArray())));

    // An unkeyed store has none.
    auto unkeyed = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("tabula")), notesModel());
    ASSERT_TRUE(unkeyed);
    platform::Error error;
    // An unkeyed store has no key to give and reports RawKeyUnavailable.
    EXPECT_FALSE(unkeyed->rawKey(&error));
    EXPECT_EQ(error.code(), store::RawKeyUnavailable);
}

// In these cases isRawKey accepts "x'" or "X'", then 64 hex digits, optionally 32 more, then a
// single quote. It refuses 62 extra digits, a non-hex digit, another prefix, a double quote as the
// closing mark, plain text and the empty string.
TEST(EncryptedStoreTest, RawKeysAreToldFromPassphrases)
{
    const QByteArray key(64, 'A');
    const QByteArray salt(32, '0');
    const struct
    {
        QByteArray text;
        bool raw;
    } cases[] = {
        {"x'" + key + "'", true},
        {"X'" + key + salt + "'", true},
        {"x'" + key + salt.left(30) + "'", false},
        {"x'" + key.left(63) + "g'", false},
        {"y'" + key + "'", false},
        {"x'" + key + "\"", false},
        {"correct horse", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncryptedStore::isRawKey(c.text), c.raw) << c.text.constData();
}

TEST(EncryptedStoreTest, UnkeyedStoreCannotBeRekeyed)
{
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("tabula")), notesModel());
    ASSERT_TRUE(s);
    platform::Error error;
    EXPECT_FALSE(s->changePassphrase(QStringLiteral("x"), &error));
    EXPECT_EQ(error.code(), store::NotKeyed);
}

// Counts are case-insensitive: "B" in "abc" gives 1 and "an" in "banana" gives 2. An invalid
// pattern such as "(", a null pattern or a null subject gives 0.
TEST(EncryptedStoreTest, RegexpFunctionCountsCaseInsensitiveMatches)
{
    struct Case
    {
        const char *pattern;
        const char *subject;
        int expected;
    };
    const Case cases[] = {
        {"B", "abc", 1}, {"an", "banana", 2}, {"(", "abc", 0}, {"a", nullptr, 0}, {nullptr, "a", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(EncryptedStore::regexpCount(c.pattern, c.subject), c.expected)
            << c.pattern << " " << c.subject;
}

TEST(EncryptedStoreTest, MigrationKeepsIdsRelationshipsAndEntityTypes)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("tabula"));
    store::ObjectId boxId, circleId, shapeId;
    {
        auto s = EncryptedStore::makeUnkeyedStore(path, shapesModel(1));
        ASSERT_TRUE(s);
        auto context = Context::makeRoot(s);
        on(context, [&] {
            // Leave gaps in the ids so that renumbering would show.
            for (int i = 0; i < 3; ++i)
                context->insertObject(QStringLiteral("Box"));
            // The labelled box comes after three unlabelled ones, so if ids start at 1 it gets 4.
            store::ManagedObject *box = context->insertObject(QStringLiteral("Box"));
            box->setValue(QStringLiteral("label"), QStringLiteral("the box"));
            store::ManagedObject *circle = context->insertObject(QStringLiteral("Circle"));
            circle->setValue(QStringLiteral("radius"), 2.5);
            circle->setObject(QStringLiteral("box"), box);
            store::ManagedObject *shape = context->insertObject(QStringLiteral("Shape"));
            shape->setValue(QStringLiteral("name"), QStringLiteral("plain"));
            ASSERT_TRUE(context->save());
            boxId = box->objectId();
            circleId = circle->objectId();
            shapeId = shape->objectId();
        });
        // A second context deletes every other box, leaving the kept box with unused ids below it.
        auto cleanup = Context::makeRoot(s);
        on(cleanup, [&] {
            const auto boxes = cleanup->fetch(store::FetchRequest(QStringLiteral("Box"))).value();
            for (store::ManagedObject *b : boxes) {
                if (b->objectId() != boxId)
                    cleanup->deleteObject(b);
            }
            ASSERT_TRUE(cleanup->save());
        });
    }
    platform::Error error;
    // Opening with version 2 of the shapes model migrates the file in place; with this model the
    // Shape table gains `colour`.
    auto s = EncryptedStore::makeUnkeyedStore(path, shapesModel(2, true), &error);
    ASSERT_TRUE(s) << error.toString().toStdString();
    EXPECT_TRUE(
        query(path, QStringLiteral("PRAGMA table_info('Shape');"), {}, 1).contains(QStringLiteral("colour")));
    // No table whose name starts with "_T_" is left. ESCAPE makes the underscores literal, because
    // a bare `_` matches any one character in LIKE.
    EXPECT_TRUE(
        query(path, QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE '\\_T\\_%' ESCAPE '\\';"))
            .isEmpty());
    auto context = Context::makeRoot(s);
    on(context, [&] {
        const auto model = s->model();
        // The id is rebuilt from the new model's entity, the old row id and the store identifier,
        // so finding the object shows that row ids and the identifier survived.
        const store::ObjectId circle(model->entity(QStringLiteral("Circle")), circleId.rowId(),
                                     s->identifier());
        store::ManagedObject *c = context->existingObjectWithId(circle);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->value(QStringLiteral("radius")).toDouble(), 2.5);
        // The circle's to-one `box` still leads to the same row, and that box sees exactly one
        // shape in `shapes`.
        store::ManagedObject *box = c->object(QStringLiteral("box"));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->objectId().rowId(), boxId.rowId());
        EXPECT_EQ(box->value(QStringLiteral("label")).toString(), QStringLiteral("the box"));
        EXPECT_EQ(box->objects(QStringLiteral("shapes")).size(), 1);
        store::FetchRequest circles(QStringLiteral("Circle"));
        EXPECT_EQ(context->count(circles), 1);
        store::FetchRequest shapes(QStringLiteral("Shape"));
        // Two: the circle counts as a Shape next to the plain shape.
        EXPECT_EQ(context->count(shapes), 2);
        // New rows continue after the largest stored id.
        store::ManagedObject *fresh = context->insertObject(QStringLiteral("Box"));
        // If the kept box is 4 and boxes 1 to 3 were deleted, the new box gets 5, not a reused
        // lower id.
        EXPECT_EQ(fresh->objectId().rowId(), boxId.rowId() + 1);
    });
}

// Fills the file system of `folder` with a file `filler` until `keep` bytes are left free.
bool fillFileSystem(const QString &folder, const QString &filler, qint64 keep)
{
    // Free space comes from statvfs on the folder; any failure to query it, open the filler or
    // write ends with false.
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    // Space free to unprivileged writers, minus what must stay. For example, 1,000,000 bytes free
    // with keep 131072 leaves 868928 to write.
    qint64 left = qint64(info.f_bavail) * qint64(info.f_bsize) - keep;
    QFile file(filler);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(4096, 'f');
    // Only whole 4096-byte chunks are written, so up to 4095 bytes beyond `keep` stay free: 868928
    // becomes 212 chunks, with 576 bytes left over.
    while (left >= chunk.size()) {
        if (file.write(chunk) != chunk.size())
            return false;
        left -= chunk.size();
    }
    // Flushing pushes the buffered tail out to the file, so the space is really taken before the
    // test goes on.
    return file.flush();
}

// A commit that fails because the disk is full reports that failure, not the one of the rollback
// after it (which finds no transaction left: the engine already rolled back); the store stays usable.
TEST(EncryptedStoreTest, AFailedCommitReportsItsOwnError)
{
    testsupport::TempDir dir;
    const QString mountPoint = dir.file(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkdir(mountPoint));
    QString mountFailure;
    // The body runs in a private mount namespace so the small tmpfs exists only for this test. The
    // returned text is non-empty when no namespace could be made.
    const QString skip = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(mountPoint); // 4 MB
        if (!mountFailure.isEmpty())
            return;
        const QString filler = mountPoint + QStringLiteral("/filler");
        auto s = EncryptedStore::makeUnkeyedStore(mountPoint + QStringLiteral("/tabula"), notesModel());
        ASSERT_TRUE(s);
        // One note is committed first, so there is data that must survive the failed save.
        addNote(s, QStringLiteral("kept"));
        // Room for the rollback journal of the few pages that change, none for the new pages.
        ASSERT_TRUE(fillFileSystem(mountPoint, filler, 128 * 1024));
        auto context = Context::makeRoot(s);
        on(context, [&] {
            store::ManagedObject *note = context->insertObject(QStringLiteral("VQNoteManagedObject"));
            note->setValue(QStringLiteral("title"), QStringLiteral("too big"));
            // A megabyte of content needs far more new pages than the 128 KiB left free, so the
            // commit runs out of space.
            note->setValue(QStringLiteral("content"), testsupport::pattern(1024 * 1024));
            platform::Error error;
            EXPECT_FALSE(context->save(&error));
            // The error keeps the engine's domain and SQLITE_FULL, and its text says nothing of a
            // missing transaction, so the rollback's complaint did not replace it.
            EXPECT_EQ(error.domain(), QString::fromLatin1(store::kSQLiteErrorDomain));
            EXPECT_EQ(error.code(), SQLITE_FULL) << error.toString().toStdString();
            EXPECT_FALSE(error.description().contains(QStringLiteral("no transaction")))
                << error.toString().toStdString();
            // The failed save leaves the context's changes pending, so they can be saved again.
            EXPECT_TRUE(context->hasChanges());
        });
        // With room again, the same changes save, and the first note is still there.
        ASSERT_TRUE(QFile::remove(filler));
        // The same pending insert saves now that the space is back.
        on(context, [&] {
            platform::Error error;
            EXPECT_TRUE(context->save(&error)) << error.toString().toStdString();
        });
        auto reader = Context::makeRoot(s);
        // Two notes: "kept" and "too big".
        on(reader,
           [&] { EXPECT_EQ(reader->count(store::FetchRequest(QStringLiteral("VQNoteManagedObject"))), 2); });
    });
    // Skips are decided after the namespace run, because a GTEST_SKIP inside the lambda would only
    // return from the lambda.
    if (!skip.isEmpty())
        GTEST_SKIP() << "no private mount namespace: " << skip.toStdString();
    if (!mountFailure.isEmpty())
        GTEST_SKIP() << mountFailure.toStdString();
}

// Runs statements on a connection of its own (no key); false on the first failure.
bool execute(const QString &path, const QStringList &statements)
{
    sqlite3 *db = nullptr;
    // Opens read-write without a key, so this works only on unkeyed files.
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
              SQLITE_OK;
    for (const QString &sql : statements) {
        // After the first failure the remaining statements are skipped, but the handle is still
        // closed.
        if (ok)
            ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
}

// Files written before the store kept row-id high-water marks have none: opening one takes the
// largest id in use, ids that rows still point at included (the earlier code could delete a group
// under its note), so that a new row never takes an id that is already known.
TEST(EncryptedStoreTest, AFileWithoutRowIdMarksNeverReusesAnIdItHolds)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("tabula"));
    const auto model = notesModel();
    store::ObjectId noteId, lastGroupId;
    {
        auto s = EncryptedStore::makeUnkeyedStore(path, model);
        ASSERT_TRUE(s);
        auto context = Context::makeRoot(s);
        on(context, [&] {
            // Three groups; `group` ends as the last of them, with the largest id, and the note
            // points at it.
            ManagedObject *group = nullptr;
            for (int i = 0; i < 3; ++i)
                group = context->insertObject(QStringLiteral("VQNoteCategoryManagedObject"));
            ManagedObject *note = context->insertObject(QStringLiteral("VQNoteManagedObject"));
            note->setObject(QStringLiteral("category"), group);
            ASSERT_TRUE(context->save());
            noteId = note->objectId();
            lastGroupId = group->objectId();
        });
    }
    // The state the earlier code could leave: the newest group deleted under its note, and a store
    // description without marks.
    const QByteArray plist = query(path, QStringLiteral("SELECT plist FROM meta;")).value(0).toUtf8();
    QJsonObject meta = QJsonDocument::fromJson(plist).object();
    ASSERT_FALSE(meta.isEmpty());
    // Dropping this key leaves a file with no row-id high-water marks.
    meta.remove(QStringLiteral("VelmoRowIdHighWaterMarks"));
    QString text = QString::fromUtf8(QJsonDocument(meta).toJson(QJsonDocument::Compact));
    // Single quotes are doubled because the JSON text goes inside a SQL string literal below.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    // Deleting the last group leaves the note's reference to its id in place, so that id survives
    // only in the dangling reference.
    ASSERT_TRUE(execute(
        path,
        {QStringLiteral("DELETE FROM VQNoteCategoryManagedObject WHERE id = %1;").arg(lastGroupId.rowId()),
         QStringLiteral("UPDATE meta SET plist = CAST('%1' AS BLOB);").arg(text)}));

    auto s = EncryptedStore::makeUnkeyedStore(path, model);
    ASSERT_TRUE(s);
    auto context = Context::makeRoot(s);
    on(context, [&] {
        ManagedObject *group = context->insertObject(QStringLiteral("VQNoteCategoryManagedObject"));
        // The new group's id must pass the deleted one, which is still known through the note's
        // reference, not only the largest live row.
        EXPECT_GT(group->objectId().rowId(), lastGroupId.rowId());
        ASSERT_TRUE(context->save());
        // Had the deleted id been reused, the new group would list the note as an item and the
        // note would show it as its category; both stay empty.
        EXPECT_TRUE(group->objects(QStringLiteral("items")).isEmpty());
        EXPECT_EQ(context->existingObjectWithId(noteId)->object(QStringLiteral("category")), nullptr);
    });
}

TEST(EncryptedStoreTest, TheEngineIsSqlcipherAloneWithItsDefaultSettings)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("litera"));
    ASSERT_TRUE(EncryptedStore::makeStoreWithDatabaseURL(path, notesModel(), kPass));
    // Defaults of the packaged engine, none of them set by the store.
    const QByteArray key = kPass.toUtf8();
    // A non-empty cipher_version shows that the linked engine is the cipher build.
    EXPECT_FALSE(query(path, QStringLiteral("PRAGMA cipher_version;"), key).value(0).isEmpty());
    EXPECT_EQ(query(path, QStringLiteral("PRAGMA cipher_page_size;"), key),
              QStringList{QStringLiteral("1024")});
    EXPECT_EQ(query(path, QStringLiteral("PRAGMA kdf_iter;"), key), QStringList{QStringLiteral("64000")});

    // /proc/self/maps lists every file mapped into this process, shared libraries included.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libsqlcipher"));
    EXPECT_FALSE(mapped.contains("libsqlite3"));
}

// Runs ldd on the test binary and, when it is configured, the bench binary, and requires
// libsqlcipher and no libsqlite3 among their libraries.
TEST(EncryptedStoreTest, BinariesDoNotLinkLibsqlite3)
{
    QStringList binaries{QCoreApplication::applicationFilePath()};
#ifdef VELMO_BENCH_STORE_PATH
    binaries << QStringLiteral(VELMO_BENCH_STORE_PATH);
#endif
    for (const QString &binary : binaries) {
        // A binary that is not built skips the whole test, including any binary left in the list.
        if (!QFile::exists(binary))
            GTEST_SKIP() << binary.toStdString() << " is not built";
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {binary});
        // ldd gets up to 30 seconds.
        ASSERT_TRUE(ldd.waitForFinished(30000));
        const QByteArray out = ldd.readAllStandardOutput();
        EXPECT_TRUE(out.contains("libsqlcipher")) << binary.toStdString();
        EXPECT_FALSE(out.contains("libsqlite3")) << binary.toStdString();
    }
}

// Leaves at `path` an unkeyed store holding the note "one", closed again.
void writeStoreWithOneNote(const QString &path)
{
    auto s = EncryptedStore::makeUnkeyedStore(path, notesModel());
    ASSERT_TRUE(s);
    addNote(s, QStringLiteral("one"));
}

// An unkeyed store may come from a stranger's drive: anything in its schema but the store's own
// plain tables and indexes is refused before any other statement runs, and the file is left as
// it was.
struct ForeignSchemaCase
{
    const char *name;
    const char *sql;
};

void PrintTo(const ForeignSchemaCase &c, std::ostream *os)
{
    *os << c.name;
}

class ForeignSchemaTest : public ::testing::TestWithParam<ForeignSchemaCase>
{
};

// Plants the object through query(), skipping cases the engine rejects. Then both a read-write and
// a read-only open must fail, the first with NotAStoreDatabase, and the file must stay untouched.
TEST_P(ForeignSchemaTest, IsRefusedAndTheFileIsLeftAlone)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("tabula"));
    ASSERT_NO_FATAL_FAILURE(writeStoreWithOneNote(path));
    // A schema statement returns no rows, so success shows as an empty list and failure as an
    // "<error" row.
    const QStringList added = query(path, QString::fromLatin1(GetParam().sql));
    if (!added.isEmpty() && added.first().startsWith(QStringLiteral("<error")))
        GTEST_SKIP() << "the engine cannot make this here: " << added.first().toStdString();
    const QByteArray before = fileBytes(path);
    platform::Error error;
    EXPECT_FALSE(EncryptedStore::makeUnkeyedStore(path, notesModel(), &error));
    EXPECT_EQ(error.code(), store::NotAStoreDatabase) << error.toString().toStdString();
    // Read-only access is refused as well, so the schema check runs whatever the access mode.
    EXPECT_FALSE(
        EncryptedStore::makeUnkeyedStore(path, notesModel(), &error, EncryptedStore::Access::ReadOnly));
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

INSTANTIATE_TEST_SUITE_P(
    EncryptedStoreTest, ForeignSchemaTest,
    ::testing::Values(
        ForeignSchemaCase{"Trigger",
                          "CREATE TRIGGER t BEFORE INSERT ON VQNoteManagedObject BEGIN SELECT 1; END;"},
        ForeignSchemaCase{"View", "CREATE VIEW v AS SELECT * FROM VQNoteManagedObject;"},
        ForeignSchemaCase{"VirtualTable", "CREATE VIRTUAL TABLE w USING fts4(x);"},
        ForeignSchemaCase{"ForeignTable", "CREATE TABLE other(x);"},
        ForeignSchemaCase{"ExpressionIndex", "CREATE INDEX e ON VQNoteManagedObject (lower(title));"},
        ForeignSchemaCase{"CheckedColumn",
                          "ALTER TABLE VQNoteManagedObject ADD COLUMN c CHECK (length(c) < 9);"}),
    [](const ::testing::TestParamInfo<ForeignSchemaCase> &info) { return std::string(info.param.name); });

// A read-only open never creates a file and never writes to an existing one, even when a save is
// attempted.
TEST(EncryptedStoreTest, AReadOnlyStoreWritesNothing)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("tabula"));
    platform::Error error;
    // Read-only on a missing file fails instead of creating it.
    EXPECT_FALSE(
        EncryptedStore::makeUnkeyedStore(path, notesModel(), &error, EncryptedStore::Access::ReadOnly));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_NO_FATAL_FAILURE(writeStoreWithOneNote(path));
    const QByteArray before = fileBytes(path);
    auto s = EncryptedStore::makeUnkeyedStore(path, notesModel(), &error, EncryptedStore::Access::ReadOnly);
    ASSERT_TRUE(s) << error.toString().toStdString();
    auto context = Context::makeRoot(s);
    on(context, [&] {
        const auto notes = context->fetch(store::FetchRequest(QStringLiteral("VQNoteManagedObject")));
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->size(), 1);
        store::ManagedObject *note = context->insertObject(QStringLiteral("VQNoteManagedObject"));
        note->setValue(QStringLiteral("title"), QStringLiteral("two"));
        // The save is refused; once the store is closed the bytes still match.
        EXPECT_FALSE(context->save());
    });
    s.reset();
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

TEST(EncryptedStoreTest, ASuspendedStoreOpensAgainOnlyOnItsOwnFile)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("tabula"));
    auto s = EncryptedStore::makeUnkeyedStore(path, notesModel());
    ASSERT_TRUE(s);
    addNote(s, QStringLiteral("one"));
    // Suspending must not count as a use.
    const quint64 uses = s->useCount();
    ASSERT_TRUE(s->suspend());
    EXPECT_TRUE(s->isSuspended());
    // Suspended but still reported open; the next save reopens it on its own.
    EXPECT_TRUE(s->isOpen());
    EXPECT_EQ(s->useCount(), uses);
    addNote(s, QStringLiteral("two")); // opened again by the save
    EXPECT_FALSE(s->isSuspended());
    EXPECT_EQ(query(path, QStringLiteral("SELECT count(*) FROM VQNoteManagedObject;")),
              QStringList{QStringLiteral("2")});

    // Another file in its place is not taken for it.
    ASSERT_TRUE(s->suspend());
    const QString other = dir.file(QStringLiteral("other"));
    ASSERT_TRUE(EncryptedStore::makeUnkeyedStore(other, notesModel()));
    // The reopener now hands the store a different file, and the fetch must fail instead of
    // reading that file as its own.
    s->setHeldReopener([other] { return EncryptedStore::HeldReach{other, nullptr}; });
    auto context = Context::makeRoot(s);
    on(context,
       [&] { EXPECT_FALSE(context->fetch(store::FetchRequest(QStringLiteral("VQNoteManagedObject")))); });
}

} // namespace
