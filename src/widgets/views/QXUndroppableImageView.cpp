#include "widgets/views/QXUndroppableImageView.h"

#include <QDragEnterEvent>

QXUndroppableImageView::QXUndroppableImageView(QWidget *parent)
    : QXDraggableImageView(parent)
{
    setAcceptDrops(false);
}

// Also refused when a drag reaches the view anyway (a caller that turned drops on, a forwarded event):
// without an accepted enter no drop follows.
void QXUndroppableImageView::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}
