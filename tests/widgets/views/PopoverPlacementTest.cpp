// Popovers beside the control they explain: below it, above it where below there is no room inside the
// screen's available area or the button the user needs next lies there, never over the control, cut to the
// larger room when neither side holds them. Windows that open centred, over another window or on the
// screen, inside its available area.

#include "widgets/views/PopoverPlacement.h"

#include "widgets/views/GatePopover.h"
#include "widgets/views/WindowAdditions.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using widgets::PopoverRequest;

constexpr int kWaitMs = 30000;

std::string describe(const QRect &rect)
{
    return QStringLiteral("{%1, %2, %3x%4}")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height())
        .toStdString();
}

} // namespace

TEST(PopoverPlacementTest, BelowAboveOrCutToTheLargerRoomInsideTheArea)
{
    const QRect area(0, 0, 800, 570); // an 800x600 screen with a bottom panel of 30
    const QSize size(240, 100);
    struct Case
    {
        const char *name;
        QRect anchor;
        QList<QRect> keepClear;
        int minimumHeight;
        QRect expected;
        bool tall = false; // 400 high rather than 100
    };
    const QList<Case> cases = {
        {"room below", QRect(280, 100, 240, 30), {}, 0, QRect(280, 134, 240, 100)},
        {"near the bottom: above", QRect(280, 500, 240, 30), {}, 0, QRect(280, 396, 240, 100)},
        // The gate: its Unlock button 22 below the field leaves no room, so the hint goes above.
        {"the next button below: above",
         QRect(270, 300, 260, 32),
         {QRect(340, 354, 120, 32)},
         0,
         QRect(280, 196, 240, 100)},
        {"a control beside the popover's columns does not count",
         QRect(280, 100, 240, 30),
         {QRect(600, 140, 100, 30)},
         0,
         QRect(280, 134, 240, 100)},
        {"at the right edge: moved in", QRect(700, 100, 100, 30), {}, 0, QRect(560, 134, 240, 100)},
        {"at the left edge: moved in", QRect(-20, 100, 60, 30), {}, 0, QRect(0, 134, 240, 100)},
        // Neither side holds it: the larger room, cut to it.
        {"a tall popover in a short area: the larger side",
         QRect(280, 200, 240, 30),
         {},
         0,
         QRect(280, 234, 240, 336),
         true},
        {"never below the minimum", QRect(280, 40, 240, 500), {}, 60, QRect(280, -24, 240, 60)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PopoverRequest request;
        request.anchor = c.anchor;
        request.size = c.tall ? QSize(240, 400) : size;
        request.available = area;
        request.keepClear = c.keepClear;
        request.minimumHeight = c.minimumHeight;
        const QRect frame = widgets::popoverFrame(request);
        EXPECT_EQ(frame, c.expected) << describe(frame);
        EXPECT_FALSE(frame.intersects(c.anchor)) << "over the control it explains";
        for (const QRect &control : c.keepClear) {
            EXPECT_FALSE(frame.intersects(control)) << "over the next button";
        }
        if (c.minimumHeight == 0) {
            EXPECT_TRUE(area.contains(frame)) << "inside the available area";
        }
    }

    // Wider than the area: as wide as the area.
    PopoverRequest wide;
    wide.anchor = QRect(100, 100, 50, 20);
    wide.size = QSize(1000, 50);
    wide.available = area;
    EXPECT_EQ(widgets::popoverFrame(wide), QRect(0, 124, 800, 50));
}

// A real popover near the bottom of the screen opens above its field, clear of the button under it,
// inside the screen's available area.
TEST(PopoverPlacementTest, AGatePopoverNearTheBottomOfTheScreenOpensAboveItsField)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(300, 120);
    auto *field = new QLabel(QStringLiteral("field"), &window);
    field->setGeometry(20, 20, 260, 32);
    auto *button = new QPushButton(QStringLiteral("Unlock"), &window);
    button->setGeometry(90, 74, 120, 32);
    window.move(available.left() + 100, available.bottom() + 1 - window.height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitMs));

    auto *text = new QLabel(QStringLiteral("A hint that takes a few lines to read, so that the popover is "
                                           "taller than the room between the field and the button."));
    text->setWordWrap(true);
    text->setFixedWidth(232);
    GatePopover popover(text, &window);
    popover.showBeside(field, {button}, 4);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, kWaitMs));
    const QRect frame = popover.geometry();
    const QRect fieldRect(field->mapToGlobal(QPoint(0, 0)), field->size());
    const QRect buttonRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_LT(frame.bottom(), fieldRect.top()) << describe(frame);
    EXPECT_FALSE(frame.intersects(buttonRect));
    EXPECT_TRUE(available.contains(frame)) << describe(frame);
}

// Windows open centred over a shown window, or in the middle of the screen's available area, and never
// past its edges.
TEST(WindowAdditionsTest, PlaceCentredOverAWindowOrOnTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(300, 200);
    widgets::placeCentred(&window);
    EXPECT_EQ(QRect(window.pos(), window.size()).center(), available.center());

    QWidget main;
    main.setGeometry(available.left() + 40, available.top() + 30, 500, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kWaitMs));
    widgets::placeCentred(&window, &main);
    // Not shown yet, the window's frame is its client area: its decorations, taken to be those of the
    // main window, are what the centres differ by.
    EXPECT_LE((window.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 4);

    // Over a window at the edge of the screen: moved in.
    main.move(available.right() - 200, available.top());
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.pos().x() == available.right() - 200; }, kWaitMs));
    widgets::placeCentred(&window, &main);
    EXPECT_TRUE(available.contains(QRect(window.pos(), window.size())))
        << describe(QRect(window.pos(), window.size()));

    // A hidden window is no place to open over.
    main.hide();
    widgets::placeCentred(&window, &main);
    EXPECT_EQ(QRect(window.pos(), window.size()).center(), available.center());
}
