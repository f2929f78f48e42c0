/*
 * Paints the editor's backdrop as an antialiased rounded rectangle filled with the palette's
 * Window colour, with no stroked border.
 */
#include "mainwindow/notes/VQNotesBackgroundView.h"

#include <QPainter>
#include <QPainterPath>

VQNotesBackgroundView::VQNotesBackgroundView(QWidget *parent)
    : QWidget(parent)
{}

void VQNotesBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(path, palette().color(QPalette::Window));
}
