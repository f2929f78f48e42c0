#pragma once

// An image view that takes no drops: files or images dragged over it are never taken by it (they go to
// whatever under it accepts them), so its image cannot be replaced by a drag.

#include "widgets/views/QXDraggableImageView.h"

class QXUndroppableImageView : public QXDraggableImageView
{
    Q_OBJECT

public:
    explicit QXUndroppableImageView(QWidget *parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
};
