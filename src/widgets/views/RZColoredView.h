#pragma once

// A view filled with a solid colour, its corners optionally rounded; dragging it moves the window. It
// tells Qt it is opaque only when it covers every pixel: an opaque colour and square corners.

#include <QColor>
#include <QWidget>

class RZColoredView : public QWidget
{
    Q_OBJECT

public:
    explicit RZColoredView(QWidget *parent = nullptr);

    // Invalid (the default) draws nothing.
    QColor solidColor() const { return m_solidColor; }
    void setSolidColor(const QColor &color);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    bool isOpaque() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void updateOpacity();

    QColor m_solidColor;
    double m_cornerRadius = 0;
};
