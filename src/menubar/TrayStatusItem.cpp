#include "menubar/TrayStatusItem.h"

#include "platform/Log.h"
#include "widgets/icon/ApplicationIcon.h"

#include <QGuiApplication>

namespace {

QString reasonName(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return QStringLiteral("a click");
    case QSystemTrayIcon::DoubleClick:
        return QStringLiteral("a double click");
    case QSystemTrayIcon::Context:
        return QStringLiteral("a menu request");
    case QSystemTrayIcon::MiddleClick:
        return QStringLiteral("a middle click");
    case QSystemTrayIcon::Unknown:
        break;
    }
    return QStringLiteral("an unknown activation");
}

} // namespace

TrayStatusItem::TrayStatusItem(QObject *parent)
    : VQMenuStatusItem(parent)
{}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::activated(QSystemTrayIcon::ActivationReason reason)
{
    VLOG_INFO(QStringLiteral("Tray: the icon reported %1").arg(reasonName(reason)));
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        m_highlighted = true;
        Q_EMIT clicked();
        break;
    case QSystemTrayIcon::Context:
        m_highlighted = true;
        Q_EMIT contextMenuRequested();
        break;
    case QSystemTrayIcon::DoubleClick:
        // The XEmbed icon reports the first click of a double click as a Trigger of its own: the
        // second one would close the panel that the first opened.
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TrayStatusItem::show()
{
    if (!m_icon) {
        const QIcon windowIcon = QGuiApplication::windowIcon();
        m_icon = new QSystemTrayIcon(windowIcon.isNull() ? widgets::applicationIcon() : windowIcon, this);
        m_icon->setToolTip(QStringLiteral("Velmo"));
        connect(m_icon, &QSystemTrayIcon::activated, this, &TrayStatusItem::activated);
    } else if (m_icon->isVisible()) {
        m_icon->hide();
    }
    m_icon->show();
    m_modalExemption.takeInIconWindows();
}

void TrayStatusItem::hide()
{
    if (m_icon)
        m_icon->hide();
}

QRect TrayStatusItem::geometry() const
{
    return m_icon ? m_icon->geometry() : QRect();
}

bool TrayStatusItem::isVisible() const
{
    return m_icon && m_icon->isVisible();
}
