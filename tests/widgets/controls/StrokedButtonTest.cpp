#include "ActiveWindow.h"
#include "WidgetTestSupport.h"
#include "widgets/controls/VQStrokedButton.h"
#include "widgets/controls/VQTitleLockButton.h"

#include <gtest/gtest.h>

TEST(VQStrokedButtonTest, OpacityByStateAndWindow)
{
    struct Case
    {
        bool enabled;
        bool pressed;
        bool hovered;
        bool windowActive;
        qreal content;
        qreal fill;
        qreal stroke;
    };
    const Case cases[] = {
        {true, false, false, true, 1.0, 0.0, 0.27},    {true, false, true, true, 1.0, 0.15, 0.27},
        {true, true, true, true, 1.0, 0.3, 0.27}, // pressed wins over hovered
        {true, true, false, true, 1.0, 0.3, 0.27},     {false, true, true, true, 0.5, 0.0, 0.27},
        {true, false, true, false, 0.7, 0.105, 0.189}, {false, false, false, false, 0.35, 0.0, 0.189},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", pressed " << c.pressed
                                        << ", hovered " << c.hovered << ", active " << c.windowActive);
        const VQStrokedButton::Look look =
            VQStrokedButton::lookFor(c.enabled, c.pressed, c.hovered, c.windowActive);
        EXPECT_NEAR(look.contentOpacity, c.content, 1e-9);
        EXPECT_NEAR(look.fillAlpha, c.fill, 1e-9);
        EXPECT_NEAR(look.strokeAlpha, c.stroke, 1e-9);
    }
}

// The fill shows in the middle of a pressed button and not of an idle or disabled one (an unshown
// button counts as in an inactive window: 0.3 x 0.7).
TEST(VQStrokedButtonTest, APressedButtonIsFilled)
{
    VQStrokedButton button(QStringLiteral("Hide All"));
    const QSize size(90, 24);
    const QPoint middle(80, 12);
    EXPECT_EQ(testsupport::rendered(button, size).pixelColor(middle).alpha(), 0);

    button.setDown(true);
    const QColor pressed = testsupport::rendered(button, size).pixelColor(middle);
    EXPECT_NEAR(pressed.alpha(), 0.21 * 255, 2);
    EXPECT_NEAR(pressed.red(), 0.12 * 255, 3);
    EXPECT_NEAR(pressed.blue(), 0.15 * 255, 3);

    button.setEnabled(false);
    EXPECT_EQ(testsupport::rendered(button, size).pixelColor(middle).alpha(), 0);
}

TEST(VQStrokedButtonTest, TheLeftHalfOfAPairIsWiderAndSquareOnItsRight)
{
    VQStrokedButton single(QStringLiteral("Hide"));
    VQStrokedButton left(QStringLiteral("Hide"));
    left.setRightEdgeNotRounded(true);
    EXPECT_EQ(left.sizeHint().width(), single.sizeHint().width() + VQStrokedButton::kPairExtraWidth);

    const QSize size(60, 24);
    single.resize(size);
    left.resize(size);
    // The top-right corner pixel: outside the rounded outline, on the square one.
    const QPointF corner(size.width() - 0.5, 0.5);
    EXPECT_FALSE(single.drawingPath().contains(corner));
    EXPECT_TRUE(left.drawingPath().contains(corner));
}

TEST(VQTitleLockButtonTest, IconAndTitleFadeWithTheWindow)
{
    const VQTitleLockButton::LockLook active = VQTitleLockButton::lockLookFor(true);
    EXPECT_NEAR(active.iconOpacity, 0.9, 1e-9);
    EXPECT_NEAR(active.titleOpacity, 1.0, 1e-9);
    const VQTitleLockButton::LockLook inactive = VQTitleLockButton::lockLookFor(false);
    EXPECT_NEAR(inactive.iconOpacity, 0.6, 1e-9);
    EXPECT_NEAR(inactive.titleOpacity, 0.7, 1e-9);
}

// Tab reaches the buttons of the main window, and each shows that it has the focus.
TEST(VQStrokedButtonTest, ShowsTheKeyboardFocus)
{
    QWidget window;
    VQStrokedButton button(QStringLiteral("Hide All"), &window);
    VQTitleLockButton lock(QStringLiteral("Lock"), &window);
    button.setGeometry(10, 10, 90, 24);
    lock.setGeometry(10, 50, 70, 24);
    if (!widgetstest::showActive(&window))
        GTEST_SKIP() << "the platform did not activate the window";
    testsupport::expectShowsFocus(&button, "the stroked button");
    testsupport::expectShowsFocus(&lock, "the Lock button");
}

// A title button narrower than its size hint draws its title nearer its edges before it elides it:
// a window squeezed onto a small screen keeps whole titles down to the button's minimum size.
TEST(VQStrokedButtonTest, ANarrowButtonKeepsItsTitleWholeDownToItsMinimumSize)
{
    VQStrokedButton button(QStringLiteral("Unhide All"));
    const int title = button.fontMetrics().horizontalAdvance(button.text());
    EXPECT_EQ(button.sizeHint().width(), title + 30);
    EXPECT_LE(button.minimumSizeHint().width(), title + 2 * VQStrokedButton::kNarrowTitleInset + 1);
    for (const int width : {button.sizeHint().width(), title + 20, button.minimumSizeHint().width()}) {
        button.resize(width, 24);
        EXPECT_EQ(button.displayedTitle(), button.text()) << width;
    }
    button.resize(button.minimumSizeHint().width() - 6, 24);
    EXPECT_NE(button.displayedTitle(), button.text());
    EXPECT_TRUE(button.displayedTitle().endsWith(QChar(0x2026)));

    // The left half of a pair keeps its size: its title stands beside a separator.
    VQStrokedButton left(QStringLiteral("Hide"));
    left.setRightEdgeNotRounded(true);
    EXPECT_EQ(left.minimumSizeHint(), left.sizeHint());
}
