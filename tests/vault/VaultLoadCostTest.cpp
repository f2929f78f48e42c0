// What a load reads of a vault index and what it keeps per item: the values a list row needs, and
// no thumbnail, no large record value, no object context and no record per item.

#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/metadata/FileAttributes.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <malloc.h>

using namespace vaulttest;

namespace {

using namespace VQVaultIndexModel::ItemKey;

class VaultLoadCostTest : public VaultFixture
{
protected:
    // Stores `count` hidden items straight in the index, each with a large thumbnail and a root
    // record with a large resource fork (of `forkSize` bytes when given); items of even number belong
    // to one group and carry the tag "Work".
    void storeItems(VQVault &vault, int count, qsizetype largeSize, qsizetype forkSize = -1)
    {
        const std::shared_ptr<const VQValueCryptor> cryptor = vault.valueCryptor();
        const auto encrypted = [&](const QVariant &value) { return cryptor->encryptObject(value).value(); };
        QByteArray large(largeSize, Qt::Uninitialized);
        for (char &c : large)
            c = char(QRandomGenerator::global()->bounded(256));
        vault::FileAttributes tagged;
        tagged.extendedAttributes.insert(vault::FileAttributes::kTagsAttributeName, "Work");
        const QByteArray taggedValue = encrypted(tagged.toData());
        const QByteArray thumbnailValue = encrypted(large);
        auto index = vault.context();
        index->performAndWait([&] {
            store::ManagedObject *group = index->insertObject(VQVaultIndexModel::kCategoryEntity);
            group->setValue(QStringLiteral("title"), encrypted(QStringLiteral("Group")));
            for (int i = 0; i < count; ++i) {
                store::ManagedObject *item = index->insertObject(VQVaultIndexModel::kItemEntity);
                item->setValue(kOriginPath, encrypted(path(QStringLiteral("item-%1.txt").arg(i))));
                item->setValue(kHiddenState, encrypted(QVariant(true)));
                item->setValue(kIsFolder, encrypted(QVariant(false)));
                item->setValue(kSize, encrypted(QVariant(qulonglong(1000 + i))));
                item->setValue(kCreationDate, encrypted(QDateTime::currentDateTimeUtc()));
                store::ManagedObject *thumbnail = index->insertObject(VQVaultIndexModel::kThumbnailEntity);
                thumbnail->setValue(VQVaultIndexModel::ThumbnailKey::kImage, thumbnailValue);
                item->setObject(kThumbnail, thumbnail);
                store::ManagedObject *root = index->insertObject(VQVaultIndexModel::kFileRecordEntity);
                root->setValue(QStringLiteral("hiddenSubPath"), QStringLiteral("T%1/mtei-%2").arg(i).arg(i));
                if (forkSize != 0)
                    root->setValue(QStringLiteral("resourceFork"),
                                   forkSize < 0 ? large : large.left(forkSize));
                if (i % 2 == 0) {
                    root->setValue(QStringLiteral("binaryAttributes"), taggedValue);
                    item->setObject(kCategory, group);
                }
                root->setObject(QStringLiteral("parent"), item);
                item->setObject(kRepresentedFileRecord, root);
            }
            ASSERT_TRUE(index->save());
        });
    }
};

} // namespace

// The load reads the values of a row (origin, state, size, dates, group) and the key and tags of a
// hidden tree's root, never a thumbnail or a record's large values: at most 1 KiB per item beyond a
// fixed base, where each item stores more than 64 KiB. Each item starts without a context of its
// own, makes one when it first changes, and its change is stored.
TEST_F(VaultLoadCostTest, ALoadReadsOnlyWhatARowNeedsAndItemsMakeTheirContextWhenTheyChange)
{
    constexpr int kItems = 200;
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    storeItems(*vault, kItems, 32 * 1024);
    vault = reopen(vault);
    ASSERT_TRUE(vault);

    const quint64 read = vault->context()->store()->valueBytesRead();
    EXPECT_LT(read, 16u * 1024u + quint64(kItems) * 1024u) << "bytes per item: " << read / kItems;

    const QList<VQItem::Ptr> items = vault->items();
    ASSERT_EQ(items.size(), kItems);
    ASSERT_EQ(vault->categories().size(), 1);
    EXPECT_EQ(vault->categories().at(0)->items().size(), kItems / 2);
    int tagged = 0;
    for (const VQItem::Ptr &item : items) {
        EXPECT_TRUE(item->isHidden());
        EXPECT_FALSE(item->holdsContext());
        EXPECT_TRUE(item->vaultResourceKey().startsWith(QLatin1Char('T')));
        EXPECT_EQ(item->size(), 1000u + item->title().mid(5).section(QLatin1Char('.'), 0, 0).toULongLong());
        if (item->tagNames() == QStringList{QStringLiteral("Work")}) {
            ++tagged;
            EXPECT_EQ(item->category(), vault->categories().at(0).get());
        }
    }
    EXPECT_EQ(tagged, kItems / 2);

    // A change makes the item's context and reaches the index file.
    const VQItem::Ptr changed = items.at(7);
    const QString origin = changed->originPath();
    const QDateTime used = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    ASSERT_TRUE(changed->setLastUsedDate(used));
    EXPECT_TRUE(changed->holdsContext());
    EXPECT_FALSE(items.at(8)->holdsContext());
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    bool found = false;
    for (const VQItem::Ptr &item : vault->items()) {
        if (item->originPath() == origin) {
            found = true;
            EXPECT_EQ(item->lastUsedDate(), used);
        }
    }
    EXPECT_TRUE(found);
}

// What the load reads of the index file itself: the pages of the rows a list needs, never one of a
// thumbnail, which lies apart from its item's record. At most 1 KiB of the file per item beyond a
// fixed base, where every item has a thumbnail of 64 KiB; the thumbnails are all still there to read.
TEST_F(VaultLoadCostTest, ALoadReadsNoPageOfAThumbnail)
{
    constexpr int kItems = 200;
    constexpr qsizetype kThumbnailSize = 64 * 1024;
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    storeItems(*vault, kItems, kThumbnailSize, 0);
    vault = reopen(vault);
    ASSERT_TRUE(vault);

    const quint64 read = vault->context()->store()->pageBytesRead();
    EXPECT_LT(read, 64u * 1024u + quint64(kItems) * 1024u) << "bytes per item: " << read / kItems;
    ASSERT_EQ(vault->items().size(), kItems);
    for (const VQItem::Ptr &item : vault->items()) {
        const std::optional<QByteArray> stored = VQItem::readStoredThumbnail(item->storedThumbnailSource());
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->size(), kThumbnailSize);
    }
}

// The password's check reads a fixed few pages of the index whatever the vault holds: nothing of the
// item table beyond its first row (the check runs inside the unlock's key handler).
TEST_F(VaultLoadCostTest, ThePasswordCheckReadsNoItemTable)
{
    constexpr int kItems = 2000;
    VQVault::Ptr made = create();
    ASSERT_TRUE(made);
    storeItems(*made, kItems, 16, 0);
    const QString folder = made->vaultPath();
    made->unload();
    made.reset();
    VQVault::Ptr vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword)));
    EXPECT_LT(vault->context()->store()->pageBytesRead(), 64u * 1024u);
    vault->unload();
}

// The memory a loaded vault holds per item, beyond a fixed base (the index's page cache among it):
// at most 2 KiB. The base is taken out by comparing two vaults of different sizes.
TEST_F(VaultLoadCostTest, ALoadedItemHoldsLittleMemory)
{
    // The heap's own figures; an allocator that keeps none (a sanitizer's) cannot tell.
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return qint64(info.uordblks + info.hblkhd);
    };
    {
        const qint64 before = inUse();
        std::vector<char> probe(1 << 20, 1);
        if (inUse() - before < (1 << 20))
            GTEST_SKIP() << "the allocator reports no heap figures (mallinfo2)";
    }
    const auto heldByLoad = [&](const QString &name, int count) {
        VQVault::Ptr made = create(name);
        EXPECT_TRUE(made);
        if (!made)
            return qint64(0);
        storeItems(*made, count, 4 * 1024);
        const QString folder = made->vaultPath();
        made->unload();
        made.reset();
        VQVault::Ptr vault = VQVault::vaultAtURL(folder);
        EXPECT_TRUE(vault && vault->openWithPassword(QString::fromLatin1(kPassword)));
        if (!vault)
            return qint64(0);
        malloc_trim(0);
        const qint64 before = inUse();
        EXPECT_TRUE(vault->loadWithDelegate(&delegate));
        const qint64 held = inUse() - before;
        EXPECT_EQ(vault->items().size(), count);
        vault->unload();
        return held;
    };
    constexpr int kItems = 2000;
    const qint64 small = heldByLoad(QStringLiteral("Small.vvault"), kItems);
    const qint64 large = heldByLoad(QStringLiteral("Large.vvault"), 2 * kItems);
    EXPECT_LT(large - small, qint64(kItems) * 2048) << "bytes per item: " << (large - small) / kItems;
}
