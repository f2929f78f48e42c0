#pragma once

// A small frameless panel shown beside a field of its window: the hint and keychain popovers of the gate
// and of the tray panel. It opens below the field, or above it where below it would leave the screen's
// available area or cover the button the user needs next (widgets::popoverFrame). It never takes the
// focus, so the user goes on typing in the field; a click anywhere outside it closes it, and its owner
// closes it when the field's text changes.

#include <QPointer>
#include <QWidget>

class GatePopover : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHorizontalMargin = 14;

    // `content` becomes the panel's only child; `window` is the window it belongs to.
    GatePopover(QWidget *content, QWidget *window);
    ~GatePopover() override;

    // Shows the panel centred on `anchor`, `gap` points below or above it, clear of `keepClear`.
    void showBeside(QWidget *anchor, const QList<const QWidget *> &keepClear, int gap);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_watchingClicks = false;
};
