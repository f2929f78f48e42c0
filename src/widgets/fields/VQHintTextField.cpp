#include "widgets/fields/VQHintTextField.h"

#include "widgets/fields/RoundedFieldFrame.h"

#include <QPainter>

VQHintTextField::VQHintTextField(QWidget *parent)
    : QLineEdit(parent)
    , m_fillColor(0, 0, 0, qRound(0.13 * 255))
    // The line the password fields draw: the focus shows, as the platform's ring would.
    , m_activeStrokeColor(255, 255, 255, qRound(0.2 * 255))
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The letters of the password fields above it.
    QFont textFont = font();
    textFont.setPointSize(13);
    setFont(textFont);
    // The caret and the text stand clear of the rounded line.
    setTextMargins(4, 0, 4, 0);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, QColor(255, 255, 255, qRound(0.8 * 255)));
    // The placeholder of the password fields, readable on the dark fill.
    colours.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, qRound(0.5 * 255)));
    setPalette(colours);
}

qreal VQHintTextField::frameLineWidth() const
{
    return hasFocus() ? 4 : 1;
}

void VQHintTextField::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        widgets::paintRoundedFieldFrame(painter, rect(), kCornerRadius, m_fillColor, m_activeStrokeColor,
                                        frameLineWidth());
    }
    QLineEdit::paintEvent(event);
}
