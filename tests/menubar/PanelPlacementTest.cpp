/*
 * Checks menubar::panelFrame, which places a panel of a fixed size in an available screen area,
 * under the tray icon's rectangle or under the pointer when that rectangle is empty. Each case
 * names the expected top-left corner, and the size must always come back unchanged.
 */
#include "menubar/PanelPlacement.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(PanelPlacement, ThePanelHangsUnderTheIconOrThePointerAndStaysInsideTheScreen)
{
    struct Case
    {
        const char *name;
        QRect icon;
        QPoint pointer;
        QRect available;
        QPoint topLeft;
    };
    const QRect screen(0, 0, 1280, 1000);
    const QSize size(300, 263);
    // With a 300 by 263 panel, an icon at (10,0,24,24) gives (10,24), just below the icon. At x
    // 1270 the left edge is pulled back to 1280 − 300 = 980. A low icon opens upwards: y 976 gives
    // 976 − 263 = 713, and y 700 gives 437.
    const std::vector<Case> cases = {
        {"icon at the top left", QRect(10, 0, 24, 24), QPoint(900, 900), screen, QPoint(10, 24)},
        {"icon at the top right edge", QRect(1270, 0, 24, 24), QPoint(), screen, QPoint(980, 24)},
        {"no icon place: under the pointer", QRect(), QPoint(500, 10), screen, QPoint(500, 11)},
        {"a bottom tray opens upwards", QRect(600, 976, 24, 24), QPoint(), screen, QPoint(600, 713)},
        {"the pointer in the bottom right corner", QRect(), QPoint(1279, 999), screen, QPoint(980, 736)},
        {"a tray on the left edge, low", QRect(0, 700, 24, 24), QPoint(), screen, QPoint(0, 437)},
        {"a pointer left of the screen", QRect(), QPoint(-40, 100), screen, QPoint(0, 101)},
        {"a top bar outside the available area", QRect(100, 0, 24, 24), QPoint(), QRect(0, 30, 1280, 970),
         QPoint(100, 30)},
        {"a second screen to the right", QRect(2000, 0, 24, 24), QPoint(), QRect(1280, 0, 1024, 768),
         QPoint(2000, 24)},
        {"an area lower than the panel keeps its top", QRect(10, 0, 24, 24), QPoint(), QRect(0, 0, 1280, 200),
         QPoint(10, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = menubar::panelFrame(c.icon, c.pointer, c.available, size);
        EXPECT_EQ(frame.size(), size);
        EXPECT_EQ(frame.topLeft(), c.topLeft);
        // Only an area at least as high as the panel must hold the whole frame; the 200-high case
        // keeps the area's top instead.
        if (c.available.height() >= size.height()) {
            EXPECT_TRUE(c.available.contains(frame));
        }
    }
}

} // namespace
