#include "menubar/TrayStatusItem.h"

#include "widgets/icon/ApplicationIcon.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

TrayStatusItem::TrayStatusItem(QObject *parent)
    : VQMenuStatusItem(parent)
{
    const QIcon windowIcon = QGuiApplication::windowIcon();
    m_icon = new QSystemTrayIcon(windowIcon.isNull() ? widgets::applicationIcon() : windowIcon, this);
    m_icon->setToolTip(QStringLiteral("Velmo"));
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::DoubleClick:
            m_highlighted = true;
            Q_EMIT clicked();
            break;
        case QSystemTrayIcon::Context:
            m_highlighted = true;
            Q_EMIT contextMenuRequested();
            break;
        case QSystemTrayIcon::MiddleClick:
        case QSystemTrayIcon::Unknown:
            break;
        }
    });
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::show()
{
    m_icon->show();
}

void TrayStatusItem::hide()
{
    m_icon->hide();
}

QRect TrayStatusItem::geometry() const
{
    return m_icon->geometry();
}

bool TrayStatusItem::isVisible() const
{
    return m_icon->isVisible();
}
