#pragma once

// The fades at the top and bottom edges of a list: a dark gradient over each edge, shown in proportion
// to how much of the list lies hidden beyond it (fully from 15 points on), so that a list scrolled away
// from an edge says so. ScrollFades puts the two VQScrollFadeView strips over a scroll area's viewport
// and updates them after every scroll, resize and change of the list's length.
//
// Main thread only.

#include <QWidget>

class QAbstractScrollArea;

namespace mainwindow {

struct FadeOpacities
{
    qreal top = 0;
    qreal bottom = 0;
    friend bool operator==(const FadeOpacities &, const FadeOpacities &) = default;
};

// The fades of a list whose document is `documentHeight` high, scrolled `visibleOriginY` down from its
// top and showing `visibleHeight` of it: each is the hidden length beyond its edge over 15, at most 1.
FadeOpacities fadeOpacities(qreal visibleOriginY, qreal visibleHeight, qreal documentHeight);

// One fade strip: opaque at the list's outer edge, transparent towards the list. It lets every mouse
// event through to the list below.
class VQScrollFadeView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 15;

    VQScrollFadeView(bool isBottom, QWidget *parent);

    bool isBottom() const { return m_isBottom; }
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const bool m_isBottom;
    // Fixed when the view is made.
    const QColor m_color;
    qreal m_opacity = 0;
};

class ScrollFades : public QObject
{
    Q_OBJECT

public:
    // Fades `area`'s viewport; they go with the area.
    explicit ScrollFades(QAbstractScrollArea *area);

    VQScrollFadeView *topFadeView() const { return m_top; }
    VQScrollFadeView *bottomFadeView() const { return m_bottom; }

    // Places the strips and sets their opacities from the area's scroll position.
    void reflectScroll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The area owns this object: both are valid for its whole life. (No QPointer: the viewport's
    // events while the area is being destroyed must not touch the area.)
    QAbstractScrollArea *const m_area;
    const QObject *const m_viewport;
    VQScrollFadeView *m_top;
    VQScrollFadeView *m_bottom;
};

} // namespace mainwindow
