#pragma once

// The preview panel's window: a frameless tool window that floats over the application's windows,
// takes the keyboard, is moved by dragging its background and tells its controller when it closes and
// when a key is pressed.

#include <QPoint>
#include <QWidget>
#include <optional>

class VQPreviewPanel : public QWidget
{
    Q_OBJECT

public:
    explicit VQPreviewPanel(QWidget *parent = nullptr);

Q_SIGNALS:
    void willClose();
    // Emitted for every key press; the handler accepts the event when it took it.
    void keyPressed(QKeyEvent *event);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QPoint> m_dragOffset;
};
