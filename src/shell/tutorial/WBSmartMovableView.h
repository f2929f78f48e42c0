#pragma once

// A transparent layer over a frameless window that moves the window when the user drags it with the
// left button. Two rectangles of it let clicks through to the controls below; the window's top edge
// never rises above the top of its screen.

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <optional>

class WBSmartMovableView : public QWidget
{
    Q_OBJECT

public:
    explicit WBSmartMovableView(QWidget *parent = nullptr);

    // In the view's coordinates.
    QRect mousePassArea1() const { return m_mousePassArea1; }
    void setMousePassArea1(const QRect &area);
    QRect mousePassArea2() const { return m_mousePassArea2; }
    void setMousePassArea2(const QRect &area);
    bool passesThrough(const QPoint &point) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Clicks inside the mask reach this view; the pass-through areas are left out of it.
    void updateMask();

    struct Drag
    {
        QPoint windowOrigin;
        QPointF mouseOnScreen;
    };

    QRect m_mousePassArea1;
    QRect m_mousePassArea2;
    std::optional<Drag> m_drag;
};
