#pragma once

// A push button that knows whether the mouse is over it, for subclasses that draw a hover look. The
// mouse counts as entering only while the button's window is the active window.

#include <QPushButton>

class QXHoveredButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool mouseInside READ mouseInside NOTIFY mouseInsideChanged)

public:
    explicit QXHoveredButton(QWidget *parent = nullptr);

    bool mouseInside() const { return m_mouseInside; }

Q_SIGNALS:
    void mouseInsideChanged(bool inside);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setMouseInside(bool inside);

    bool m_mouseInside = false;
};
