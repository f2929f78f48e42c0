#include "widgets/views/WindowAdditions.h"

#include <QWidget>
#include <QWindow>

namespace widgets {

void centerRelativeToWindow(QWidget *window, const QWidget *other)
{
    const QRect own = window->frameGeometry();
    const QRect target = other != nullptr ? other->frameGeometry() : QRect(0, 0, 0, 0);
    const QPoint origin(target.x() + (target.width() - own.width()) / 2,
                        target.y() + (target.height() - own.height()) / 2);
    window->move(origin);
}

bool beginWindowMove(QWidget *view)
{
    QWindow *handle = view->window()->windowHandle();
    return handle != nullptr && handle->startSystemMove();
}

} // namespace widgets
