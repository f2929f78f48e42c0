// An index written by an earlier program (model 2: the thumbnail in the item's record, "icon")
// opened by this one: every item, group and thumbnail is kept, the thumbnails move into records of
// their own, and an item removed afterwards takes its thumbnail with it.

#include "../VaultTestSupport.h"
#include "TestSupport.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQVaultIndexModel.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace vaulttest;

namespace {

// The index model as the earlier program built it (version 2), to write its files.
std::shared_ptr<const store::Model> modelTwo()
{
    // Every attribute of the version-2 model except the file record's hidden sub path is declared
    // as a byte array, because each value in that index is stored already encrypted by the vault's
    // value cryptor.
    const auto bytes = QMetaType::QByteArray;
    // The builder's number is the model version the store records, here 2, so the current program
    // opens an index of an older model.
    store::Model::Builder builder(2);
    // In this model an item holds its thumbnail itself, in "icon"; the test expects that after
    // opening, the thumbnails are records of their own.
    builder.entity(VQVaultIndexModel::kItemEntity)
        .attribute(QStringLiteral("originPath"), bytes)
        .attribute(QStringLiteral("hiddenState"), bytes)
        .attribute(QStringLiteral("icon"), bytes)
        .attribute(QStringLiteral("size"), bytes)
        .attribute(QStringLiteral("lastUsedDate"), bytes)
        .attribute(QStringLiteral("creationDate"), bytes)
        .attribute(QStringLiteral("isFolder"), bytes)
        .attribute(QStringLiteral("quickHide"), bytes)
        .attribute(QStringLiteral("bookmark"), bytes)
        .attribute(QStringLiteral("originFolder"), bytes)
        .toOne(QStringLiteral("representedFileRecord"), VQVaultIndexModel::kFileRecordEntity)
        .toMany(QStringLiteral("childrenRecords"), VQVaultIndexModel::kFileRecordEntity,
                QStringLiteral("parent"))
        .toOne(QStringLiteral("category"), VQVaultIndexModel::kCategoryEntity, QStringLiteral("items"));
    // File records belong to an item through "parent", the inverse of the item's
    // "childrenRecords", as the index of the current model also links them.
    builder.entity(VQVaultIndexModel::kFileRecordEntity)
        .attribute(QStringLiteral("hiddenSubPath"), QMetaType::QString, true)
        .attribute(QStringLiteral("binaryAttributes"), bytes)
        .attribute(QStringLiteral("finderInfo"), bytes)
        .attribute(QStringLiteral("resourceFork"), bytes)
        .attribute(QStringLiteral("extendedSecurityOptions"), bytes)
        .toOne(QStringLiteral("parent"), VQVaultIndexModel::kItemEntity, QStringLiteral("childrenRecords"));
    builder.entity(VQVaultIndexModel::kCategoryEntity)
        .attribute(QStringLiteral("title"), bytes)
        .toMany(QStringLiteral("items"), VQVaultIndexModel::kItemEntity, QStringLiteral("category"));
    return builder.build();
}

// Encodes a 250 by 250 picture filled with one colour as PNG bytes in memory: the bytes an item's
// "icon" holds in the old index.
QByteArray pngOf(const QColor &colour)
{
    QImage picture(250, 250, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return data;
}

class IndexMigrationTest : public VaultFixture
{
};

} // namespace

TEST_F(IndexMigrationTest, AnIndexOfModelTwoKeepsEveryItemAndThumbnail)
{
    // A vault of this program gives the key, its wrap and "one"; its index is then written again
    // as the earlier program wrote it.
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    // The cryptor is a shared pointer and outlives vault.reset(), so the old-format values below
    // are encrypted with this vault's key and can be read once the password opens it again.
    const std::shared_ptr<const VQValueCryptor> cryptor = vault->valueCryptor();
    const auto encrypted = [&](const QVariant &value) { return cryptor->encryptObject(value).value(); };
    QByteArray wrap;
    {
        auto index = vault->context();
        index->performAndWait([&] {
            store::FetchRequest request(VQVaultIndexModel::kFileRecordEntity);
            const auto records = index->fetch(request);
            // A freshly created vault holds exactly one file record; its resource fork is the
            // wrap, copied into the rebuilt index so that the same password still opens it.
            ASSERT_TRUE(records && records->size() == 1);
            wrap = records->first()->value(QStringLiteral("resourceFork")).toByteArray();
        });
    }
    ASSERT_FALSE(wrap.isEmpty());
    const QString folder = vault->vaultPath();
    const QString indexPath = folder + QStringLiteral("/tabula");
    // The vault is unloaded and its index file deleted so that a version-2 store can be written at
    // the same path.
    vault->unload();
    vault.reset();
    ASSERT_TRUE(QFile::remove(indexPath));

    // An invalid QColor marks an item without a thumbnail: items 1 and 4 get none, so 3 thumbnails
    // (items 0, 2 and 3) are expected; the even items 0, 2 and 4 join the group, giving it 3
    // items.
    const QList<QColor> colours{Qt::red, QColor(), Qt::blue, Qt::green, QColor()};
    {
        auto old = EncryptedStore::makeUnkeyedStore(indexPath, modelTwo());
        ASSERT_TRUE(old);
        auto index = store::Context::makeRoot(old);
        index->performAndWait([&] {
            // The key record is written again in the old model, carrying the wrap read above.
            store::ManagedObject *key = index->insertObject(VQVaultIndexModel::kFileRecordEntity);
            key->setValue(QStringLiteral("hiddenSubPath"), QStringLiteral("tabula"));
            key->setValue(QStringLiteral("resourceFork"), wrap);
            store::ManagedObject *group = index->insertObject(VQVaultIndexModel::kCategoryEntity);
            group->setValue(QStringLiteral("title"), encrypted(QStringLiteral("Pictures")));
            for (int i = 0; i < colours.size(); ++i) {
                store::ManagedObject *item = index->insertObject(VQVaultIndexModel::kItemEntity);
                item->setValue(QStringLiteral("originPath"),
                               encrypted(path(QStringLiteral("item-%1.png").arg(i))));
                item->setValue(QStringLiteral("hiddenState"), encrypted(QVariant(false)));
                item->setValue(QStringLiteral("isFolder"), encrypted(QVariant(false)));
                item->setValue(QStringLiteral("creationDate"), encrypted(QDateTime::currentDateTimeUtc()));
                if (colours[i].isValid())
                    item->setValue(QStringLiteral("icon"), encrypted(pngOf(colours[i])));
                if (i % 2 == 0)
                    item->setObject(QStringLiteral("category"), group);
            }
            ASSERT_TRUE(index->save());
        });
    }

    // Opening with the password must bring the version-2 index to the current model, which the
    // model version in the store's metadata then shows.
    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword), &delegate));
    EXPECT_EQ(vault->context()->store()->metadata().value(QStringLiteral("VelmoModelVersion")).toInt(),
              VQVaultIndexModel::model()->version());
    const QList<VQItem::Ptr> items = vault->items();
    ASSERT_EQ(items.size(), colours.size());
    ASSERT_EQ(vault->categories().size(), 1);
    EXPECT_EQ(vault->categories().first()->items().size(), 3);
    VQItem::Ptr pictured;
    for (const VQItem::Ptr &item : items) {
        // Recovers the item's number from its title: "item-3.png" gives "3.png" after the first
        // '-', then "3" before the '.'.
        const int i = item->title().section(QLatin1Char('-'), 1).section(QLatin1Char('.'), 0, 0).toInt();
        // Every item must give a stored thumbnail value; an item that had no icon gives an empty
        // one rather than none.
        const std::optional<QByteArray> stored = VQItem::readStoredThumbnail(item->storedThumbnailSource());
        ASSERT_TRUE(stored) << i;
        if (!colours[i].isValid()) {
            EXPECT_TRUE(stored->isEmpty()) << i;
            continue;
        }
        const QImage image = QImage::fromData(*stored);
        ASSERT_FALSE(image.isNull()) << i;
        // Pixel (5, 5) lies inside the filled picture, so after the move into its own record it
        // must still be the item's colour.
        EXPECT_EQ(image.pixelColor(5, 5), colours[i]) << i;
        // Item 2 has a thumbnail and belongs to the group, so removing it touches both.
        if (i == 2)
            pictured = item;
    }
    ASSERT_TRUE(pictured);

    // The thumbnails are records of their own now, and one goes with its item.
    const auto thumbnails = [&] {
        // Stays empty when the count fails; the lambda then answers -1, which matches none of the
        // expected counts.
        std::optional<qint64> count;
        auto index = vault->context();
        index->performAndWait(
            [&] { count = index->count(store::FetchRequest(VQVaultIndexModel::kThumbnailEntity)); });
        return count.value_or(-1);
    };
    EXPECT_EQ(thumbnails(), 3);
    // Removing item 2 must delete its thumbnail record as well, taking the count from 3 to 2.
    ASSERT_TRUE(vault->removeItemsInArray({pictured}));
    EXPECT_EQ(thumbnails(), 2);
    // After reopening, 4 items and 2 thumbnails show that the removal and the thumbnail's deletion
    // were saved.
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->items().size(), colours.size() - 1);
    EXPECT_EQ(thumbnails(), 2);
}
