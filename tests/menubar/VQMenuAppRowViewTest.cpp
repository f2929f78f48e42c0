// The tray panel's row shows its item's picture through the thumbnails service.

#include "menubar/panel/VQMenuAppRowView.h"

#include "TestSupport.h"
#include "vault/VQVault.h"
#include "vault/thumbnails/ItemThumbnails.h"

#include <QBuffer>
#include <QLabel>
#include <QSemaphore>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Samples the middle pixel of the label's pixmap, and returns an invalid QColor when the label has
// no pixmap, so a comparison with green then fails instead of reading an empty image.
QColor centreOf(const QLabel &label)
{
    const QImage image = label.pixmap().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(VQMenuAppRowViewTest, ShowsTheTypeIconThenTheItemsThumbnail)
{
    testsupport::TempDir dir;
    VQVault::Ptr vault =
        VQVault::createVaultAtURL(dir.file(QStringLiteral("Items.vvault")), QStringLiteral("pw"), nullptr);
    ASSERT_TRUE(vault);
    const VQItem::Ptr item =
        VQItem::itemWithOriginPath(dir.file(QStringLiteral("photo.png")), 1, false, vault->context(),
                                   vault.get(), {}, vault->valueCryptor());
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));

    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "png"));
    QSemaphore release;
    std::atomic<int> reads = 0;
    vault::ItemThumbnails thumbnails(vault::ItemThumbnails::kDefaultBudget,
                                     [&](const VQItem::StoredThumbnail &) -> std::optional<QByteArray> {
                                         ++reads;
                                         // The read blocks for up to 30 s until the test releases
                                         // it, so the row can be inspected while its thumbnail is
                                         // still pending; it returns the PNG either way.
                                         release.tryAcquire(1, 30000);
                                         return png;
                                     });
    {
        VQMenuAppRowView row(item, &thumbnails);
        row.show();
        // Waiting for the single read shows that the row asked for the thumbnail before the test
        // checks what stands in the label.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reads.load() == 1; }, 30000));
        EXPECT_FALSE(row.iconLabel()->pixmap().isNull()) << "the type icon stands in";
        EXPECT_NE(centreOf(*row.iconLabel()), QColor(Qt::green));
        release.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(*row.iconLabel()) == QColor(Qt::green); }, 30000));
        // The 64-pixel picture is shown no wider than the icon size in device pixels: at a ratio
        // of 2, up to twice kIconSize.
        EXPECT_LE(row.iconLabel()->pixmap().width(), VQMenuAppRowView::kIconSize * row.devicePixelRatioF());
    }
    // The row is destroyed in the inner scope before the vault unloads.
    vault->unload();
}

} // namespace
