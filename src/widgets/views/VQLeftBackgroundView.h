#pragma once

// The dark background of the left column of a window: a vertical gradient, darker at the bottom.

#include <QGradientStops>
#include <QWidget>

class VQLeftBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit VQLeftBackgroundView(QWidget *parent = nullptr);

    // The strip's own gradient, from (0.23, 0.23, 0.26) at the bottom to (0.28, 0.28, 0.30) at the top.
    static QGradientStops defaultGradient();

    // Position 0 at the bottom edge.
    QGradientStops leftBGGradient() const { return m_leftBGGradient; }
    void setLeftBGGradient(const QGradientStops &gradient);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QGradientStops m_leftBGGradient;
};
