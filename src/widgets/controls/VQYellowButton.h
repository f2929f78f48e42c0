#pragma once

// The accent button: a rounded outline in the accent colour, half transparent unless the button has the
// focus, filled only while pressed, with its title in the accent colour over a faint shadow.

#include "widgets/controls/QXHoveredButton.h"

#include <QColor>
#include <QFont>
#include <QPointF>

class VQYellowButton : public QXHoveredButton
{
    Q_OBJECT

public:
    // How the title is drawn.
    struct TextAttributes
    {
        QColor foreground;
        QFont font;
        QColor shadowColor;
        qreal shadowBlurRadius = 0;
        QPointF shadowOffset; // downwards is positive
        Qt::Alignment alignment = Qt::AlignHCenter;
    };

    // The outline and fill of one state.
    struct Look
    {
        qreal inset = 0;
        qreal lineWidth = 0;
        QColor stroke;
        QColor fill; // invalid: no fill
    };

    explicit VQYellowButton(QWidget *parent = nullptr);

    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    TextAttributes textAttributes() const { return m_textAttributes; }
    void setTextAttributes(const TextAttributes &attributes);

    Look lookFor(bool focused, bool pressed) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QColor m_strokeColor;
    QColor m_fillColor;
    TextAttributes m_textAttributes;
};
