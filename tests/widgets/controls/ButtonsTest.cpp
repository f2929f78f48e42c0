/*
 * Tests hover tracking, keyboard-focus following and drawing for three button kinds. The `enter`
 * and `leave` helpers send synthetic events straight to a widget, so hover is driven without
 * moving the real pointer. Tests that need a real active window skip when the platform will not
 * activate one. The yellow button's look is checked twice: as values from its `lookFor` table, and
 * as pixels in a render of the button.
 */
#include "ActiveWindow.h"
#include "widgets/controls/AccentColor.h"
#include "widgets/controls/QXHoveredButton.h"
#include "widgets/controls/VQResponderFeedbackButton.h"
#include "widgets/controls/VQYellowButton.h"

#include <QEnterEvent>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Sends an enter event at local point (2, 2), with the matching global position, directly to the
// widget, so the button sees an entry whatever the real pointer does.
void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &event);
}

// A bare Leave event; with `enter` it gives the button exactly one entry and one exit.
void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(QXHoveredButtonTest, TracksTheMouseOnlyInTheActiveWindow)
{
    // Away from the pointer, so that only the events below enter and leave.
    QWidget active;
    active.setGeometry(400, 400, 100, 50);
    QXHoveredButton button(&active);
    QWidget inactive;
    inactive.setGeometry(600, 400, 100, 50);
    // Shown without activation, this window leaves `active` as the active window, so `idle` sits
    // in an inactive window.
    inactive.setAttribute(Qt::WA_ShowWithoutActivating);
    QXHoveredButton idle(&inactive);
    if (!widgetstest::showActive(&active))
        GTEST_SKIP() << "the platform did not activate the window";
    inactive.show();
    ASSERT_FALSE(idle.isActiveWindow());
    ASSERT_FALSE(button.mouseInside());

    QSignalSpy changes(&button, &QXHoveredButton::mouseInsideChanged);
    enter(&button);
    EXPECT_TRUE(button.mouseInside());
    leave(&button);
    EXPECT_FALSE(button.mouseInside());
    // One enter and one leave must give exactly two signals: a repeated or missing emission fails
    // here.
    EXPECT_EQ(changes.count(), 2);

    enter(&idle);
    EXPECT_FALSE(idle.mouseInside()) << "an inactive window does not track the mouse";
}

TEST(VQResponderFeedbackButtonTest, FollowsTheKeyboardFocus)
{
    QWidget window;
    VQResponderFeedbackButton button(&window);
    QPushButton other(&window);
    button.setFocusPolicy(Qt::StrongFocus);
    other.setFocusPolicy(Qt::StrongFocus);
    if (!widgetstest::showActive(&window))
        GTEST_SKIP() << "the platform did not activate the window";

    // `setFocus` only takes effect inside an active window, which is why the test skips when
    // activation fails.
    button.setFocus();
    EXPECT_TRUE(button.isFirstResponder());
    other.setFocus();
    EXPECT_FALSE(button.isFirstResponder());
}

TEST(VQYellowButtonTest, LookByFocusAndPress)
{
    VQYellowButton button;
    const QColor accent = widgets::accentColor();
    const QColor fill = QColor::fromRgbF(0.12f, 0.12f, 0.15f, 0.25f);
    struct Case
    {
        bool focused;
        bool pressed;
        qreal inset;
        qreal lineWidth;
        float strokeAlpha;
        QColor fill;
    };
    // Focus alone sets the inset, the line width and the stroke opacity, and a press alone adds
    // the fill. For example, focused and pressed gives inset 1, width 2, the accent at full
    // opacity, and the fill.
    const Case cases[] = {
        {false, false, 0.5, 1, 0.5f, QColor()},
        {false, true, 0.5, 1, 0.5f, fill},
        {true, false, 1, 2, 1.0f, QColor()},
        {true, true, 1, 2, 1.0f, fill},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "focused " << c.focused << ", pressed " << c.pressed);
        const VQYellowButton::Look look = button.lookFor(c.focused, c.pressed);
        EXPECT_EQ(look.inset, c.inset);
        EXPECT_EQ(look.lineWidth, c.lineWidth);
        EXPECT_EQ(look.stroke.rgb(), accent.rgb());
        // The tolerance allows one 8-bit step of rounding in the alpha.
        EXPECT_NEAR(look.stroke.alphaF(), c.strokeAlpha, 1.0 / 255);
        EXPECT_EQ(look.fill, c.fill);
    }
}

TEST(VQYellowButtonTest, DrawsAFillOnlyWhilePressedAndAHalfTransparentOutline)
{
    VQYellowButton button;
    button.resize(80, 30);
    auto render = [&button] {
        // Starts fully transparent, so any nonzero alpha must come from the button's own painting.
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };

    const QImage up = render();
    EXPECT_EQ(up.pixelColor(40, 15).alpha(), 0) << "no fill unless pressed";
    const QColor outline = up.pixelColor(40, 0);
    // 128 is about 0.5 × 255, the unfocused stroke opacity in the table above; the margin of 6
    // absorbs antialiasing.
    EXPECT_NEAR(outline.alpha(), 128, 6) << "a one-pixel line at half opacity";
    EXPECT_EQ(up.pixelColor(40, 1).alpha(), 0) << "the outline is one pixel wide";

    button.setDown(true);
    const QImage down = render();
    // 0.25 × 255 = 63.75, so the quarter-opacity fill reads as about 64.
    EXPECT_NEAR(down.pixelColor(40, 15).alpha(), 64, 2) << "the fill at a quarter opacity";
}
