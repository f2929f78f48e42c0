/*
 * Checks the list row that shows one vault item: the folder text worked out from an origin path
 * and a home path, the title, subtitle and buttons it fills in from the item, the signals its
 * buttons send, and the progress it shows for an operation already under way when the row is made.
 * Further tests shorten a long title in a narrow row with the full name in the tool tip, and load
 * a thumbnail through a reader that the test holds on a semaphore, so the type icon can be seen
 * first and the cache checked afterwards.
 */
#include "mainwindow/lists/VQItemCellView.h"

#include "SourceListTestSupport.h"
#include "vault/VQHideOperation.h"
#include "vault/VQItem.h"
#include "vault/thumbnails/ItemThumbnails.h"
#include "widgets/switch/VQSwitchButton.h"
#include "widgets/views/ElidedLabel.h"

#include <QBuffer>
#include <QLabel>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// An operation whose announced state the test sets, as the engine's operation does while it works.
struct ScriptedOperation : VQHideOperation
{
    using VQHideOperation::setIsExecuting;
    using VQHideOperation::setIsWaiting;
    using VQHideOperation::setProgress;
    using VQHideOperation::VQHideOperation;
};

// Gives the cell tests a vault manager with real items to show.
class VQItemCellViewTest : public sourcelisttest::SourceListFixture
{
};

TEST(VQItemCellViewFolderTest, ShowsTheFolderOfTheItemShortenedBelowHome)
{
    struct Case
    {
        QString origin, home, shown;
    };
    // The home folder becomes "~" only when it is the folder or a whole folder above it; a
    // trailing slash on the home is accepted, a home that merely begins the folder's name is not,
    // an empty home leaves the folder as it is, and a file at the root shows "/".
    const std::vector<Case> cases = {
        {QStringLiteral("/home/ann/Documents/a.txt"), QStringLiteral("/home/ann"),
         QStringLiteral("~/Documents")},
        {QStringLiteral("/home/ann/a.txt"), QStringLiteral("/home/ann/"), QStringLiteral("~")},
        {QStringLiteral("/home/anna/a.txt"), QStringLiteral("/home/ann"), QStringLiteral("/home/anna")},
        {QStringLiteral("/srv/a.txt"), QStringLiteral("/home/ann"), QStringLiteral("/srv")},
        {QStringLiteral("/a.txt"), QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("/srv/a.txt"), QString(), QStringLiteral("/srv")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VQItemCellView::displayedFolder(c.origin, c.home), c.shown) << c.origin.toStdString();
}

TEST_F(VQItemCellViewTest, ShowsItsItemAndReportsPresses)
{
    VQVaultManager &vaults = unlocked();
    const VQVault::Ptr vault = vaults.defaultVault();
    ASSERT_TRUE(vault);
    const VQItem::Ptr item = addItem(vault, QStringLiteral("plans.txt"));
    ASSERT_TRUE(item);

    VQItemCellView cell;
    cell.setItem(item.get());
    EXPECT_EQ(cell.title()->text(), QStringLiteral("plans.txt"));
    EXPECT_FALSE(cell.subTitle()->text().isEmpty());
    EXPECT_TRUE(cell.revealButton()->isEnabled());

    QSignalSpy switched(&cell, &VQItemCellView::switchClicked);
    QSignalSpy revealed(&cell, &VQItemCellView::revealClicked);
    cell.processButton()->click();
    cell.revealButton()->click();
    ASSERT_EQ(switched.size(), 1);
    // The process button's signal carries the pointer of the item the cell shows.
    EXPECT_EQ(switched.constFirst().constFirst().value<VQItem *>(), item.get());
    ASSERT_EQ(revealed.size(), 1);

    // A hidden item cannot be revealed.
    item->setIsHidden(true);
    // Events are pumped because the check allows the button to change only after they are
    // processed.
    EXPECT_TRUE(vaulttest::pumpUntil([&] { return !cell.revealButton()->isEnabled(); }));

    // A cell made while the item's operation runs (a row scrolled into view) shows its progress.
    for (const bool executing : {true, false}) {
        // The operation is attached and its state set before the cell exists, so the progress can
        // only come from what setItem reads.
        auto operation = std::make_shared<ScriptedOperation>(VQHideOperation::Unhide);
        item->setHideOperation(operation);
        if (executing) {
            operation->setIsExecuting(true);
            operation->setProgress(0.5);
        } else {
            operation->setIsWaiting(true);
        }
        VQItemCellView scrolledTo;
        scrolledTo.setItem(item.get());
        EXPECT_TRUE(scrolledTo.processButton()->isProgressAreaShown())
            << (executing ? "executing" : "waiting");
    }

    // Nothing shown, nothing reported.
    cell.setItem(nullptr);
    EXPECT_TRUE(cell.title()->text().isEmpty());
    cell.processButton()->click();
    // With no item, a press on the process button sends nothing: the count stays at the one press
    // from before.
    EXPECT_EQ(switched.size(), 1);
}

} // namespace

// A long name in a narrow row is shortened with "…" at whole letters; the row's tool tip gives it whole.
TEST_F(VQItemCellViewTest, ALongNameIsShortenedAndWholeInTheToolTip)
{
    VQVaultManager &vaults = unlocked();
    const VQVault::Ptr vault = vaults.defaultVault();
    ASSERT_TRUE(vault);
    // The name carries "<b>", and the tool tip is expected to hold it HTML-escaped.
    const QString name =
        QStringLiteral("A quarterly report on everything that happened in the north office <b>.pdf");
    const VQItem::Ptr item = addItem(vault, name);
    ASSERT_TRUE(item);

    VQItemCellView cell;
    cell.setItem(item.get());
    cell.resize(900, 54);
    cell.show();
    EXPECT_EQ(cell.title()->shownText(), name);
    EXPECT_TRUE(cell.toolTip().isEmpty()) << "a name shown whole needs no tip";

    cell.resize(300, 54);
    const QString shown = cell.title()->shownText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(name.startsWith(shown.chopped(1)));
    // The shortened text fits the label's width in the label's own font.
    EXPECT_LE(cell.title()->fontMetrics().horizontalAdvance(shown), cell.title()->width());
    EXPECT_TRUE(cell.toolTip().contains(name.toHtmlEscaped())) << cell.toolTip().toStdString();
}

namespace {

// A 64 by 64 solid red image encoded as PNG, used as the stored thumbnail bytes the reader
// returns.
QByteArray redPng()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return data;
}

QColor centreOf(const QLabel &label)
{
    const QImage image = label.pixmap().toImage();
    // An invalid colour when the label has no picture, otherwise the colour of its middle pixel.
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

// The row shows the icon of the item's type at once, and its stored thumbnail, read off the main thread
// at the row's size, when it arrives.
TEST_F(VQItemCellViewTest, ShowsTheTypeIconThenTheThumbnailWhenItArrives)
{
    VQVaultManager &vaults = unlocked();
    const VQItem::Ptr item = addItem(vaults.defaultVault(), QStringLiteral("photo.png"));
    ASSERT_TRUE(item);
    // Starts with no permits, so the reader waits in tryAcquire for up to 30 seconds until the
    // test releases one, holding back the thumbnail meanwhile.
    QSemaphore release;
    std::atomic<int> reads = 0;
    std::atomic<bool> readOnTheMainThread = false;
    vault::ItemThumbnails thumbnails(vault::ItemThumbnails::kDefaultBudget,
                                     [&](const VQItem::StoredThumbnail &) -> std::optional<QByteArray> {
                                         ++reads;
                                         readOnTheMainThread = QThread::currentThread() == qApp->thread();
                                         release.tryAcquire(1, 30000);
                                         return redPng();
                                     });

    VQItemCellView cell(&thumbnails);
    cell.setItem(item.get());
    cell.show();
    // While the single read is held, the row shows the type icon and not the red thumbnail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.load() == 1; }, 30000));
    EXPECT_FALSE(cell.icon()->pixmap().isNull()) << "the type icon stands in";
    EXPECT_NE(centreOf(*cell.icon()), QColor(Qt::red));

    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(*cell.icon()) == QColor(Qt::red); }, 30000));
    EXPECT_FALSE(readOnTheMainThread.load());
    // The picture is no wider than the icon size in device pixels.
    EXPECT_LE(cell.icon()->pixmap().width(), VQItemCellView::kIconSize * cell.devicePixelRatioF());
    EXPECT_EQ(thumbnails.cachedCount(), 1);

    // A second row of the same item takes the picture from the cache.
    VQItemCellView again(&thumbnails);
    again.setItem(item.get());
    EXPECT_EQ(centreOf(*again.icon()), QColor(Qt::red));
    // The second cell is red at once, and the reader was not called again.
    EXPECT_EQ(reads.load(), 1);
}
