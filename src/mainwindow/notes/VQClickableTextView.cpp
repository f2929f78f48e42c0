/*
 * Focuses the view on a press, then runs the ordinary text-view press handling.
 */
#include "mainwindow/notes/VQClickableTextView.h"

#include <QMouseEvent>

VQClickableTextView::VQClickableTextView(QWidget *parent)
    : QTextEdit(parent)
{}

void VQClickableTextView::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    QTextEdit::mousePressEvent(event);
}
