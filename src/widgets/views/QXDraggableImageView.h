#pragma once

// An image view that moves its window when the user drags it.

#include <QLabel>

class QXDraggableImageView : public QLabel
{
    Q_OBJECT

public:
    explicit QXDraggableImageView(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
