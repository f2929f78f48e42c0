#pragma once

// The mark of a list that has the keyboard focus: a ring in the accent colour of a focused field, drawn
// over the list's edge while the keys go to it (and not while its window is in the background). Lists
// whose rows draw their own selection show this way where the arrows and Return will act. The ring lets
// every mouse event through. On a light list (the white items list), where the pale accent alone would
// hardly show, the ring is edged inside with the accent's own dark shade.
//
// Main thread only.

#include <QWidget>

namespace widgets {

class FocusRing : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kLineWidth = 2;
    static constexpr qreal kCornerRadius = 4;
    static constexpr qreal kEdgeWidth = 1;

    // Rings `target`; it goes with the target.
    explicit FocusRing(QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    // The colour the ring is drawn over: the list's base behind its rows, or the target's own background.
    QColor backgroundColor() const;

    QWidget *const m_target;
};

} // namespace widgets
