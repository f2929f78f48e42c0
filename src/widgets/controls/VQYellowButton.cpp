/*
 * Paints the accent button entirely by itself. lookFor turns the focus and pressed state into an
 * inset, a line width, a stroke and an optional fill. paintEvent strokes a rounded rectangle from
 * that look and then draws the title from m_textAttributes, shadow first. Each setter stores its
 * value and repaints. A font change on the widget carries only its point size into the title font,
 * which otherwise stays the application's font.
 */
#include "widgets/controls/VQYellowButton.h"

#include "widgets/controls/AccentColor.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The title is drawn this far below the top of the button.
constexpr int kTitleTop = 4;
constexpr qreal kCornerRadius = 4;

} // namespace

VQYellowButton::VQYellowButton(QWidget *parent)
    : QXHoveredButton(parent)
    , m_strokeColor(widgets::accentColor())
    , m_fillColor(QColor::fromRgbF(0.12f, 0.12f, 0.15f, 0.25f))
{
    m_textAttributes.foreground = widgets::accentColor();
    // The title font starts as the application's font, resized to the widget's own point size on
    // the next line.
    m_textAttributes.font = QApplication::font();
    m_textAttributes.font.setPointSizeF(font().pointSizeF());
    m_textAttributes.shadowColor = QColor::fromRgbF(0, 0, 0, 0.35f);
    m_textAttributes.shadowBlurRadius = 1;
    m_textAttributes.shadowOffset = QPointF(0, 1);
    m_textAttributes.alignment = Qt::AlignHCenter;
}

void VQYellowButton::setStrokeColor(const QColor &color)
{
    m_strokeColor = color;
    update();
}

void VQYellowButton::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void VQYellowButton::setTextAttributes(const TextAttributes &attributes)
{
    m_textAttributes = attributes;
    update();
}

VQYellowButton::Look VQYellowButton::lookFor(bool focused, bool pressed) const
{
    Look look;
    // The inset is half the line width, so a stroke centred on the path lies just inside the
    // widget: 0.5 for a 1-pixel line, 1 for a 2-pixel line.
    look.inset = focused ? 1 : 0.5;
    look.lineWidth = focused ? 2 : 1;
    look.stroke = m_strokeColor;
    if (!focused)
        look.stroke.setAlphaF(0.5f);
    // The fill stays invalid unless the button is pressed, and paintEvent then skips filling.
    if (pressed)
        look.fill = m_fillColor;
    return look;
}

void VQYellowButton::paintEvent(QPaintEvent *)
{
    const Look look = lookFor(hasFocus(), isDown());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(look.inset, look.inset, -look.inset, -look.inset),
                        kCornerRadius, kCornerRadius);
    if (look.fill.isValid())
        painter.fillPath(path, look.fill);
    painter.strokePath(path, QPen(look.stroke, look.lineWidth));

    // The shadow is drawn sharp: a blur of one pixel does not show at this size.
    const QRectF titleRect = QRectF(rect()).translated(0, kTitleTop);
    // Whatever horizontal alignment the attributes hold, the title is pinned to the top, kTitleTop
    // pixels down, instead of being centred vertically.
    const int flags = int(m_textAttributes.alignment | Qt::AlignTop);
    painter.setFont(m_textAttributes.font);
    // An invalid shadow colour turns the shadow off. The shadow is the same text moved by
    // shadowOffset and drawn before the title, so the title covers it.
    if (m_textAttributes.shadowColor.isValid()) {
        painter.setPen(m_textAttributes.shadowColor);
        painter.drawText(titleRect.translated(m_textAttributes.shadowOffset), flags, text());
    }
    painter.setPen(m_textAttributes.foreground);
    painter.drawText(titleRect, flags, text());
}

void VQYellowButton::changeEvent(QEvent *event)
{
    QXHoveredButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The title keeps the application's font at the size the button's font is given.
        m_textAttributes.font.setPointSizeF(font().pointSizeF());
        update();
    }
}
