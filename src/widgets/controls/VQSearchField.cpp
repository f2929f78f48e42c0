/*
 * Draws its own rounded frame and magnifier beneath the line edit's text. paintEvent asks lookFor
 * for a Look built from window activity, focus and text, fills and strokes the frame, draws the
 * cached icon, and then lets QLineEdit paint the text on top. Each colour setter and each window
 * activation change triggers a repaint.
 */
#include "widgets/controls/VQSearchField.h"

#include "widgets/controls/AccentColor.h"
#include "widgets/controls/WindowActivation.h"
#include "widgets/views/ResourceImage.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCornerRadius = 5;
const QRect kIconRect(5, 3, 15, 16);

} // namespace

VQSearchField::VQSearchField(QWidget *parent)
    : QLineEdit(parent)
    , m_strokeColor(QColor::fromRgbF(1, 1, 1, 0.6f))
    , m_fillColor(QColor::fromRgbF(0.36f, 0.36f, 0.40f, 1))
    , m_activeStrokeColor(widgets::accentColor())
{
    setFrame(false);
    // The left text margin clears the icon. The icon rectangle's right() is 19, so the text starts
    // 22 pixels in.
    setTextMargins(kIconRect.right() + 3, 0, 4, 0);
    // The frame is drawn here; the line edit draws only the text, in a light grey that its text cursor
    // shares.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, QColor::fromRgbF(0.78f, 0.78f, 0.78f, 1));
    colours.setColor(QPalette::PlaceholderText, QColor::fromRgbF(1, 1, 1, 0.55f));
    setPalette(colours);
}

void VQSearchField::setStrokeColor(const QColor &color)
{
    m_strokeColor = color;
    update();
}

void VQSearchField::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void VQSearchField::setActiveStrokeColor(const QColor &color)
{
    m_activeStrokeColor = color;
    update();
}

VQSearchField::Look VQSearchField::lookFor(bool windowActive, bool focused, bool hasText) const
{
    Look look;
    // Filled while focused or holding text. Window activity changes only the icon and the
    // outline's alpha.
    look.filled = focused || hasText;
    float alpha = 0;
    // An inactive window overrides focus for the icon and alpha (0.48). A focused field still
    // keeps the accent colour and the 4-pixel width.
    if (!windowActive) {
        look.iconName = QStringLiteral("SearchInactive");
        alpha = 0.48f;
    } else if (focused) {
        look.iconName = QStringLiteral("SearchIcon");
        alpha = 1;
    } else {
        look.iconName = QStringLiteral("SearchInactive");
        alpha = 0.6f;
    }
    look.stroke = focused ? m_activeStrokeColor : m_strokeColor;
    look.stroke.setAlphaF(alpha);
    // Half of the 4-pixel line falls outside the clip, so a focused outline shows 2 pixels inside
    // the frame.
    look.lineWidth = focused ? 4 : 1;
    return look;
}

void VQSearchField::paintEvent(QPaintEvent *event)
{
    {
        // This block scope ends the painter before QLineEdit::paintEvent opens its own painter on
        // the same widget.
        const Look look = lookFor(isActiveWindow(), hasFocus(), !text().isEmpty());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        // The clip keeps the inner half of the outline.
        painter.setClipPath(path);
        if (look.filled)
            painter.fillPath(path, m_fillColor);
        painter.strokePath(path, QPen(look.stroke, look.lineWidth));
        const QImage image = icon(look.iconName);
        // A missing resource gives a null image, and the icon is then skipped.
        if (!image.isNull())
            painter.drawImage(kIconRect, image);
    }
    QLineEdit::paintEvent(event);
}

bool VQSearchField::event(QEvent *event)
{
    if (widgets::isWindowActivationChange(event))
        update();
    return QLineEdit::event(event);
}

QImage VQSearchField::icon(const QString &name)
{
    const qreal ratio = devicePixelRatioF();
    // The image is reloaded only when the name or the device pixel ratio changes, for example when
    // the window moves to a screen with another ratio.
    if (name != m_iconName || ratio != m_iconRatio) {
        m_iconName = name;
        m_iconRatio = ratio;
        m_icon = widgets::resourceImage(name, kIconRect.size(), ratio);
    }
    return m_icon;
}
