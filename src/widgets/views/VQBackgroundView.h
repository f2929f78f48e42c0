#pragma once

// The dark background of the main window: two vertical gradients, darker at the bottom, one under the
// source-list strip at the left and one under the content area. A window no wider than 350 pixels has no
// strip: the content gradient fills it all. Dragging it is left to the window manager.

#include <QGradientStops>
#include <QWidget>

class VQBackgroundView : public QWidget
{
    Q_OBJECT

public:
    // The width of the source-list strip, and the width up to which a window has none.
    static constexpr int kDefaultLeftWidth = 185;
    static constexpr int kNarrowWidth = 350;

    explicit VQBackgroundView(QWidget *parent = nullptr);

    // Position 0 at the bottom edge.
    QGradientStops bgGradient() const { return m_bgGradient; }
    void setBgGradient(const QGradientStops &gradient);
    QGradientStops leftBGGradient() const { return m_leftBGGradient; }
    void setLeftBGGradient(const QGradientStops &gradient);
    int leftWidth() const { return m_leftWidth; }
    void setLeftWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QGradientStops m_bgGradient;
    QGradientStops m_leftBGGradient;
    int m_leftWidth = kDefaultLeftWidth;
};
