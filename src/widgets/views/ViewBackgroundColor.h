#pragma once

// A background colour for any view: the view fills itself with it before it paints.

#include <QColor>

class QWidget;

namespace widgets {

// The colour `view` fills its background with; invalid when it fills none.
QColor backgroundColor(const QWidget *view);

// Fills `view` with `color` from now on; a colour that is not fully opaque first makes an opaque view
// non-opaque, so that what lies behind shows through.
void setBackgroundColor(QWidget *view, const QColor &color);

} // namespace widgets
