#pragma once

// Letter spacing and a dark-background flag for the text fields and labels of the windows (a QLineEdit or
// a QLabel), kept on the field itself. A kerning of 0 never replaces one already set; a string value set
// through setStringValue or setObjectValue is shown with the field's kerning, any other value without it.

#include <QVariant>

class QWidget;

namespace widgets {

// 0 when none was set.
qreal fontKerning(const QWidget *field);
// Ignores 0; any other value is kept and applied to the current text at once.
void setFontKerning(QWidget *field, qreal kerning);

// Whether the field draws for a dark background: white text instead of its own text colours, which come
// back when the flag is cleared.
bool hasDarkBackground(const QWidget *field);
void setHasDarkBackground(QWidget *field, bool dark);

// Sets the field's text and shows it with the field's kerning.
void setStringValue(QWidget *field, const QString &value);
// A string is set as by setStringValue; any other value is shown as its text, without kerning.
void setObjectValue(QWidget *field, const QVariant &value);

} // namespace widgets
