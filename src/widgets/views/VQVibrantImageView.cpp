/*
 * Keeps the untinted pixmap and shows a copy drawn in the palette's WindowText colour. The copy is
 * made again whenever the image is set or the palette changes.
 */
#include "widgets/views/VQVibrantImageView.h"

#include <QEvent>
#include <QPainter>

VQVibrantImageView::VQVibrantImageView(QWidget *parent)
    : QXDraggableImageView(parent)
{}

void VQVibrantImageView::setImage(const QPixmap &image)
{
    m_image = image;
    showTinted();
}

QPixmap VQVibrantImageView::templateTinted(const QPixmap &image, const QColor &color)
{
    if (image.isNull())
        return image;
    QPixmap tinted(image.size());
    // The copied ratio keeps the tinted copy at the image's logical size on high-density screens.
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, image);
    // SourceIn keeps the fill only where the image has opacity, and with that opacity: the shape
    // stays and its colours are lost.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    return tinted;
}

void VQVibrantImageView::changeEvent(QEvent *event)
{
    QXDraggableImageView::changeEvent(event);
    // A change of theme reaches the widget as a palette change, and the copy is tinted again in
    // the new text colour.
    if (event->type() == QEvent::PaletteChange)
        showTinted();
}

void VQVibrantImageView::showTinted()
{
    setPixmap(templateTinted(m_image, palette().color(QPalette::WindowText)));
}
