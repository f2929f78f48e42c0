/*
 * Tests for the password, hint and menu password line edits: their echo mode, the text margins
 * that come from the padding strings, and how the frame line's width and colour follow focus and a
 * wrong-password flag. ShownField puts a field and a second QLineEdit into a window that has been
 * activated. Its focus() helper can then move focus between the two widgets and check where focus
 * landed. The painting test renders the field into a transparent image and reads pixels at half
 * its height, to check the fill, the line and the red marking.
 */
#include "widgets/fields/VQPasswordTextField.h"

#include "widgets/fields/VQHintTextField.h"
#include "widgets/fields/VQMenuPasswordTextField.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Timeout in milliseconds for qWaitForWindowActive; a widget in an inactive window cannot hold
// focus, so every focus check depends on this wait succeeding.
constexpr int kWaitMs = 30000;

// A field in an active window, so that it can take the focus.
template<typename Field> struct ShownField
{
    ShownField()
    {
        window.resize(300, 60);
        // Parented to the window, which owns the field and deletes it with itself.
        field = new Field(&window);
        field->setGeometry(10, 10, 200, 30);
        // The second edit is the only other focusable widget, so focus(false) has somewhere to
        // move the focus away from the field.
        other = new QLineEdit(&window);
        other->setGeometry(10, 45, 200, 10);
        window.show();
        window.activateWindow();
        // If activation times out, the failure is recorded but construction goes on, so the later
        // focus expectations will fail as well.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, kWaitMs));
    }
    void focus(bool focused)
    {
        (focused ? static_cast<QWidget *>(field) : other)->setFocus();
        EXPECT_EQ(field->hasFocus(), focused);
    }
    QWidget window;
    Field *field;
    QLineEdit *other;
};

TEST(PasswordTextFieldTest, KeepsTheRightPaddingFreeOfText)
{
    VQPasswordTextField field;
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    // Defaults are 2 on the left and 20 on the right; the right padding string "30" replaces only
    // the right margin, and the baseline offset string "3" becomes the top margin.
    EXPECT_EQ(field.textMargins(), QMargins(2, 0, 20, 0));
    field.setRightPaddingString(QStringLiteral("30"));
    EXPECT_EQ(field.rightPadding(), 30);
    EXPECT_EQ(field.textMargins(), QMargins(2, 0, 30, 0));
    field.setBaselineOffsetString(QStringLiteral("3"));
    EXPECT_EQ(field.textMargins(), QMargins(2, 3, 30, 0));
}

// The line widens with the focus or a wrong password; a wrong password's line is red.
TEST(PasswordTextFieldTest, FrameFollowsFocusAndWrongPassword)
{
    const QColor active(255, 255, 255, 51);
    const QColor wrong = QColor::fromRgbF(1, 0.45f, 0.45f);
    struct Case
    {
        bool focused;
        bool wrong;
        qreal width;
        QColor stroke;
    };
    // Only an unfocused field with a correct password keeps the 1 px line; focus or a wrong
    // password widens it to 6, and a wrong password turns it red whether or not the field is
    // focused.
    const std::vector<Case> cases = {
        {false, false, 1, active},
        {true, false, 6, active},
        {false, true, 6, wrong},
        {true, true, 6, wrong},
    };
    ShownField<VQPasswordTextField> shown;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "focused " << c.focused << ", wrong " << c.wrong);
        // Both the focus and the flag are set again in every row, so no row depends on what the
        // row before it left behind.
        shown.focus(c.focused);
        shown.field->setPasswordIsWrong(c.wrong);
        EXPECT_EQ(shown.field->passwordIsWrong(), c.wrong);
        EXPECT_EQ(shown.field->frameLineWidth(), c.width);
        EXPECT_EQ(shown.field->frameStrokeColor(), c.stroke);
    }
}

// What is painted: the fill, and inside it the inner half of the line.
TEST(PasswordTextFieldTest, PaintsTheFillAndTheInnerHalfOfTheLine)
{
    ShownField<VQPasswordTextField> shown;
    // Renders the whole field into a fresh transparent image on every call, so each pixel reflects
    // the state at that moment; the row read is at half the field's height.
    const auto pixelAt = [&](int x) {
        QImage image(shown.field->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        shown.field->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(x, shown.field->height() / 2);
    };
    const QColor fill(0, 0, 0, 33);
    shown.focus(false);
    EXPECT_EQ(pixelAt(2), fill);
    shown.focus(true);
    // White at 0.2 over black at 0.13: alpha 0.2 + 0.13 * 0.8, grey 0.2 / that alpha.
    const QColor lined = pixelAt(2);
    // Worked: alpha 0.2 + 0.13 * 0.8 = 0.304, about 77.5 of 255, and red 0.2 / 0.304 * 255, about
    // 168; the tolerances absorb rounding in the premultiplied image.
    EXPECT_NEAR(lined.alpha(), 0.304 * 255, 3);
    EXPECT_NEAR(lined.red(), 0.2 / 0.304 * 255, 4);
    // With the 200 px width set by ShownField this reads x = 130, far from both edges, so the
    // inner half of the line cannot reach it.
    EXPECT_EQ(pixelAt(shown.field->width() / 2 + 30), fill) << "the middle keeps the plain fill";

    // A rejected password is marked in red, plainly visible on the dark field.
    shown.field->setPasswordIsWrong(true);
    const QColor marked = pixelAt(2);
    // Opaque, with a high red channel and low green and blue, which matches the wrong colour (1,
    // 0.45, 0.45) drawn over the fill.
    EXPECT_EQ(marked.alpha(), 255);
    EXPECT_GT(marked.red(), 240);
    EXPECT_LT(marked.green(), 130);
    EXPECT_LT(marked.blue(), 130);
}

TEST(HintTextFieldTest, LineWidensWithTheFocusInClear)
{
    ShownField<VQHintTextField> shown;
    EXPECT_EQ(shown.field->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(shown.field->frameStrokeColor(), QColor(255, 255, 255, 51));
    EXPECT_EQ(shown.field->fillColor(), QColor(0, 0, 0, 33));
    shown.focus(false);
    EXPECT_EQ(shown.field->frameLineWidth(), 1);
    shown.focus(true);
    EXPECT_EQ(shown.field->frameLineWidth(), 4);
}

// Under the password fields, the hint is written in their letters, not smaller ones.
TEST(HintTextFieldTest, WritesInThePasswordFieldsLetters)
{
    const VQPasswordTextField password;
    const VQHintTextField hint;
    // Both the point size and the metric height are compared, so a hint font of a smaller size
    // fails here.
    EXPECT_EQ(hint.font().pointSizeF(), password.font().pointSizeF());
    EXPECT_EQ(hint.fontMetrics().height(), password.fontMetrics().height());
}

TEST(MenuPasswordTextFieldTest, HidesWhatIsTyped)
{
    VQMenuPasswordTextField field;
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
}

} // namespace
