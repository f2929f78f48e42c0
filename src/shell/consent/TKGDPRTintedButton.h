#pragma once

// The consent window's link-like button: its image and title drawn in one colour, the tint. While the
// pointer is over it (whether or not its window is active) it becomes a filled pill of the tint with
// white content. With the keyboard focus a pill outline of the tint runs round it.

#include <QColor>
#include <QPushButton>

class TKGDPRTintedButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool mouseInside READ isMouseInside NOTIFY mouseInsideChanged)

public:
    explicit TKGDPRTintedButton(QWidget *parent = nullptr);

    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor &color);

    bool isMouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside);

    // The colour of the image and title now: white over the pill, the tint otherwise.
    QColor contentColor() const;

Q_SIGNALS:
    void mouseInsideChanged(bool inside);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tintColor;
    bool m_mouseInside = false;
};
