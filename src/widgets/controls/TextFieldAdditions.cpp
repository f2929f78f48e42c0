#include "widgets/controls/TextFieldAdditions.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

namespace widgets {

namespace {

constexpr char kFontKerning[] = "fontKerning";
constexpr char kHasDarkBackground[] = "hasDarkBackground";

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
    field->setProperty(kHasDarkBackground, dark);
    const QPalette standard = QApplication::palette(field);
    QPalette palette = field->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText}) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, role, dark ? QColor(Qt::white) : standard.color(group, role));
    }
    field->setPalette(palette);
}

void setStringValue(QWidget *field, const QString &value)
{
    setText(field, value);
    const qreal kerning = fontKerning(field);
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
    if (field->font().letterSpacing() != 0)
        showKerning(field, 0);
}

} // namespace widgets
