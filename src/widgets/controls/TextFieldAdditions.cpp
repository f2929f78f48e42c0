/*
 * Stores a field's kerning and dark-background flag as dynamic Qt properties on the field itself,
 * so no subclass is needed. Text is set through QLineEdit or QLabel; any other widget gets no text
 * but still gets the properties. Kerning is shown as absolute letter spacing on the field's font.
 * Going dark saves the six text colours, one per role and group, in properties and puts them back
 * on the way to light.
 */
#include "widgets/controls/TextFieldAdditions.h"

#include <QLabel>
#include <QLineEdit>

namespace widgets {

namespace {

constexpr char kFontKerning[] = "fontKerning";
constexpr char kHasDarkBackground[] = "hasDarkBackground";
constexpr char kLightTextColor[] = "lightTextColor";
constexpr QPalette::ColorRole kTextRoles[] = {QPalette::Text, QPalette::WindowText};
constexpr QPalette::ColorGroup kColorGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

void setText(QWidget *field, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(field))
        label->setText(text);
}

void showKerning(QWidget *field, qreal kerning)
{
    QFont font = field->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    field->setFont(font);
}

} // namespace

qreal fontKerning(const QWidget *field)
{
    return field->property(kFontKerning).toReal();
}

void setFontKerning(QWidget *field, qreal kerning)
{
    // A kerning of 0 returns before anything is stored, so it can never clear a kerning set
    // earlier.
    if (kerning == 0)
        return;
    field->setProperty(kFontKerning, kerning);
    showKerning(field, kerning);
}

bool hasDarkBackground(const QWidget *field)
{
    return field->property(kHasDarkBackground).toBool();
}

void setHasDarkBackground(QWidget *field, bool dark)
{
    // Returning when the flag is unchanged stops a second dark call from saving white over the
    // field's own saved colours.
    if (hasDarkBackground(field) == dark)
        return;
    field->setProperty(kHasDarkBackground, dark);
    // Going dark keeps the field's own text colours, to give them back when it goes light again.
    QPalette palette = field->palette();
    for (QPalette::ColorRole role : kTextRoles) {
        for (QPalette::ColorGroup group : kColorGroups) {
            // One property per role and group pair, named from the two enum numbers.
            const QByteArray saved = QByteArray(kLightTextColor) + QByteArray::number(int(role)) + '.' +
                                     QByteArray::number(int(group));
            if (dark) {
                field->setProperty(saved.constData(), palette.color(group, role));
                palette.setColor(group, role, Qt::white);
            } else {
                palette.setColor(group, role, field->property(saved.constData()).value<QColor>());
                // The saved colour property is removed once it has been given back.
                field->setProperty(saved.constData(), QVariant());
            }
        }
    }
    field->setPalette(palette);
}

void setStringValue(QWidget *field, const QString &value)
{
    setText(field, value);
    const qreal kerning = fontKerning(field);
    // A kerning of 0 means none was set, and the font is left as it is.
    if (kerning != 0)
        showKerning(field, kerning);
}

void setObjectValue(QWidget *field, const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        setStringValue(field, value.toString());
        return;
    }
    setText(field, value.toString());
    // The spacing is cleared only when the font has some, which avoids a needless font change. The
    // stored kerning property stays, so a later string value shows it again.
    if (field->font().letterSpacing() != 0)
        showKerning(field, 0);
}

} // namespace widgets
