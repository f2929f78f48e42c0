// The preview panel on a scripted data source: what a reload with 0, 1 and 3 items shows, moving
// through the items with wrapping, the centring on the screen's available area, and the delegate told
// of key presses and of every close; the painted background.

#include "mainwindow/preview/VQPreviewPanelController.h"

#include "mainwindow/preview/VQPreviewContainerView.h"
#include "mainwindow/preview/VQPreviewPanel.h"
#include "mainwindow/preview/VQPreviewPanelDataSource.h"
#include "shared/TKFileSizer.h"
#include "vault/VQPreviewItem.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Upper bound for waiting on the panel window to be exposed.
constexpr int kWaitMs = 30000;

// An item that is never hidden, has no icon and always reports 2048 bytes; setIsHidden answers
// success without storing anything.
class FakeItem : public VQPreviewItem
{
public:
    explicit FakeItem(QString title)
        : m_title(std::move(title))
    {}
    bool isHidden() const override { return false; }
    bool setIsHidden(bool) override { return true; }
    QString title() const override { return m_title; }
    QImage icon() override { return {}; }
    quint64 size() const override { return 2048; }

private:
    QString m_title;
};

// One object serves as both data source and delegate, so each test reads from it what the panel
// asked and what it reported.
class ScriptedSource : public VQPreviewPanelDataSource, public VQPreviewPanelDelegate
{
public:
    qsizetype numberOfPreviewItemsInPreviewPanel(VQPreviewPanelController *) override { return items.size(); }
    std::shared_ptr<VQPreviewItem> previewItemAtIndex(VQPreviewPanelController *, qsizetype index) override
    {
        // Answers by position from the scripted list.
        return items.at(index);
    }
    void previewPanelDidClose(VQPreviewPanelController *) override { ++closes; }
    bool previewPanelHandleEvent(VQPreviewPanelController *, QKeyEvent *event) override
    {
        keys.append(event->key());
        // Every key but Escape counts as handled, so only Escape is left to the panel, which
        // closes on it.
        return event->key() != Qt::Key_Escape;
    }

    QList<std::shared_ptr<VQPreviewItem>> items;
    int closes = 0;
    QList<int> keys;
};

// Builds fresh fake items from Latin-1 titles, in the given order.
QList<std::shared_ptr<VQPreviewItem>> itemsNamed(const std::vector<const char *> &titles)
{
    QList<std::shared_ptr<VQPreviewItem>> items;
    for (const char *title : titles)
        items.append(std::make_shared<FakeItem>(QString::fromLatin1(title)));
    return items;
}

class PreviewPanelTest : public ::testing::Test
{
protected:
    PreviewPanelTest()
    {
        panel.setDataSource(&source);
        panel.setDelegate(&source);
    }
    // An empty title stands for no current item.
    QString shownTitle() const { return panel.currentItem() ? panel.currentItem()->title() : QString(); }

    ScriptedSource source;
    VQPreviewPanelController panel;
};

TEST_F(PreviewPanelTest, AReloadShowsTheFirstItemOrTheNoSelectionView)
{
    struct Case
    {
        const char *name;
        std::vector<const char *> titles;
        int panelType;
        bool multiple;
        const char *shown;
    };
    // The cases share one panel and run in order: "none" follows "one", so "only.txt" is still the
    // current item after the empty reload. Type 1 pairs with the regular view, type 2 with the
    // no-selection view.
    const Case cases[] = {
        {"three", {"a.txt", "b.txt", "c.txt"}, 1, true, "a.txt"},
        {"one", {"only.txt"}, 1, false, "only.txt"},
        // No items: the last item stays current, out of sight.
        {"none", {}, 2, false, "only.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        source.items = itemsNamed(c.titles);
        panel.reloadData();
        EXPECT_EQ(panel.panelType(), c.panelType);
        EXPECT_EQ(panel.previewItems().size(), c.titles.size());
        const QString shown = QString::fromLatin1(c.shown);
        EXPECT_EQ(shownTitle(), shown);
        EXPECT_EQ(panel.currentView(), c.panelType == 1 ? panel.regularView() : panel.noSelectionView());
        if (c.panelType == 1) {
            EXPECT_EQ(panel.multipleItemsAvailable(), c.multiple);
            EXPECT_EQ(panel.titleLabel()->text(), shown);
            // The description is the item's 2048 bytes formatted by TKFileSizer after "Size: ".
            EXPECT_EQ(panel.descriptionLabel()->text(),
                      QStringLiteral("Size: %1").arg(TKFileSizer::displayItemSizeFromSize(2048)));
        }
    }
}

TEST(PreviewPanelDataSourceTest, ASourceThatAnswersNothingGivesTheNoSelectionView)
{
    // The base data source's own answers are used here, and they give the no-selection panel.
    VQPreviewPanelDataSource silent;
    VQPreviewPanelController panel;
    panel.setDataSource(&silent);
    panel.reloadData();
    EXPECT_EQ(panel.panelType(), int(VQPreviewPanelController::NoSelectionPanel));
    EXPECT_EQ(panel.currentView(), panel.noSelectionView());
    // With no items, moving on still leaves no current item.
    panel.switchToNextItem();
    EXPECT_EQ(panel.currentItem(), nullptr);
}

TEST_F(PreviewPanelTest, NextAndPreviousWrapAround)
{
    source.items = itemsNamed({"a", "b", "c"});
    panel.reloadData();
    // Right after a reload the first item is current, so previous wraps to the last.
    panel.switchToPreviousItem();
    EXPECT_EQ(shownTitle(), QStringLiteral("c")) << "previous on the first shows the last";
    EXPECT_EQ(panel.titleLabel()->text(), QStringLiteral("c"));
    panel.switchToNextItem();
    EXPECT_EQ(shownTitle(), QStringLiteral("a")) << "next on the last shows the first";
    panel.switchToNextItem();
    EXPECT_EQ(shownTitle(), QStringLiteral("b"));

    // One item: both stay on it.
    source.items = itemsNamed({"one"});
    // With a single item, next and previous both wrap onto it.
    panel.reloadData();
    panel.switchToNextItem();
    EXPECT_EQ(shownTitle(), QStringLiteral("one"));
    panel.switchToPreviousItem();
    EXPECT_EQ(shownTitle(), QStringLiteral("one"));
}

TEST(PreviewPanelCentringTest, ThePanelGoesInTheMiddleOfTheAvailableArea)
{
    struct Case
    {
        QRectF available;
        QSizeF panel;
        QPointF origin;
    };
    // The origin is the area's origin plus half the leftover space: (1440 − 400) / 2 = 520 and 25
    // + (851 − 300) / 2 = 300.5; 1280 + (1024 − 400) / 2 = 1592; a negative leftover gives (300 −
    // 400) / 2 = −50.
    const Case cases[] = {
        {{0, 25, 1440, 851}, {400, 300}, {520, 300.5}},
        {{1280, 0, 1024, 768}, {400, 300}, {1592, 234}},
        // A panel larger than the area overhangs it equally on both sides.
        {{0, 0, 300, 200}, {400, 300}, {-50, -50}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VQPreviewPanelController::betterCenter(c.available, c.panel), c.origin) << c.origin.x();
}

TEST_F(PreviewPanelTest, ShowingCentresThePanelAndEveryCloseIsReported)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // A run without a primary screen has no available area to centre on.
    if (!screen)
        GTEST_SKIP() << "no screen";
    source.items = itemsNamed({"a", "b"});
    panel.reloadData();
    panel.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.window(), kWaitMs));
    const QRect available = screen->availableGeometry();
    const QPointF expected = VQPreviewPanelController::betterCenter(available, panel.window()->size());
    // A tolerance of one pixel, because the expected origin may be fractional (such as 300.5)
    // while the window position is whole.
    EXPECT_LE((panel.window()->pos() - expected.toPoint()).manhattanLength(), 1);
    EXPECT_TRUE(panel.isVisible());

    // Keys go to the delegate; Escape, which it leaves, closes the panel.
    QTest::keyClick(panel.window(), Qt::Key_Down);
    EXPECT_EQ(source.keys, QList<int>{Qt::Key_Down});
    EXPECT_TRUE(panel.isVisible());
    // Escape goes to the delegate too, which returns false, so the panel closes and reports the
    // first close.
    QTest::keyClick(panel.window(), Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(source.closes, 1);

    panel.showWindow();
    // Dismissing the panel and closing its window directly are each reported as one more close.
    panel.dismissWindow();
    EXPECT_EQ(source.closes, 2);
    panel.showWindow();
    panel.window()->close();
    EXPECT_EQ(source.closes, 3);
}

} // namespace

namespace {

// The background is the dark, see-through rounded shape alone: its corners stay clear.
TEST(PreviewContainerViewTest, PaintsADarkRoundedShapeWithClearCorners)
{
    VQPreviewContainerView view;
    view.resize(100, 60);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Rendering over a transparent fill means the corners show the view's own coverage alone.
    view.render(&image, {}, {}, QWidget::DrawChildren);
    const QColor inside = image.pixelColor(50, 30);
    // The inside pixel is 85% opaque, with red and blue near 0.10 and 0.125.
    EXPECT_NEAR(inside.alphaF(), 0.85, 0.01);
    EXPECT_NEAR(inside.redF(), 0.102, 0.01);
    EXPECT_NEAR(inside.blueF(), 0.125, 0.01);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(99, 59).alpha(), 0);
}

} // namespace
