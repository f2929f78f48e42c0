#include "widgets/fields/VQHintTextField.h"

#include "widgets/fields/RoundedFieldFrame.h"

#include <QPainter>

VQHintTextField::VQHintTextField(QWidget *parent)
    : QLineEdit(parent)
    , m_fillColor(0, 0, 0, qRound(0.13 * 255))
    , m_activeStrokeColor(Qt::transparent)
{
    setFrame(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, QColor(255, 255, 255, qRound(0.8 * 255)));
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
