#pragma once

// A dark, thinly stroked rounded button of the main window: an icon centred in it or a title, lighter
// while hovered and pressed, faded while its window is inactive. One edge may be square, so that two
// buttons join into a pair with a one-pixel separator between them.

#include "widgets/controls/QXHoveredButton.h"

#include <QColor>
#include <QPainterPath>

class VQStrokedButton : public QXHoveredButton
{
    Q_OBJECT

public:
    // The opacities of one state: of the icon and title, of the fill and of the stroke.
    struct Look
    {
        qreal contentOpacity = 1;
        qreal fillAlpha = 0;
        qreal strokeAlpha = 0;
    };

    static constexpr qreal kCornerRadius = 5;
    // The extra width of the left half of a pair.
    static constexpr int kPairExtraWidth = 20;

    explicit VQStrokedButton(QWidget *parent = nullptr);
    explicit VQStrokedButton(const QString &title, QWidget *parent = nullptr);

    // The look of a state; pressed wins over hovered.
    static Look lookFor(bool enabled, bool pressed, bool hovered, bool windowActive);

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color);

    // Square left corners: the right half of a pair.
    bool leftEdgeNotRounded() const { return m_leftEdgeNotRounded; }
    void setLeftEdgeNotRounded(bool square);
    // Square right corners and a separator at the right edge: the left half of a pair.
    bool rightEdgeNotRounded() const { return m_rightEdgeNotRounded; }
    void setRightEdgeNotRounded(bool square);

    // The outline for the current size.
    QPainterPath drawingPath() const;

    // The title as drawn at the current width: a title button narrower than its size hint first
    // draws its title closer to its edges (down to kNarrowTitleInset on each side), and elides it
    // only when even that leaves too little room.
    QString displayedTitle() const;

    QSize sizeHint() const override;
    // A title button may shrink to its title and the narrow insets, so that a window on a small
    // screen keeps its titles whole; other buttons keep their size hint.
    QSize minimumSizeHint() const override;

    static constexpr int kNarrowTitleInset = 4;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

    // The look of the button as it is now.
    Look currentLook() const;
    // Fill, stroke, the pair's separator and the keyboard focus.
    void drawFrame(QPainter &painter, const Look &look) const;
    // The icon, centred; a subclass that places its icon itself draws nothing here.
    virtual void drawIcon(QPainter &painter, qreal opacity) const;
    // The icon at the button's icon size, for this screen.
    QPixmap iconPixmap() const;

private:
    // Whether the button shows its title alone (no icon, not the left half of a pair).
    bool isTitleOnly() const;
    // Where the title is drawn at the current width.
    QRectF titleArea() const;

    QColor m_fillColor;
    QColor m_strokeColor;
    bool m_leftEdgeNotRounded = false;
    bool m_rightEdgeNotRounded = false;
};
