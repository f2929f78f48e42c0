#pragma once

// A view with a band 64 pixels high along its bottom edge, coloured at the bottom and fading out upwards.

#include <QColor>
#include <QGradientStops>
#include <QWidget>

class QXBetaGradientView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBandHeight = 64;

    explicit QXBetaGradientView(QWidget *parent = nullptr);

    // Replaces the gradient by one from `color` to the same colour fully transparent.
    void setGradientColor(const QColor &color);
    QColor gradientColor() const { return m_gradientColor; }
    // Position 0 at the bottom edge; by default opaque white fading to transparent white.
    QGradientStops simpleGradient() const { return m_simpleGradient; }
    void setSimpleGradient(const QGradientStops &gradient);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_gradientColor;
    QGradientStops m_simpleGradient;
};
