#include "vault/thumbnails/ItemThumbnails.h"

#include "../VaultTestSupport.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImageWriter>
#include <QSignalSpy>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace vaulttest;

namespace {

QByteArray pngOf(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return data;
}

// A reader that counts its reads and can hold them until the test lets them go.
struct CountingReader
{
    std::atomic<int> reads = 0;
    QByteArray data = pngOf(QSize(200, 100), Qt::red);
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;

    vault::ItemThumbnails::Reader reader()
    {
        return [this](const VQItem::StoredThumbnail &) -> std::optional<QByteArray> {
            ++reads;
            std::unique_lock lock(mutex);
            released.wait(lock, [this] { return !holding; });
            return data;
        };
    }
    void hold()
    {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
};

class ItemThumbnailsTest : public VaultFixture
{
protected:
    void SetUp() override
    {
        vault = create();
        ASSERT_TRUE(vault);
    }
    // Items in the index (their thumbnails come from the test's reader).
    QList<VQItem::Ptr> items(int count)
    {
        QList<VQItem::Ptr> made;
        for (int i = 0; i < count; ++i) {
            VQItem::Ptr item =
                VQItem::itemWithOriginPath(path(QStringLiteral("f%1").arg(i)), 1, false, vault->context(),
                                           vault.get(), {}, vault->valueCryptor());
            EXPECT_TRUE(item->setupAndSaveToParentContext(false));
            made.append(item);
        }
        return made;
    }
    VQVault::Ptr vault;
    CountingReader reader;
};

// A picture is read once, when it is first asked for, and decoded at the size asked for.
TEST_F(ItemThumbnailsTest, AnItemIsReadOnceWhenAskedForAndDecodedAtTheSizeAskedFor)
{
    vault::ItemThumbnails thumbnails(vault::ItemThumbnails::kDefaultBudget, reader.reader());
    QSignalSpy ready(&thumbnails, &vault::ItemThumbnails::thumbnailReady);
    const QList<VQItem::Ptr> all = items(3);
    const VQItem &shown = *all[0];

    EXPECT_TRUE(thumbnails.thumbnail(shown, QSize(32, 32)).isNull()) << "not read yet";
    EXPECT_TRUE(thumbnails.thumbnail(shown, QSize(32, 32)).isNull()) << "asked twice, read once";
    ASSERT_TRUE(pumpUntil([&] { return ready.size() == 1; }));
    EXPECT_EQ(ready.constFirst().constFirst().value<store::ObjectId>(), shown.managedObjectID());
    const QImage image = thumbnails.thumbnail(shown, QSize(32, 32));
    EXPECT_EQ(image.size(), QSize(32, 16));
    EXPECT_EQ(image.pixelColor(16, 8), QColor(Qt::red));
    EXPECT_EQ(reader.reads.load(), 1) << "the items never asked for are never read";

    // Another size is another picture; an item before its first save has nothing to read.
    EXPECT_TRUE(thumbnails.thumbnail(shown, QSize(128, 128)).isNull());
    ASSERT_TRUE(pumpUntil([&] { return ready.size() == 2; }));
    EXPECT_EQ(thumbnails.thumbnail(shown, QSize(128, 128)).size(), QSize(128, 64));
    const VQItem::Ptr unsaved = VQItem::itemWithOriginPath(
        path(QStringLiteral("new")), 1, false, vault->context(), vault.get(), {}, vault->valueCryptor());
    EXPECT_TRUE(thumbnails.thumbnail(*unsaved, QSize(32, 32)).isNull());
    EXPECT_EQ(reader.reads.load(), 2);
}

// However many rows ask, the cache keeps no more bytes than its bound; the least recently used go.
TEST_F(ItemThumbnailsTest, TheCacheStaysWithinItsBound)
{
    constexpr qint64 kBudget = 64 * 1024;
    vault::ItemThumbnails thumbnails(kBudget, reader.reader());
    QSignalSpy ready(&thumbnails, &vault::ItemThumbnails::thumbnailReady);
    const QList<VQItem::Ptr> all = items(100);
    for (const VQItem::Ptr &item : all)
        thumbnails.thumbnail(*item, QSize(32, 32));
    ASSERT_TRUE(pumpUntil([&] { return ready.size() == all.size(); }));
    EXPECT_LE(thumbnails.cachedBytes(), kBudget);
    EXPECT_GT(thumbnails.cachedCount(), 0);
    EXPECT_LT(thumbnails.cachedCount(), all.size());
    // The newest are kept, the oldest went.
    EXPECT_FALSE(thumbnails.thumbnail(*all.last(), QSize(32, 32)).isNull());
    EXPECT_TRUE(thumbnails.thumbnail(*all.first(), QSize(32, 32)).isNull());
}

// clear() (a lock, a vault unloaded) drops every picture and what is being read; cancel() drops one read.
TEST_F(ItemThumbnailsTest, ClearAndCancelDropPicturesAndReadsUnderWay)
{
    vault::ItemThumbnails thumbnails(vault::ItemThumbnails::kDefaultBudget, reader.reader());
    QSignalSpy ready(&thumbnails, &vault::ItemThumbnails::thumbnailReady);
    const QList<VQItem::Ptr> all = items(3);
    thumbnails.thumbnail(*all[0], QSize(32, 32));
    ASSERT_TRUE(pumpUntil([&] { return ready.size() == 1; }));
    ASSERT_EQ(thumbnails.cachedCount(), 1);

    reader.hold();
    thumbnails.thumbnail(*all[1], QSize(32, 32));
    thumbnails.thumbnail(*all[2], QSize(32, 32));
    ASSERT_TRUE(pumpUntil([&] { return reader.reads.load() == 3; })) << "both reads under way";
    thumbnails.cancel(*all[2], QSize(32, 32));
    thumbnails.clear();
    EXPECT_EQ(thumbnails.cachedCount(), 0);
    EXPECT_EQ(thumbnails.cachedBytes(), 0);
    reader.release();
    // The reads under way end, and what they bring is dropped.
    ASSERT_TRUE(pumpUntil([&] { return thumbnails.readsUnderWay() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.size(), 1);
    EXPECT_EQ(thumbnails.cachedCount(), 0);
    EXPECT_TRUE(thumbnails.thumbnail(*all[0], QSize(32, 32)).isNull()) << "read again after the clear";
    ASSERT_TRUE(pumpUntil([&] { return ready.size() == 2; }));
    EXPECT_EQ(thumbnails.cachedCount(), 1);
}

// The program's reader: the stored thumbnail of the item through the vault's index, on a worker.
TEST_F(ItemThumbnailsTest, TheStoredThumbnailIsReadThroughTheIndex)
{
    QImage picture(300, 150, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path(QStringLiteral("photo.png"))));
    const VQItem::Ptr item =
        VQItem::itemWithOriginPath(path(QStringLiteral("photo.png")), 1, false, vault->context(), vault.get(),
                                   {}, vault->valueCryptor());
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    vault::ItemThumbnails thumbnails;
    QSignalSpy ready(&thumbnails, &vault::ItemThumbnails::thumbnailReady);
    thumbnails.thumbnail(*item, QSize(32, 32));
    ASSERT_TRUE(pumpUntil([&] { return ready.size() == 1; }));
    const QImage image = thumbnails.thumbnail(*item, QSize(32, 32));
    EXPECT_EQ(image.size(), QSize(32, 16));
    EXPECT_EQ(image.pixelColor(16, 8), QColor(Qt::blue));
}

} // namespace
