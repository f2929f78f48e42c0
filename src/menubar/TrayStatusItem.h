#pragma once

// The assistant's status item over QSystemTrayIcon: a StatusNotifierItem on the session bus when a
// StatusNotifierWatcher with a host is there, the XEmbed tray otherwise. Qt chooses between the two
// once per process, when the first icon is made, so the icon is made at the first show(), which the
// controller calls only once a tray host is there. show() while shown shows the icon again, so that
// a tray host that came up or restarted since learns of it. The XEmbed icon answers clicks also while
// an alert runs, as the StatusNotifierItem does. Qt reports no highlight, so the flag is only kept.
//
// The host menu is the icon's context menu only for a StatusNotifierItem (Qt publishes it as the item's
// dbusmenu; without one the item's Menu names no menu, and a host that reads it shows none): Qt pops the
// XEmbed icon's context menu itself at a right click, where the controller shows its own.
//
// Main thread only.

#include "menubar/VQMenuStatusItem.h"
#include "platform/tray/TrayIconModalExemption.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

class TrayStatusItem : public VQMenuStatusItem
{
    Q_OBJECT

public:
    explicit TrayStatusItem(QObject *parent = nullptr);
    ~TrayStatusItem() override;

    void show() override;
    void hide() override;
    QRect geometry() const override;
    void setHighlighted(bool highlighted) override { m_highlighted = highlighted; }
    bool isHighlighted() const override { return m_highlighted; }
    void setHostMenu(QMenu *menu) override { m_hostMenu = menu; }

    bool isVisible() const;
    // The icon, once shown (tests).
    QSystemTrayIcon *trayIcon() const { return m_icon; }

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    // The host menu becomes the icon's context menu unless Qt docked the icon into an XEmbed tray.
    void publishHostMenu();

    QSystemTrayIcon *m_icon = nullptr;
    QPointer<QMenu> m_hostMenu;
    platform::TrayIconModalExemption m_modalExemption;
    bool m_highlighted = false;
};
