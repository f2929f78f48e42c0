/*
 * Runs the kerning and dark-background helpers on both a `QLineEdit` and a `QLabel`. Each pass
 * builds a fresh widget from the `kKinds` table. `shownKerning` reads the letter spacing the font
 * actually draws with, while `widgets::fontKerning` returns the value the helpers keep stored. The
 * two can differ: a number shown in the field drops the spacing, but the stored value is kept.
 */
#include "widgets/controls/TextFieldAdditions.h"

#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Pairs a factory with a text reader, because `QLineEdit` and `QLabel` share no text accessor
// through `QWidget`.
struct FieldKind
{
    const char *name;
    std::function<std::unique_ptr<QWidget>()> make;
    // The `static_cast` relies on `make` having built the matching widget type.
    std::function<QString(QWidget *)> text;
};

const FieldKind kKinds[] = {
    {"line edit", [] { return std::make_unique<QLineEdit>(); },
     [](QWidget *w) { return static_cast<QLineEdit *>(w)->text(); }},
    {"label", [] { return std::make_unique<QLabel>(); },
     [](QWidget *w) { return static_cast<QLabel *>(w)->text(); }},
};

// Reads the spacing in the font in use, which is what is drawn, not the stored kerning.
qreal shownKerning(const QWidget *field)
{
    return field->font().letterSpacing();
}

} // namespace

TEST(TextFieldAdditionsTest, KerningRules)
{
    for (const FieldKind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<QWidget> field = kind.make();

        widgets::setFontKerning(field.get(), 0);
        EXPECT_EQ(widgets::fontKerning(field.get()), 0) << "unset";
        EXPECT_EQ(shownKerning(field.get()), 0);

        widgets::setStringValue(field.get(), QStringLiteral("Secret"));
        widgets::setFontKerning(field.get(), 1.5);
        EXPECT_EQ(shownKerning(field.get()), 1.5) << "applied to the current text at once";

        // Setting 0 is not a reset: both the stored and the shown value stay at 1.5.
        widgets::setFontKerning(field.get(), 0);
        EXPECT_EQ(widgets::fontKerning(field.get()), 1.5) << "0 leaves the old value in force";
        EXPECT_EQ(shownKerning(field.get()), 1.5);

        // 42 is shown as "42" without spacing, while 1.5 stays stored, so the next string is
        // kerned again.
        widgets::setObjectValue(field.get(), 42);
        EXPECT_EQ(kind.text(field.get()), QStringLiteral("42"));
        EXPECT_EQ(shownKerning(field.get()), 0) << "a number is shown without kerning";
        EXPECT_EQ(widgets::fontKerning(field.get()), 1.5);

        widgets::setObjectValue(field.get(), QStringLiteral("Notes"));
        EXPECT_EQ(kind.text(field.get()), QStringLiteral("Notes"));
        EXPECT_EQ(shownKerning(field.get()), 1.5) << "a new string is kerned again";
    }
}

TEST(TextFieldAdditionsTest, DarkBackgroundGivesWhiteTextAndThenTheFieldsOwnColoursBack)
{
    // A distinct red, so that restored colours can be told apart from the default palette.
    const QColor own(200, 30, 30);
    for (const FieldKind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<QWidget> field = kind.make();
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, own);
        palette.setColor(QPalette::WindowText, own);
        field->setPalette(palette);
        EXPECT_FALSE(widgets::hasDarkBackground(field.get()));

        // Asking for a light background on a light field must leave the palette as it is.
        widgets::setHasDarkBackground(field.get(), false);
        EXPECT_EQ(field->palette().color(QPalette::Text), own) << "light when already light changes nothing";

        widgets::setHasDarkBackground(field.get(), true);
        EXPECT_TRUE(widgets::hasDarkBackground(field.get()));
        EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::white));
        EXPECT_EQ(field->palette().color(QPalette::WindowText), QColor(Qt::white));

        // Turning the dark background off must restore the field's own colour in both the Text and
        // WindowText roles.
        widgets::setHasDarkBackground(field.get(), false);
        EXPECT_FALSE(widgets::hasDarkBackground(field.get()));
        EXPECT_EQ(field->palette().color(QPalette::Text), own);
        EXPECT_EQ(field->palette().color(QPalette::WindowText), own);
    }
}
