// Object store against plain prepared SQLCipher statements: inserting 100,000 objects of a
// two-attribute entity through a context and one save, and fetching them back with a predicate
// on the indexed attribute (reading both values of every object). Prints the times and the ratios
// store time / plain time, keyed and unkeyed.
//
//   velmo-bench-store [--rounds N (default 11)]
//
// The store and the plain statements take turns, round after round (each going first in every other
// round); each figure is the median of the rounds with its least ("-min") and most ("-max"), and each
// ratio is taken within its round.

#define SQLITE_HAS_CODEC 1
#include "BenchRounds.h"
#include "BenchSupport.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "store/Model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlcipher/sqlite3.h>

namespace {

// Sized so the fetch checks below need 64-bit sums: the keys 0 to 99,999 add up to 4,999,950,000,
// beyond the range of int.
constexpr int kCount = 100000;
const QString kPassphrase = QStringLiteral("bench passphrase");

// Built once in main and shared by every store run, keyed and unkeyed: one entity "Item" with a
// long long "key" and a string "name".
std::shared_ptr<const store::Model> benchModel()
{
    store::Model::Builder b;
    b.entity(QStringLiteral("Item"))
        .attribute(QStringLiteral("key"), QMetaType::LongLong, true)
        .attribute(QStringLiteral("name"), QMetaType::QString);
    return b.build();
}

// Milliseconds of one run's two timed phases; runStore and runPlain each fill both.
struct Times
{
    double insertMs = 0;
    double fetchMs = 0;
};

// Every run starts from an absent file, so no run inserts into or fetches from rows left by an
// earlier round; the "-journal" file is removed too, so a leftover journal is not found at the
// next open.
void removeDatabase(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// Any failure to open, save or fetch ends the whole process with status 1, so a round never
// reports a time for work that failed.
Times runStore(const QString &path, bool keyed, const std::shared_ptr<const store::Model> &model)
{
    removeDatabase(path);
    Times t;
    auto s = keyed ? EncryptedStore::makeStoreWithDatabaseURL(path, model, kPassphrase)
                   : EncryptedStore::makeUnkeyedStore(path, model);
    if (!s) {
        std::fprintf(stderr, "cannot open the store\n");
        std::exit(1);
    }
    {
        auto context = store::Context::makeRoot(s);
        QElapsedTimer timer;
        timer.start();
        bool ok = false;
        // The timer spans performAndWait, so insertMs counts both building the objects and the
        // single save that writes them.
        context->performAndWait([&] {
            for (int i = 0; i < kCount; ++i) {
                store::ManagedObject *o = context->insertObject(QStringLiteral("Item"));
                o->setValue(QStringLiteral("key"), qlonglong(i));
                o->setValue(QStringLiteral("name"), QStringLiteral("item %1").arg(i));
            }
            ok = context->save();
        });
        t.insertMs = double(timer.nsecsElapsed()) / 1e6;
        if (!ok) {
            std::fprintf(stderr, "store save failed\n");
            std::exit(1);
        }
    }
    {
        // A second root context over the same store does the fetch, apart from the context that
        // inserted the objects.
        auto context = store::Context::makeRoot(s);
        QElapsedTimer timer;
        timer.start();
        qint64 sum = 0;
        qsizetype chars = 0;
        context->performAndWait([&] {
            store::FetchRequest request(QStringLiteral("Item"));
            // Keys run from 0 to kCount - 1, so key >= 0 matches every object; the comparison is
            // there so that the fetch filters on the attribute, as the plain statement's WHERE key
            // >= ? does.
            request.predicate = store::Predicate::compare(QStringLiteral("key"),
                                                          store::Predicate::Operator::GreaterThanOrEqual, 0);
            auto result = context->fetch(request);
            if (!result || result->size() != kCount) {
                std::fprintf(stderr, "store fetch failed\n");
                std::exit(1);
            }
            for (store::ManagedObject *o : std::as_const(*result)) {
                sum += o->value(QStringLiteral("key")).toLongLong();
                chars += o->value(QStringLiteral("name")).toString().size();
            }
        });
        t.fetchMs = double(timer.nsecsElapsed()) / 1e6;
        // The key sum must equal 0 + 1 + ... + 99,999 = kCount * (kCount - 1) / 2, and chars must
        // be nonzero, so the names were read back too; this exit prints no message.
        if (sum != qint64(kCount) * (kCount - 1) / 2 || chars == 0)
            std::exit(1);
    }
    return t;
}

// sqlite3_step reports success as SQLITE_DONE or SQLITE_ROW rather than SQLITE_OK, so all three
// pass; any other code prints SQLite's message and exits with 1.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

Times runPlain(const QString &path, bool keyed)
{
    removeDatabase(path);
    Times t;
    sqlite3 *db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), db, "open");
    if (keyed) {
        const QByteArray key = kPassphrase.toUtf8();
        // The key is set right after the open, before the schema statement first touches the file,
        // with the same passphrase the keyed store uses.
        check(sqlite3_key(db, key.constData(), int(key.size())), db, "key");
    }
    // The columns have no declared types; the index on key gives the WHERE key >= ? below an index
    // to use.
    check(sqlite3_exec(db,
                       "CREATE TABLE Item ('id' integer primary key, 'key', 'name');"
                       "CREATE INDEX Item_key_index ON Item (key);",
                       nullptr, nullptr, nullptr),
          db, "schema");
    {
        QElapsedTimer timer;
        timer.start();
        sqlite3_stmt *insert = nullptr;
        // One exclusive transaction around all 100,000 inserts is the plain counterpart of the
        // store's single save; without it each step would commit on its own.
        check(sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), db, "begin");
        check(sqlite3_prepare_v2(db, "INSERT INTO Item (id, key, name) VALUES (?, ?, ?);", -1, &insert,
                                 nullptr),
              db, "prepare");
        for (int i = 0; i < kCount; ++i) {
            const QByteArray name = QStringLiteral("item %1").arg(i).toUtf8();
            // Ids run from 1 to kCount while keys run from 0 to kCount - 1, the same keys and
            // names runStore writes.
            sqlite3_bind_int64(insert, 1, i + 1);
            sqlite3_bind_int64(insert, 2, i);
            // SQLITE_TRANSIENT makes SQLite copy the text, because `name` is destroyed at the end
            // of each iteration, before the next step.
            sqlite3_bind_text(insert, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(insert), db, "insert");
            // Resetting lets the same prepared statement run again; all three parameters are bound
            // afresh on every pass.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
        t.insertMs = double(timer.nsecsElapsed()) / 1e6;
    }
    {
        QElapsedTimer timer;
        timer.start();
        // Each row becomes an object holding its id, both values and the name decoded to a
        // QString, so this side also pays for building one object per row.
        struct Item
        {
            qint64 id;
            qint64 key;
            QString name;
        };
        std::vector<Item> items;
        sqlite3_stmt *select = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT id, key, name FROM Item WHERE key >= ?;", -1, &select, nullptr),
              db, "prepare");
        sqlite3_bind_int64(select, 1, 0);
        int rc;
        // The loop stops at the first code other than SQLITE_ROW; check accepts SQLITE_DONE and
        // exits on anything else.
        while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(select, 2));
            items.push_back(Item{sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1),
                                 QString::fromUtf8(text, sqlite3_column_bytes(select, 2))});
        }
        check(rc, db, "select");
        sqlite3_finalize(select);
        qint64 sum = 0;
        qsizetype chars = 0;
        for (const Item &item : items) {
            sum += item.key;
            chars += item.name.size();
        }
        // The time includes the summing loop, as the store's fetch time includes reading both
        // values of every object.
        t.fetchMs = double(timer.nsecsElapsed()) / 1e6;
        if (items.size() != size_t(kCount) || sum != qint64(kCount) * (kCount - 1) / 2 || chars == 0)
            std::exit(1);
    }
    sqlite3_close(db);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Takes the --rounds value from the arguments, or 11 without one; a count of zero or less is a
    // usage error.
    const int rounds = bench::takeRounds(args, 11);
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: velmo-bench-store [--rounds N]\n");
        return 2;
    }
    // Both runs reuse the same two file names in this folder in every round, since each run first
    // removes what the last one left.
    QTemporaryDir dir;
    const auto model = benchModel();
    std::printf("objects: %d\n", kCount);
    bench::print("rounds", double(rounds));
    // Keyed runs come first, then unkeyed; each mode gathers its own figures, so medians and
    // ratios never mix the two.
    for (bool keyed : {true, false}) {
        bench::RoundFigures figures;
        const auto storeRound = [&] {
            const Times s = runStore(dir.filePath(QStringLiteral("store.db")), keyed, model);
            figures.add("store-insert-ms", s.insertMs);
            figures.add("store-fetch-ms", s.fetchMs);
            return true;
        };
        const auto plainRound = [&] {
            const Times p = runPlain(dir.filePath(QStringLiteral("plain.db")), keyed);
            figures.add("sql-insert-ms", p.insertMs);
            figures.add("sql-fetch-ms", p.fetchMs);
            return true;
        };
        // The two runs alternate which goes first from round to round; the last function runs
        // after each round's pair, so each ratio compares the store and plain times of the same
        // round.
        bench::interleave(rounds, {storeRound, plainRound}, [&] {
            figures.addRatio("insert-ratio", "store-insert-ms", "sql-insert-ms");
            figures.addRatio("fetch-ratio", "store-fetch-ms", "sql-fetch-ms");
            return true;
        });
        std::printf("mode: %s\n", keyed ? "keyed" : "unkeyed");
        figures.print();
    }
    return 0;
}
