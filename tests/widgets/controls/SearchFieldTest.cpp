/*
 * Checks the search field's look across window activation, focus and text, using a table of
 * expected values. A second test grabs real pixels to check that a field holding text stays filled
 * after it loses focus, and stops being filled once cleared.
 */
#include "ActiveWindow.h"
#include "widgets/controls/AccentColor.h"
#include "widgets/controls/VQSearchField.h"

#include <QImage>
#include <gtest/gtest.h>

TEST(VQSearchFieldTest, LookByWindowFocusAndText)
{
    VQSearchField field;
    const QColor accent = widgets::accentColor();
    const QColor white = QColor(Qt::white);
    struct Case
    {
        bool windowActive;
        bool focused;
        bool hasText;
        bool filled;
        const char *icon;
        QColor stroke;
        float alpha;
        qreal lineWidth;
    };
    // An inactive window gives alpha 0.48 and the inactive icon even when the field is focused.
    // Focus alone gives the accent stroke at width 4. A field is filled when it is focused or
    // holds text.
    const Case cases[] = {
        {true, false, false, false, "SearchInactive", white, 0.6f, 1},
        {true, false, true, true, "SearchInactive", white, 0.6f, 1},
        {true, true, false, true, "SearchIcon", accent, 1.0f, 4},
        {false, false, false, false, "SearchInactive", white, 0.48f, 1},
        {false, true, true, true, "SearchInactive", accent, 0.48f, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "active " << c.windowActive << ", focused " << c.focused << ", text " << c.hasText);
        const VQSearchField::Look look = field.lookFor(c.windowActive, c.focused, c.hasText);
        EXPECT_EQ(look.filled, c.filled);
        EXPECT_EQ(look.iconName, QLatin1String(c.icon));
        EXPECT_EQ(look.stroke.rgb(), c.stroke.rgb());
        EXPECT_NEAR(look.stroke.alphaF(), c.alpha, 1.0 / 255);
        EXPECT_EQ(look.lineWidth, c.lineWidth);
    }
}

TEST(VQSearchFieldTest, TypedTextKeepsTheFillAfterTheFieldLosesFocus)
{
    QWidget window;
    VQSearchField field(&window);
    QLineEdit other(&window);
    field.setGeometry(0, 0, 160, 22);
    other.setGeometry(0, 40, 160, 22);
    if (!widgetstest::showActive(&window))
        GTEST_SKIP() << "the platform did not activate the window";
    // The fill comes from the field itself, so the pixel checks do not depend on a fixed colour
    // value.
    const QColor fill = field.fillColor();
    // A point inside the frame, right of any text.
    const QPoint inside(150, 11);
    auto sample = [&field, inside] { return field.grab().toImage().pixelColor(inside); };

    // Focus moves to `other` first, so the first sample is of an empty, unfocused field.
    other.setFocus();
    ASSERT_FALSE(field.hasFocus());
    EXPECT_NE(sample().rgb(), fill.rgb()) << "empty and unfocused: no fill";

    field.setFocus();
    // A key click goes through the field's event handling, as typing by a user would.
    QTest::keyClick(&field, Qt::Key_A);
    ASSERT_EQ(field.text(), QStringLiteral("a"));
    other.setFocus();
    ASSERT_FALSE(field.hasFocus());
    EXPECT_EQ(sample().rgb(), fill.rgb()) << "holding text: filled";

    // Cleared while still unfocused, the field loses its fill again.
    field.clear();
    EXPECT_NE(sample().rgb(), fill.rgb());
}
