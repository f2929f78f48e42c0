/*
 * Paints a rounded button with a fill, a faint outline and a title or an icon; the button with a
 * square right edge, one half of a pair, shows both. lookFor turns the enabled, pressed, hovered
 * and window-active states into opacities that drawFrame, drawIcon and the title use. A pair is
 * two buttons with one square edge each, and the one square on the right is wider and draws the
 * separator. Sizing and eliding work together: minimumSizeHint lets a title-only button shrink to
 * its title, titleArea narrows the left inset, and displayedTitle elides whatever still does not
 * fit.
 */
#include "widgets/controls/VQStrokedButton.h"

#include "widgets/controls/AccentColor.h"
#include "widgets/controls/WindowActivation.h"
#include "widgets/views/BezierPath.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr QPointF kTitleOrigin(15, 4);
constexpr int kTitlePixelSize = 13;
constexpr int kHeight = 24;
// The fade of everything while the window is inactive.
constexpr qreal kInactiveFactor = 0.7;

QColor titleColor(qreal opacity)
{
    // The title's grey, with the look's content opacity as its alpha.
    return QColor::fromRgbF(0.81f, 0.81f, 0.83f, float(opacity));
}

} // namespace

VQStrokedButton::VQStrokedButton(QWidget *parent)
    : VQStrokedButton(QString(), parent)
{}

VQStrokedButton::VQStrokedButton(const QString &title, QWidget *parent)
    : QXHoveredButton(parent)
    , m_fillColor(QColor::fromRgbF(0.12f, 0.12f, 0.15f, 1))
    , m_strokeColor(QColor::fromRgbF(1, 1, 1, 0.27f))
{
    setText(title);
    QFont small = font();
    small.setPixelSize(kTitlePixelSize);
    setFont(small);
}

VQStrokedButton::Look VQStrokedButton::lookFor(bool enabled, bool pressed, bool hovered, bool windowActive)
{
    Look look;
    // The first matching state wins: disabled, then pressed, then hovered, then plain. An inactive
    // window then scales the content and fill values by 0.7, so a hovered fill of 0.15 becomes
    // 0.105.
    if (!enabled)
        look = {0.5, 0, 0};
    else if (pressed)
        look = {1.0, 0.3, 0};
    else if (hovered)
        look = {1.0, 0.15, 0};
    else
        look = {1.0, 0, 0};
    if (!windowActive) {
        look.contentOpacity *= kInactiveFactor;
        look.fillAlpha *= kInactiveFactor;
    }
    // The stroke alpha depends only on window activity: 0.27, or 0.189 while inactive. It replaces
    // the alpha of m_strokeColor in drawFrame.
    look.strokeAlpha = windowActive ? 0.27 : 0.27 * kInactiveFactor;
    return look;
}

void VQStrokedButton::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void VQStrokedButton::setStrokeColor(const QColor &color)
{
    m_strokeColor = color;
    update();
}

void VQStrokedButton::setLeftEdgeNotRounded(bool square)
{
    m_leftEdgeNotRounded = square;
    update();
}

void VQStrokedButton::setRightEdgeNotRounded(bool square)
{
    m_rightEdgeNotRounded = square;
    // Only the square right edge changes sizeHint, through the extra width and the title, so only
    // this setter updates the geometry.
    updateGeometry();
    update();
}

QPainterPath VQStrokedButton::drawingPath() const
{
    // Inset by half a pixel, so the 1-pixel stroke falls on whole pixels.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_leftEdgeNotRounded) {
        // Runs one pixel past the left edge, so that only the pair's separator shows between the halves.
        r.adjust(-1, 0, 0, 0);
        return widgets::bezierPathWithRect(r, kCornerRadius,
                                           widgets::RoundBottomRight | widgets::RoundTopRight);
    }
    if (m_rightEdgeNotRounded) {
        // Runs one pixel past the right edge, so the side meeting the other half is pushed out of
        // view and the separator drawn in drawFrame stands there instead.
        r.adjust(0, 0, 1, 0);
        return widgets::bezierPathWithRect(r, kCornerRadius,
                                           widgets::RoundTopLeft | widgets::RoundBottomLeft);
    }
    QPainterPath path;
    path.addRoundedRect(r, kCornerRadius, kCornerRadius);
    return path;
}

QSize VQStrokedButton::sizeHint() const
{
    const QPixmap image = iconPixmap();
    // A title is measured when there is no icon, or beside the icon of the half with a square
    // right edge.
    const bool drawsTitle = image.isNull() || m_rightEdgeNotRounded;
    int width = 0;
    int height = kHeight;
    if (!image.isNull()) {
        const QSize size = image.deviceIndependentSize().toSize();
        // The icon's device-independent size plus 8 pixels on each side, and 4 above and below,
        // but never less than the 24-pixel height.
        width = size.width() + 16;
        height = std::max(height, size.height() + 8);
    }
    if (drawsTitle)
        width = std::max(width, int(kTitleOrigin.x()) * 2 + fontMetrics().horizontalAdvance(text()));
    if (m_rightEdgeNotRounded)
        width += kPairExtraWidth;
    return QSize(width, height);
}

QSize VQStrokedButton::minimumSizeHint() const
{
    // A button with an icon, or one half of a pair, never shrinks below its size hint.
    if (!isTitleOnly())
        return sizeHint();
    // The title's exact width, rounded up: eliding measures it so.
    const int title = int(std::ceil(QFontMetricsF(font(), this).horizontalAdvance(text())));
    // A title-only button may shrink to its title between two kNarrowTitleInset margins.
    return QSize(2 * kNarrowTitleInset + title, kHeight);
}

bool VQStrokedButton::isTitleOnly() const
{
    return icon().isNull() && !m_rightEdgeNotRounded;
}

QRectF VQStrokedButton::titleArea() const
{
    qreal left = kTitleOrigin.x();
    // For example, an 80-pixel button with a 60-pixel title has 20 spare, and half of it, 10, is
    // used if kNarrowTitleInset is at most 10. The inset is never more than 15.
    if (isTitleOnly() && width() < sizeHint().width()) {
        // Narrower than the size hint: the spare width is shared between the two sides.
        const qreal spare = width() - QFontMetricsF(font(), this).horizontalAdvance(text());
        left = std::clamp(std::floor(spare / 2), qreal(kNarrowTitleInset), left);
    }
    return QRectF(QPointF(left, kTitleOrigin.y()), QSizeF(width() - left, height() - kTitleOrigin.y()));
}

QString VQStrokedButton::displayedTitle() const
{
    // The room keeps kNarrowTitleInset free at the right as well. elidedText cuts the title with
    // an ellipsis when it does not fit there.
    const qreal room = titleArea().width() - kNarrowTitleInset;
    return fontMetrics().elidedText(text(), Qt::ElideRight, int(std::ceil(room)));
}

VQStrokedButton::Look VQStrokedButton::currentLook() const
{
    return lookFor(isEnabled(), isDown(), mouseInside(), isActiveWindow());
}

void VQStrokedButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look look = currentLook();
    drawFrame(painter, look);
    if (!icon().isNull())
        drawIcon(painter, look.contentOpacity);
    if (icon().isNull() || m_rightEdgeNotRounded) { // a title, alone or beside the icon of a pair
        // The fade is carried in the pen colour's alpha, not in the painter's opacity.
        painter.setOpacity(1);
        painter.setPen(titleColor(look.contentOpacity));
        painter.drawText(titleArea(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, displayedTitle());
    }
}

void VQStrokedButton::drawFrame(QPainter &painter, const Look &look) const
{
    const QPainterPath path = drawingPath();
    QColor fill = m_fillColor;
    // The look's alphas replace the fill colour's and the stroke colour's own alpha.
    fill.setAlphaF(float(look.fillAlpha));
    painter.fillPath(path, fill);
    QColor stroke = m_strokeColor;
    stroke.setAlphaF(float(look.strokeAlpha));
    painter.strokePath(path, QPen(stroke, 1));
    if (m_rightEdgeNotRounded)
        painter.fillRect(QRectF(width() - 1, 2, 1, height() - 4), m_strokeColor);
    if (hasFocus()) {
        // The keyboard focus: an accent outline just inside the stroke.
        painter.save();
        painter.setClipPath(path);
        // A 3-pixel pen clipped to the path leaves 1.5 pixels of accent inside the outline.
        painter.strokePath(path, QPen(widgets::accentColor(), 3));
        painter.restore();
    }
}

QPixmap VQStrokedButton::iconPixmap() const
{
    if (icon().isNull())
        return QPixmap();
    // The normal image: a disabled button fades it by its opacity alone.
    return icon().pixmap(iconSize(), devicePixelRatioF(), QIcon::Normal);
}

void VQStrokedButton::drawIcon(QPainter &painter, qreal opacity) const
{
    const QPixmap image = iconPixmap();
    if (image.isNull())
        return;
    const QSizeF size = image.deviceIndependentSize();
    // Rounded up in single precision, as the frame's halves are.
    float x = std::ceil(float(width() - size.width()) * 0.5f);
    const float y = std::ceil(float(height() - size.height()) * 0.5f);
    if (m_leftEdgeNotRounded)
        x -= 1;
    painter.save();
    painter.setOpacity(opacity);
    painter.drawPixmap(QRectF(QPointF(x, y), size), image, QRectF(image.rect()));
    painter.restore();
}

bool VQStrokedButton::event(QEvent *event)
{
    // Faded while its window is inactive.
    if (widgets::isWindowActivationChange(event))
        update();
    return QXHoveredButton::event(event);
}

void VQStrokedButton::changeEvent(QEvent *event)
{
    QXHoveredButton::changeEvent(event);
    // An enabled change alters the look. A font change alters the title's width and so both size
    // hints.
    if (event->type() == QEvent::EnabledChange)
        update();
    else if (event->type() == QEvent::FontChange)
        updateGeometry();
}
