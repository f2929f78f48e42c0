/*
 * Makes the panel's frameless floating window and routes its events: an accepted close becomes
 * willClose, each key press is offered through keyPressed before default handling, and left-button
 * drags move the window.
 */
#include "mainwindow/preview/VQPreviewPanel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

VQPreviewPanel::VQPreviewPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("previewPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void VQPreviewPanel::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT willClose();
}

void VQPreviewPanel::keyPressEvent(QKeyEvent *event)
{
    // Starts ignored so that an accept() by the keyPressed handler marks the key as taken; an
    // untaken key goes on to QWidget's default handling.
    event->ignore();
    Q_EMIT keyPressed(event);
    if (!event->isAccepted())
        QWidget::keyPressEvent(event);
}

void VQPreviewPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window manager moves the window where it can; elsewhere the panel follows the pointer.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Fallback drag: the pointer's offset from the window origin, kept until release, so
    // mouseMoveEvent keeps that point under the pointer.
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void VQPreviewPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset)
        move(event->globalPosition().toPoint() - *m_dragOffset);
}

void VQPreviewPanel::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_dragOffset.reset();
}
