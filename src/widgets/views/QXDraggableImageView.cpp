/*
 * A centred QLabel whose left-button press hands off to widgets::beginWindowMove.
 */
#include "widgets/views/QXDraggableImageView.h"

#include "widgets/views/WindowAdditions.h"

#include <QMouseEvent>

QXDraggableImageView::QXDraggableImageView(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

void QXDraggableImageView::mousePressEvent(QMouseEvent *event)
{
    // When beginWindowMove returns false, the press goes to QLabel as usual.
    if (event->button() == Qt::LeftButton && widgets::beginWindowMove(this)) {
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}
