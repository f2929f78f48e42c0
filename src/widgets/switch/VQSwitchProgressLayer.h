#pragma once

// The progress area of the hide/unhide switch, under its bar: a fill that grows with the percentage of
// a running operation or, in stripes mode while an operation waits, diagonal stripes that move right by
// one period every 0.3 s. It keeps the area's state and paints it, clipped to the bar's rounded shape;
// the switch owns one and animates what it shows.

#include <QColor>
#include <QRectF>
#include <chrono>

class QPainter;

class VQSwitchProgressLayer
{
public:
    static constexpr double kStripeWidth = 5.0;
    static constexpr double kStripeAngle = 0.463647609; // tan = 0.5
    static constexpr std::chrono::milliseconds kStripesPeriodDuration{300};
    static constexpr double kStripesBackgroundAlpha = 0.7;

    double currentProgress() const { return m_currentProgress; }
    // Percent; false (nothing done) when unchanged.
    bool setCurrentProgress(double progress);
    // The percentage that fills the whole bar; 0 or less means 100.
    double progressDivider() const { return m_progressDivider; }
    void setProgressDivider(double divider) { m_progressDivider = divider; }
    bool isIndeterminate() const { return m_indeterminate; }
    // Stripes mode on or off; false (nothing done) when unchanged. The stripes start moving anew.
    bool setIndeterminate(bool indeterminate);
    // Leaves stripes mode, then progress 0.
    void nullCurrentProgress();

    // The filled part of the bar's width for `progress`, from 0 to 1 (above 1 when the progress is
    // above the divider: the bar's shape clips it).
    static double fillFraction(double progress, double divider);
    double fillFraction() const { return fillFraction(m_currentProgress, m_progressDivider); }
    // One stripe and the gap to the next: stripe width + tan(angle) x height.
    static double stripePeriod(double height);
    // How far the stripes have moved, from 0 to one period, `elapsed` after they started moving.
    static double stripesShift(std::chrono::nanoseconds elapsed, double height);

    // Paints the area into `bounds` (the bar): the fill `fillFraction` wide, or the stripes moved right
    // by `stripesShift`, clipped to a rounded rectangle of half the height's radius.
    void paint(QPainter &painter, const QRectF &bounds, const QColor &fillColor, double fillFraction,
               double stripesShift) const;

private:
    void paintStripes(QPainter &painter, const QRectF &bounds, const QColor &fillColor, double shift) const;

    double m_currentProgress = 0;
    double m_progressDivider = 0;
    bool m_indeterminate = false;
};
