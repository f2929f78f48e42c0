#pragma once

// The assistant's icon in the desktop's tray, as the tray controller sees it: shown or not, where it is
// when the tray tells, its highlight while the panel or the menu is open, and the two clicks. The
// program's is TrayStatusItem; the tests give a fake.
//
// Main thread only.

#include <QObject>
#include <QRect>

class QMenu;

class VQMenuStatusItem : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void show() = 0;
    virtual void hide() = 0;
    // The icon's place on the screen; empty when the tray does not tell (a StatusNotifierItem host
    // never does).
    virtual QRect geometry() const = 0;
    // Drawn highlighted while the panel or the menu is open (where the tray can show it).
    virtual void setHighlighted(bool highlighted) = 0;
    virtual bool isHighlighted() const = 0;
    // The menu a tray that draws the item's menu itself shows (a StatusNotifierItem host reads it over
    // the bus, asks before it shows it and reports the entry clicked); set before show(), not owned. A
    // tray that asks the program to show its menu reports contextMenuRequested() instead.
    virtual void setHostMenu(QMenu *menu) = 0;

Q_SIGNALS:
    // A left click (the primary action): the panel.
    void clicked();
    // A right click, or the host's request for the item's menu: the action menu.
    void contextMenuRequested();
};
