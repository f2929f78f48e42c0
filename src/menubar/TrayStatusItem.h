#pragma once

// The assistant's status item over QSystemTrayIcon: a StatusNotifierItem on the session bus when a
// StatusNotifierWatcher with a host is there, the XEmbed tray otherwise. Qt reports no highlight, so the
// flag is only kept.
//
// Main thread only.

#include "menubar/VQMenuStatusItem.h"

class QSystemTrayIcon;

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

    bool isVisible() const;

private:
    QSystemTrayIcon *m_icon;
    bool m_highlighted = false;
};
