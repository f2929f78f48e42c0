#include "menubar/VQMenuAppController.h"

#include "widgets/icon/ApplicationIcon.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

VQMenuAppController::VQMenuAppController(QObject *parent)
    : QObject(parent)
{}

VQMenuAppController::~VQMenuAppController()
{
    delete m_icon.data();
}

bool VQMenuAppController::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void VQMenuAppController::addMenuAppToStatusBar()
{
    if (!m_icon) {
        const QIcon windowIcon = QGuiApplication::windowIcon();
        m_icon = new QSystemTrayIcon(windowIcon.isNull() ? widgets::applicationIcon() : windowIcon, this);
        m_icon->setToolTip(QStringLiteral("Velmo"));
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                Q_EMIT showApplicationRequested();
        });
    }
    m_icon->show();
}

void VQMenuAppController::removeMenuAppFromStatusBar()
{
    if (m_icon)
        m_icon->hide();
}

bool VQMenuAppController::isInStatusBar() const
{
    return m_icon && m_icon->isVisible();
}
