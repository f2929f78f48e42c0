#include "mainwindow/sorting/QXSortingPopUpButton.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kMenuGap = 4;
constexpr int kHorizontalPadding = 4;

} // namespace

QXSortingPopUpButton::QXSortingPopUpButton(QWidget *parent)
    : QPushButton(parent)
{
    QFont font = QApplication::font();
    font.setPointSizeF(11);
    m_textAttributes = {font, QColor::fromRgbF(0.86f, 0.86f, 0.88f, 1.0f), QColor::fromRgbF(0, 0, 0, 0.4f),
                        1.0, QPointF(0, 1)};
    setFlat(true);
    setFont(font);
}

void QXSortingPopUpButton::setTextAttributes(const TextAttributes &attributes)
{
    m_textAttributes = attributes;
    setFont(attributes.font);
    adjustSize();
    update();
}

void QXSortingPopUpButton::setTitle(const QString &title)
{
    setText(title + QStringLiteral(" \u25BE"));
    adjustSize();
}

void QXSortingPopUpButton::setSortingMenu(QMenu *menu)
{
    disconnect(m_menuHidden);
    m_menu = menu;
    if (menu)
        m_menuHidden = connect(menu, &QMenu::aboutToHide, this, &QXSortingPopUpButton::endHighlight);
}

QMenu *QXSortingPopUpButton::sortingMenu() const
{
    return m_menu;
}

QPoint QXSortingPopUpButton::menuPosition() const
{
    return mapToGlobal(QPoint(0, height() + kMenuGap));
}

void QXSortingPopUpButton::mousePressEvent(QMouseEvent *event)
{
    if (!m_menu) {
        QPushButton::mousePressEvent(event);
        return;
    }
    event->accept();
    if (!isEnabled() || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    m_menuPress = true;
    setDown(true);
    m_menu->popup(menuPosition());
}

void QXSortingPopUpButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_menuPress) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    // The press opened the menu; its release is the menu's, never a click of the button.
    event->accept();
}

bool QXSortingPopUpButton::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate)
        endHighlight();
    return QPushButton::event(event);
}

void QXSortingPopUpButton::endHighlight()
{
    m_menuPress = false;
    setDown(false);
}

void QXSortingPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(m_textAttributes.font);
    const QRectF area = QRectF(rect()).adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.setPen(m_textAttributes.shadowColor);
    painter.drawText(area.translated(m_textAttributes.shadowOffset), flags, text());
    QColor foreground = m_textAttributes.foreground;
    if (isDown())
        foreground = foreground.darker(130);
    painter.setPen(foreground);
    painter.drawText(area, flags, text());
}

QSize QXSortingPopUpButton::sizeHint() const
{
    const QFontMetrics metrics(m_textAttributes.font);
    return QSize(metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding,
                 metrics.height() + int(m_textAttributes.shadowOffset.y()) + 2);
}
