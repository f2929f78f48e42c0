#pragma once

// The activity strip at the bottom of the main window: a line of text above the progress bar, on a
// content of 64 points that the strip reveals from its top as its height goes from 0 (closed) to 64
// (open). The window places the strip below its lists and hands it to VQActivityController
// (setBarView), which sets its height, text and progress; the strip itself decides nothing.

#include "widgets/animation/ClockAnimation.h"

#include <QWidget>

class QLabel;
class VQProgressLayer;

class ActivityBarView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kOpenHeight = 64;

    // Starts closed (height 0). `services` drive the bar's movement.
    explicit ActivityBarView(QWidget *parent = nullptr);
    explicit ActivityBarView(widgets::AnimationServices services, QWidget *parent = nullptr);

    QLabel *remainingLabel() const { return m_label; }
    VQProgressLayer *progressLayer() const { return m_progress; }

    // The strip's height (0 to kOpenHeight); the content keeps its size and is clipped.
    int stripHeight() const { return m_height; }
    void setStripHeight(int height);

    QSize sizeHint() const override { return {400, stripHeight()}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    QLabel *m_label;
    VQProgressLayer *m_progress;
    int m_height = 0;
};
