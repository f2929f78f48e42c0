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
        // Qt popped the XEmbed icon's context menu before it told (an icon docked after its last show):
        // the controller's menu is the one shown.
        if (m_icon->contextMenu() && m_icon->contextMenu()->isVisible()) {
            m_icon->contextMenu()->hide();
            m_icon->setContextMenu(nullptr);
        }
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
        // Before the first show: a StatusNotifierItem host reads the item's menu as it learns of it.
        m_icon->setContextMenu(m_hostMenu);
    } else if (m_icon->isVisible()) {
        m_icon->hide();
    }
    m_icon->show();
    m_modalExemption.takeInIconWindows();
    publishHostMenu();
}

void TrayStatusItem::publishHostMenu()
{
    const bool docked = platform::TrayIconModalExemption::hasIconWindows();
    QMenu *wanted = docked ? nullptr : m_hostMenu.data();
    if (m_icon->contextMenu() != wanted)
        m_icon->setContextMenu(wanted);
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
