/*
 * Paints a source-list row's counter from two counts and a mode flag. The count setters recompose
 * the cached text through compose(), then request a new size and a repaint. A change of the
 * setting flips only the mode. sizeHint and paintEvent read the same state, and mouse events are
 * ignored so that they pass on to the parent.
 */
#include "mainwindow/counters/VQHiddenCounterControl.h"

#include "platform/Settings.h"
#include "shared/VQPreferences.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

VQHiddenCounterControl::VQHiddenCounterControl(platform::Settings &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_shouldShowCount(settings.boolValue(kVQPrefsShowCounterNearGroup))
    , m_realString(compose(0, 0))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    m_font = font();
    // Both sizeHint and paintEvent measure with this 13-pixel font.
    m_font.setPixelSize(13);
    connect(&settings, &platform::Settings::valueChanged, this, &VQHiddenCounterControl::settingChanged);
}

VQHiddenCounterControl::VQHiddenCounterControl(QWidget *parent)
    : VQHiddenCounterControl(VQPreferences::sharedInstance()->defaults(), parent)
{}

void VQHiddenCounterControl::setVisibleCount(quint64 count)
{
    m_visibleCount = count;
    countsChanged();
}

void VQHiddenCounterControl::setTotalCount(quint64 count)
{
    m_totalCount = count;
    countsChanged();
}

VQHiddenCounterControl::Text VQHiddenCounterControl::compose(quint64 visibleCount, quint64 totalCount)
{
    // For example, 3 and 10 give "3/" plus "10", which is "3/10" with warmLength 1. Likewise, 0
    // and 10 give "10" with warmLength 0.
    const QString prefix = visibleCount > 0 ? QString::number(visibleCount) + QLatin1Char('/') : QString();
    // The warm part is the visible count's digits, without the slash.
    return {prefix + QString::number(totalCount), prefix.isEmpty() ? 0 : prefix.size() - 1};
}

void VQHiddenCounterControl::countsChanged()
{
    m_realString = compose(m_visibleCount, m_totalCount);
    updateGeometry();
    update();
}

void VQHiddenCounterControl::settingChanged(const QString &key)
{
    if (key == kVQPrefsShowCounterNearGroup)
        setShouldShowCount(m_settings.boolValue(kVQPrefsShowCounterNearGroup));
}

void VQHiddenCounterControl::setShouldShowCount(bool show)
{
    // The counts stay as composed; only what is shown changes.
    m_shouldShowCount = show;
    updateGeometry();
    update();
}

QSize VQHiddenCounterControl::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    const int height = metrics.height() + 4;
    if (m_shouldShowCount)
        return {metrics.horizontalAdvance(m_realString.text), height};
    // Indicator mode reserves the dot's width only while something is visible, so a row with
    // nothing visible takes no width.
    return {m_visibleCount > 0 ? kIndicatorWidth : 0, height};
}

void VQHiddenCounterControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_shouldShowCount) {
        if (m_visibleCount == 0)
            return;
        // The dot of indicator mode, in the warm colour of the visible count.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kWarmColor));
        painter.drawEllipse(QRectF(kIndicatorRect).adjusted(2, 2, -2, -2));
        return;
    }
    // A total of 0 paints nothing, though sizeHint still gives the width of "0".
    if (m_totalCount == 0)
        return;
    painter.setFont(m_font);
    const QFontMetrics metrics(m_font);
    // The text is split at warmLength and drawn as two runs on one baseline, the second starting
    // where the first one's advance ends.
    const QString warm = m_realString.text.left(m_realString.warmLength);
    const QString rest = m_realString.text.mid(m_realString.warmLength);
    const int baseline = 1 + metrics.ascent();
    painter.setPen(QColor::fromRgba(kWarmColor));
    painter.drawText(QPoint(0, baseline), warm);
    painter.setPen(QColor::fromRgba(kTextColor));
    painter.drawText(QPoint(metrics.horizontalAdvance(warm), baseline), rest);
}

// A click on the counter acts on the row under it.
void VQHiddenCounterControl::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

void VQHiddenCounterControl::mouseReleaseEvent(QMouseEvent *event)
{
    event->ignore();
}

void VQHiddenCounterControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->ignore();
}
