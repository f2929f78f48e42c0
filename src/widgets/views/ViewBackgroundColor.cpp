/*
 * Sets and reads a view's background colour through its palette's background role and the
 * auto-fill flag.
 */
#include "widgets/views/ViewBackgroundColor.h"

#include <QPalette>
#include <QWidget>

namespace widgets {

QColor backgroundColor(const QWidget *view)
{
    // Without auto-fill, Qt paints no background for the view.
    if (!view->autoFillBackground())
        return {};
    return view->palette().color(view->backgroundRole());
}

void setBackgroundColor(QWidget *view, const QColor &color)
{
    // A fully opaque colour, with alpha 255, leaves the attribute as it is.
    if (color.alpha() != 255)
        view->setAttribute(Qt::WA_OpaquePaintEvent, false);
    QPalette palette = view->palette();
    palette.setColor(view->backgroundRole(), color);
    view->setPalette(palette);
    // With auto-fill on, Qt fills the view with its background role's colour before paintEvent
    // runs.
    view->setAutoFillBackground(true);
}

} // namespace widgets
