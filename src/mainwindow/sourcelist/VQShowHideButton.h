#pragma once

// The Show/Hide button of a source-list header row: a bold text at 30 % white that takes up no width
// and shows nothing unless the pointer is over its header row (mouseOvered).

#include <QPushButton>

class VQShowHideButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool mouseOvered READ mouseOvered WRITE setMouseOvered)

public:
    explicit VQShowHideButton(QWidget *parent = nullptr);

    bool mouseOvered() const { return m_mouseOvered; }
    void setMouseOvered(bool overed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_mouseOvered = false;
};
