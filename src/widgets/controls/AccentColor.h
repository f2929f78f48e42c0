#pragma once

// The accent colour of the application's controls: the outlines and text of its buttons and the outline
// of a focused field.

#include <QColor>

namespace widgets {

inline QColor accentColor()
{
    return QColor::fromRgbF(0.90f, 0.82f, 0.65f, 1.0f);
}

} // namespace widgets
