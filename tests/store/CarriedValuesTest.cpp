// A large value that an older model kept in a row, moved into a table of its own when the file is
// migrated (the row keeps a cascading to-one relationship to it): what the migration keeps, what a
// migration cut short leaves, and rows deleted in cascade.

#define SQLITE_HAS_CODEC 1
#include "StoreFixtures.h"
#include "TestSupport.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/resource.h>

using namespace storetest;
using store::Context;
using store::ManagedObject;

namespace {

const QString kAlbum = QStringLiteral("Album");
const QString kCover = QStringLiteral("Cover");
const char kCutFileVariable[] = "VELMO_TEST_CUT_MIGRATION_FILE";

// Version 1 keeps an album's picture in the album's row; version 2 keeps it in a cover row of its
// own that the album points at (deleted with the album).
std::shared_ptr<const store::Model> albumsModel(int version)
{
    store::Model::Builder b(version);
    b.entity(kAlbum)
        .attribute(QStringLiteral("title"), QMetaType::QString)
        .attribute(QStringLiteral("notes"), QMetaType::QByteArray);
    if (version == 1) {
        b.attribute(QStringLiteral("picture"), QMetaType::QByteArray);
        b.attribute(QStringLiteral("year"), QMetaType::LongLong);
    } else {
        b.attribute(QStringLiteral("year"), QMetaType::LongLong)
            .toOne(QStringLiteral("cover"), kCover, {}, store::DeleteRule::Cascade)
            .carry(QStringLiteral("picture"), QStringLiteral("cover"), QStringLiteral("data"));
        b.entity(kCover).attribute(QStringLiteral("data"), QMetaType::QByteArray);
    }
    return b.build();
}

QByteArray pictureOf(int i, qsizetype size)
{
    return testsupport::pattern(size).replace(0, 4, QByteArray::number(1000 + i));
}

// Stores `count` albums with the model of version 1, every third without a picture, with a gap in
// their ids (the first album is deleted); answers the ids of the albums kept.
QList<qint64> storeVersionOne(const QString &path, int count, qsizetype pictureSize)
{
    QList<qint64> ids;
    auto s = EncryptedStore::makeUnkeyedStore(path, albumsModel(1));
    EXPECT_TRUE(s);
    if (!s)
        return ids;
    auto context = Context::makeRoot(s);
    on(context, [&] {
        ManagedObject *gone = context->insertObject(kAlbum);
        for (int i = 0; i < count; ++i) {
            ManagedObject *album = context->insertObject(kAlbum);
            album->setValue(QStringLiteral("title"), QStringLiteral("album %1").arg(i));
            album->setValue(QStringLiteral("year"), 1990 + i);
            if (i % 3 != 2)
                album->setValue(QStringLiteral("picture"), pictureOf(i, pictureSize));
            ids.append(album->objectId().rowId());
        }
        ASSERT_TRUE(context->save());
        context->deleteObject(gone);
        ASSERT_TRUE(context->save());
    });
    return ids;
}

// Checks that the albums `ids` are all there with their values: through model 1 (their pictures in
// their rows) or model 2 (their pictures in cover rows).
void expectAlbums(const std::shared_ptr<EncryptedStore> &s, const QList<qint64> &ids, qsizetype pictureSize)
{
    const bool covers = s->model()->version() == 2;
    auto context = Context::makeRoot(s);
    on(context, [&] {
        EXPECT_EQ(context->count(store::FetchRequest(kAlbum)), ids.size());
        if (covers)
            EXPECT_EQ(context->count(store::FetchRequest(kCover)), ids.size() - ids.size() / 3);
        for (int i = 0; i < ids.size(); ++i) {
            const store::ObjectId id(s->model()->entity(kAlbum), ids[i], s->identifierToken());
            ManagedObject *album = context->existingObjectWithId(id);
            ASSERT_TRUE(album) << i;
            EXPECT_EQ(album->value(QStringLiteral("title")).toString(), QStringLiteral("album %1").arg(i));
            EXPECT_EQ(album->value(QStringLiteral("year")).toLongLong(), 1990 + i);
            const QByteArray expected = i % 3 != 2 ? pictureOf(i, pictureSize) : QByteArray();
            QByteArray picture;
            if (!covers) {
                picture = album->value(QStringLiteral("picture")).toByteArray();
            } else if (ManagedObject *cover = album->object(QStringLiteral("cover"))) {
                picture = cover->value(QStringLiteral("data")).toByteArray();
                EXPECT_FALSE(expected.isEmpty()) << "album " << i << " has a cover it never had";
            }
            EXPECT_EQ(picture, expected) << "album " << i;
        }
    });
}

// Opens the file with model 2 (which migrates it) in a child process that dies by the file-size
// limit while the migration writes: the kill of a power cut, in the middle of the transaction.
TEST(CarriedValuesTest, DISABLED_ChildCutByTheFileSizeLimit)
{
    const QString path = qEnvironmentVariable(kCutFileVariable);
    ASSERT_FALSE(path.isEmpty());
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlim_t limit = rlim_t(QFileInfo(path).size() + 64 * 1024);
    const rlimit fileSize{limit, limit};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &fileSize), 0);
    EncryptedStore::makeUnkeyedStore(path, albumsModel(2));
    // Reached only when the migration wrote nothing beyond the limit.
    std::fprintf(stderr, "the migration was not cut\n");
}

} // namespace

// The migration moves every picture as it is into a cover row (the album's id), the album points
// at it, an album without a picture has no cover; ids, values and new ids go on as before, and the
// album's table no longer holds the column.
TEST(CarriedValuesTest, AMigrationMovesEveryValueIntoARowOfItsOwn)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("albums"));
    constexpr qsizetype kPictureSize = 20 * 1024;
    const QList<qint64> ids = storeVersionOne(path, 30, kPictureSize);
    ASSERT_EQ(ids.size(), 30);

    // A read-only store migrates nothing: it refuses the file and leaves it as it is.
    const QByteArray before = fileBytes(path);
    platform::Error error;
    EXPECT_FALSE(
        EncryptedStore::makeUnkeyedStore(path, albumsModel(2), &error, EncryptedStore::Access::ReadOnly));
    EXPECT_EQ(error.code(), store::ReadOnlyStore);
    EXPECT_EQ(fileBytes(path), before);

    auto s = EncryptedStore::makeUnkeyedStore(path, albumsModel(2), &error);
    ASSERT_TRUE(s) << error.toString().toStdString();
    expectAlbums(s, ids, kPictureSize);
    auto context = Context::makeRoot(s);
    on(context, [&] {
        ManagedObject *album = context->insertObject(kAlbum);
        ManagedObject *cover = context->insertObject(kCover);
        album->setObject(QStringLiteral("cover"), cover);
        EXPECT_GT(album->objectId().rowId(), ids.last());
        // Above the cover of the last album with a picture (the last album has none).
        EXPECT_GT(cover->objectId().rowId(), ids[ids.size() - 2]);
        EXPECT_TRUE(context->save());
    });
    s.reset();

    // What it made opens again as a store of model 2 (its schema is the store's own).
    s = EncryptedStore::makeUnkeyedStore(path, albumsModel(2), &error);
    ASSERT_TRUE(s) << error.toString().toStdString();
    on(Context::makeRoot(s), [] {});
    s.reset();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA table_info('Album');", -1, &stmt, nullptr), SQLITE_OK);
    QStringList columns;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_FALSE(columns.contains(QStringLiteral("picture"))) << columns.join(u',').toStdString();
    EXPECT_TRUE(columns.contains(QStringLiteral("cover_id")));
}

// A migration cut short by the death of the process (the file-size limit kills it while it writes)
// leaves the file of model 1 whole: the program of model 1 opens it with every picture, and the
// next opening with model 2 migrates it.
TEST(CarriedValuesTest, AMigrationCutShortLeavesTheOldModelWhole)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("albums"));
    // More than the engine's page cache holds, so that the migration writes to the file before
    // its commit.
    constexpr qsizetype kPictureSize = 40 * 1024;
    const QList<qint64> ids = storeVersionOne(path, 150, kPictureSize);
    ASSERT_EQ(ids.size(), 150);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCutFileVariable), path);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CarriedValuesTest.DISABLED_ChildCutByTheFileSizeLimit"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(300000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
    // The cut transaction's journal is what brings the file back.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("-journal")));

    platform::Error error;
    auto old = EncryptedStore::makeUnkeyedStore(path, albumsModel(1), &error);
    ASSERT_TRUE(old) << error.toString().toStdString();
    expectAlbums(old, ids, kPictureSize);
    old.reset();

    auto s = EncryptedStore::makeUnkeyedStore(path, albumsModel(2), &error);
    ASSERT_TRUE(s) << error.toString().toStdString();
    expectAlbums(s, ids, kPictureSize);
}

// Deleting a row deletes the row its cascading to-one points at, also when no context had loaded
// either of them and when that row is already gone; the rows of others stay.
TEST(CarriedValuesTest, ADeletedRowTakesItsCascadingTargetWithIt)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("albums"));
    auto s = EncryptedStore::makeUnkeyedStore(path, albumsModel(2));
    ASSERT_TRUE(s);
    QList<store::ObjectId> albums;
    QList<store::ObjectId> covers;
    on(Context::makeRoot(s), [] {});
    auto writer = Context::makeRoot(s);
    on(writer, [&] {
        for (int i = 0; i < 3; ++i) {
            ManagedObject *album = writer->insertObject(kAlbum);
            ManagedObject *cover = writer->insertObject(kCover);
            cover->setValue(QStringLiteral("data"), pictureOf(i, 4096));
            album->setObject(QStringLiteral("cover"), cover);
            albums << album->objectId();
            covers << cover->objectId();
        }
        ASSERT_TRUE(writer->save());
    });
    writer.reset();

    // The second album's cover is deleted first (through another context).
    auto other = Context::makeRoot(s);
    on(other, [&] {
        other->deleteObject(other->existingObjectWithId(covers[1]));
        ASSERT_TRUE(other->save());
    });
    auto deleter = Context::makeRoot(s);
    on(deleter, [&] {
        deleter->deleteObject(deleter->existingObjectWithId(albums[0]));
        deleter->deleteObject(deleter->existingObjectWithId(albums[1]));
        platform::Error error;
        ASSERT_TRUE(deleter->save(&error)) << error.toString().toStdString();
    });
    auto reader = Context::makeRoot(s);
    on(reader, [&] {
        EXPECT_EQ(reader->count(store::FetchRequest(kCover)), 1);
        platform::Error error;
        EXPECT_FALSE(reader->readValue(covers[0], QStringLiteral("data"), &error));
        const std::optional<QVariant> kept = reader->readValue(covers[2], QStringLiteral("data"));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->toByteArray(), pictureOf(2, 4096));
    });
}

// Before a save, the rule holds for objects not saved yet: an inserted cover goes with its album,
// deleted in the same context or in a child whose changes reach a parent that has not saved them;
// nothing of either is written.
TEST(CarriedValuesTest, AnUnsavedTargetGoesWithItsDeletedObject)
{
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("albums")), albumsModel(2));
    ASSERT_TRUE(s);
    auto parent = Context::makeRoot(s);
    auto child = Context::makeChild(parent);
    const auto insertAlbumWithCover = [](const std::shared_ptr<Context> &context) {
        ManagedObject *album = context->insertObject(kAlbum);
        ManagedObject *cover = context->insertObject(kCover);
        cover->setValue(QStringLiteral("data"), pictureOf(0, 100));
        album->setObject(QStringLiteral("cover"), cover);
        return album;
    };
    on(parent, [&] { parent->deleteObject(insertAlbumWithCover(parent)); });
    store::ObjectId inChild;
    on(child, [&] {
        inChild = insertAlbumWithCover(child)->objectId();
        ASSERT_TRUE(child->save());
        child->deleteObject(child->existingObjectWithId(inChild));
        ASSERT_TRUE(child->save());
    });
    on(parent, [&] {
        ASSERT_TRUE(parent->save());
        EXPECT_EQ(parent->count(store::FetchRequest(kAlbum)), 0);
        EXPECT_EQ(parent->count(store::FetchRequest(kCover)), 0);
    });
    auto reader = Context::makeRoot(s);
    on(reader, [&] { EXPECT_EQ(reader->count(store::FetchRequest(kCover)), 0); });
}

// Objects that point at each other through cascading relationships, or one at itself, go together,
// each once: unsaved (in the context, or deleted in a child whose changes reach it) and saved.
TEST(CarriedValuesTest, CascadesThatComeBackToWhereTheyStartedDeleteEachObjectOnce)
{
    const QString link = QStringLiteral("Link");
    const QString next = QStringLiteral("next");
    store::Model::Builder builder(1);
    builder.entity(link)
        .attribute(QStringLiteral("name"), QMetaType::QString)
        .toOne(next, link, {}, store::DeleteRule::Cascade);
    const std::shared_ptr<const store::Model> model = builder.build();
    ASSERT_TRUE(model);
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("links")), model);
    ASSERT_TRUE(s);
    // `size` links, each pointing at the next and the last at the first.
    const auto ring = [&](Context &context, int size) {
        QList<ManagedObject *> links;
        for (int i = 0; i < size; ++i)
            links << context.insertObject(link);
        for (int i = 0; i < size; ++i)
            links[i]->setObject(next, links[(i + 1) % size]);
        return links.first()->objectId();
    };
    const auto count = [&](Context &context) {
        return context.count(store::FetchRequest(link)).value_or(-1);
    };
    auto parent = Context::makeRoot(s);
    auto child = Context::makeChild(parent);
    on(parent, [&] {
        parent->deleteObject(parent->existingObjectWithId(ring(*parent, 1)));
        parent->deleteObject(parent->existingObjectWithId(ring(*parent, 3)));
        EXPECT_EQ(count(*parent), 0);
    });
    QList<store::ObjectId> inChild;
    on(child, [&] {
        inChild = {ring(*child, 1), ring(*child, 2)};
        ASSERT_TRUE(child->save());
        for (const store::ObjectId &id : std::as_const(inChild))
            child->deleteObject(child->existingObjectWithId(id));
        ASSERT_TRUE(child->save());
    });
    QList<store::ObjectId> saved;
    on(parent, [&] {
        EXPECT_EQ(count(*parent), 0);
        saved = {ring(*parent, 1), ring(*parent, 3)};
        ASSERT_TRUE(parent->save());
        EXPECT_EQ(count(*parent), 4);
    });
    auto deleter = Context::makeRoot(s);
    on(deleter, [&] {
        for (const store::ObjectId &id : std::as_const(saved))
            deleter->deleteObject(deleter->existingObjectWithId(id));
        platform::Error error;
        ASSERT_TRUE(deleter->save(&error)) << error.toString().toStdString();
    });
    auto reader = Context::makeRoot(s);
    on(reader, [&] { EXPECT_EQ(count(*reader), 0); });
}
