#pragma once

// The bar of the activity strip: a grey track over its whole size and a darker fill revealed from
// the left up to the current progress (0 to 100 percent), 1 point inside the track. A new progress
// moves the fill there in 0.2 s, easing out, from where it is on screen. The activity controller
// sets it; a window only places it (any size; the strip shows it 6 points high).
//
// The track and fill images are drawn once per device pixel ratio, at 65 x 6 points, and stretched.
// Timer and clock are injected, so tests step the movement. Main thread only.

#include "widgets/animation/ClockAnimation.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

class VQProgressLayer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double currentProgress READ currentProgress WRITE setCurrentProgress)

public:
    static constexpr QRectF kActivityProposedRect{0, 0, 65, 6};
    static constexpr std::chrono::milliseconds kProgressDuration{200};
    // The colours of the track (inside its edge), its edge and the fill.
    static constexpr QRgb kTrackColor = 0xffd6d6d6;
    static constexpr QRgb kTrackEdgeColor = 0xffb3b3b3;
    static constexpr QRgb kFillColor = 0xff7f7f7f;

    explicit VQProgressLayer(QWidget *parent = nullptr);
    explicit VQProgressLayer(widgets::AnimationServices services, QWidget *parent = nullptr);
    ~VQProgressLayer() override;

    // The progress the bar goes to (percent, 0 to 100; outside values are taken as the nearer end).
    double currentProgress() const { return m_progress.target(); }
    void setCurrentProgress(double progress);
    // Empties the bar at once (the strip is out of sight when this is called).
    void nullCurrentProgress();
    // The progress drawn now, mid-movement included.
    double shownProgress() const { return m_progress.value(); }

    // YES for the bar of the activity strip (the only use so far).
    bool isInActivity() const { return m_inActivity; }
    void setInActivity(bool inActivity) { m_inActivity = inActivity; }

    // The fill width of `progress` percent on an inner width: rounded up, so any progress shows.
    static int fillWidth(double progress, double innerWidth);

    QSize sizeHint() const override { return {200, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &image(bool fill) const;

    widgets::ClockAnimation m_progress;
    bool m_inActivity = true;
    mutable QImage m_trackImage;
    mutable QImage m_fillImage;
};
