/*
 * Password line edit that paints its own rounded frame under the standard text, taking the line's
 * colour and width from focus and a rejected-password flag. The right padding and the baseline
 * offset arrive as number text, and each change recomputes the text margins, which keep the text
 * clear of the right end and move it up or down.
 */
#include "widgets/fields/VQPasswordTextField.h"

#include "widgets/fields/RoundedFieldFrame.h"

#include <QPainter>
#include <cmath>

VQPasswordTextField::VQPasswordTextField(QWidget *parent)
    : QLineEdit(parent)
    , m_fillColor(0, 0, 0, qRound(0.13 * 255))
    , m_activeStrokeColor(255, 255, 255, qRound(0.2 * 255))
    // A rejected password shows a red line, so that the user sees that the field wants a new try.
    , m_wrongStrokeColor(QColor::fromRgbF(1, 0.45f, 0.45f))
{
    setEchoMode(QLineEdit::Password);
    setFrame(false);
    // Keeps the platform's own focus ring off, since the widened frame line already shows focus.
    setAttribute(Qt::WA_MacShowFocusRect, false);

    QFont labelFont = font();
    labelFont.setPointSize(13);
    setFont(labelFont);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, QColor(255, 255, 255, qRound(0.7 * 255)));
    colours.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, qRound(0.5 * 255)));
    setPalette(colours);
    // Applies the defaults: a right margin of 20 and no vertical shift.
    updateTextMargins();
}

void VQPasswordTextField::setPasswordIsWrong(bool wrong)
{
    m_passwordIsWrong = wrong;
    update();
}

void VQPasswordTextField::setRightPaddingString(const QString &padding)
{
    m_rightPaddingString = padding;
    m_rightPadding = padding.toDouble();
    updateTextMargins();
}

double VQPasswordTextField::rightPadding() const
{
    // Only a null string counts as unset and falls back to 20.
    return m_rightPaddingString.isNull() ? kDefaultRightPadding : m_rightPadding;
}

void VQPasswordTextField::setBaselineOffsetString(const QString &offset)
{
    m_baselineOffsetValue = offset.toDouble();
    updateTextMargins();
}

QColor VQPasswordTextField::frameStrokeColor() const
{
    return m_passwordIsWrong ? m_wrongStrokeColor : m_activeStrokeColor;
}

qreal VQPasswordTextField::frameLineWidth() const
{
    // A rejected password keeps the wide line even after the field loses focus.
    return hasFocus() || m_passwordIsWrong ? 6 : 1;
}

void VQPasswordTextField::paintEvent(QPaintEvent *event)
{
    {
        // The painter is scoped so that it ends before QLineEdit opens its own on the same widget.
        QPainter painter(this);
        widgets::paintRoundedFieldFrame(painter, rect(), kCornerRadius, m_fillColor, frameStrokeColor(),
                                        frameLineWidth());
    }
    QLineEdit::paintEvent(event);
}

// The text starts 2 points in and stops the right padding short of the right end.
void VQPasswordTextField::updateTextMargins()
{
    const int top = int(std::lround(m_baselineOffsetValue));
    // Example: offset 3 gives margins 2, 3, 20, 0; offset -2.6 rounds to -3 and gives 2, 0, 20, 3,
    // so one side takes the shift and the other stays 0.
    setTextMargins(2, std::max(top, 0), int(std::lround(rightPadding())), std::max(-top, 0));
}
