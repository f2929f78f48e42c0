/*
 * Draws the bar from two cached images: the track is stretched over the whole widget, and the fill
 * is drawn over the inner rectangle, clipped on the right to the width of the progress shown now.
 * setCurrentProgress starts an eased movement of m_progress from the value on screen to the new
 * target and repaints on each step. nullCurrentProgress sets the value directly, with no movement.
 */
#include "mainwindow/activity/VQProgressLayer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

VQProgressLayer::VQProgressLayer(QWidget *parent)
    : VQProgressLayer(widgets::AnimationServices::standard(), parent)
{}

VQProgressLayer::VQProgressLayer(widgets::AnimationServices services, QWidget *parent)
    : QWidget(parent)
    , m_progress(std::move(services))
{
    setAttribute(Qt::WA_TranslucentBackground);
}

VQProgressLayer::~VQProgressLayer() = default;

void VQProgressLayer::setCurrentProgress(double progress)
{
    // NaN becomes 0 and other values are clamped, so 150 becomes 100 and -5 becomes 0.
    const double to = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 100.0);
    // The movement starts from value(), not target(), so a new progress set mid-movement continues
    // from where the fill is drawn instead of jumping.
    m_progress.start(m_progress.value(), to, kProgressDuration, QEasingCurve(QEasingCurve::OutQuad),
                     [this](double) { update(); });
    update();
}

void VQProgressLayer::nullCurrentProgress()
{
    m_progress.setValue(0.0);
    update();
}

int VQProgressLayer::fillWidth(double progress, double innerWidth)
{
    // Worked example: 0.5 percent of a 63-point inner width gives 0.315, which ceil raises to 1.
    // 100 percent gives exactly 63.
    return int(std::ceil(progress * innerWidth / 100.0));
}

const QImage &VQProgressLayer::image(bool fill) const
{
    QImage &cache = fill ? m_fillImage : m_trackImage;
    // A ratio that is not positive falls back to 1, so the cached image always has a usable size.
    const qreal scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    // The image is rebuilt on first use and whenever the ratio changes. At ratio 2 the 65 x 6 rect
    // becomes 130 x 12 pixels.
    if (cache.isNull() || cache.devicePixelRatio() != scale) {
        const QSize pixels = (kActivityProposedRect.size() * scale).toSize();
        cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        cache.setDevicePixelRatio(scale);
        if (fill) {
            cache.fill(QColor::fromRgba(kFillColor));
        } else {
            cache.fill(QColor::fromRgba(kTrackEdgeColor));
            QPainter painter(&cache);
            // Only the 1-point border keeps the edge colour laid down by the fill above.
            painter.fillRect(kActivityProposedRect.adjusted(1, 1, -1, -1), QColor::fromRgba(kTrackColor));
        }
    }
    return cache;
}

void VQProgressLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.drawImage(bounds, image(false));
    const QRectF inner = bounds.adjusted(1, 1, -1, -1);
    // A widget 2 points or less wide or high has no inner area, so only the track is drawn.
    if (inner.width() <= 0 || inner.height() <= 0)
        return;
    // The width is measured against the inner width. For example, 50 percent of a 198-point inner
    // width reveals 99 points of fill.
    const int width = fillWidth(shownProgress(), inner.width());
    if (width <= 0)
        return;
    // The fill image spans the whole inner rectangle and is revealed from the left, not stretched.
    painter.setClipRect(QRectF(1, 1, width, inner.height()));
    painter.drawImage(inner, image(true));
}
