/*
 * Paints the label's text itself, elided to the contents width, in place of QLabel's own painting.
 * The label is kept to plain one-line text and its width policy is ignored, so layouts may squeeze
 * it.
 */
#include "widgets/views/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace widgets {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored horizontally: the layout gives the label any width, whatever the text's own width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    update();
}

QString ElidedLabel::shownText() const
{
    // A contents width below zero (margins wider than the label) is clamped to 0.
    return fontMetrics().elidedText(text(), m_elideMode, std::max(contentsRect().width(), 0));
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for "…" alone: a layout may narrow the label as far as that.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Emitted after the base handling, so a listener that calls isElided() sees the new width.
    Q_EMIT resized();
}

} // namespace widgets
