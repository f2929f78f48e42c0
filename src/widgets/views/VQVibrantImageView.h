#pragma once

// A draggable image view that shows its image as a template: only the image's shape counts, drawn in the
// text colour of the view's palette, so that it matches the text around it in any theme.

#include "widgets/views/QXDraggableImageView.h"

#include <QPixmap>

class VQVibrantImageView : public QXDraggableImageView
{
    Q_OBJECT

public:
    explicit VQVibrantImageView(QWidget *parent = nullptr);

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap &image);

    // `image` with every pixel in `color`, keeping the image's opacity.
    static QPixmap templateTinted(const QPixmap &image, const QColor &color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showTinted();

    QPixmap m_image;
};
