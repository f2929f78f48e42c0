#pragma once

// Fakes of the tray controller's tests: the status item, the application (its lock state behaves as
// the lock manager's: a right password unlocks and announces it before the call returns), and a list of
// items announced as the vault manager announces its own.

#include "menubar/VQMenuAppApplication.h"
#include "menubar/VQMenuAppController.h"
#include "menubar/VQMenuStatusItem.h"
#include "platform/ObservableObject.h"
#include "vault/VQItem.h"

#include <QPointer>
#include <QStringList>
#include <functional>

namespace menubartest {

class FakeStatusItem : public VQMenuStatusItem
{
public:
    void show() override
    {
        visible = true;
        ++shows;
    }
    void hide() override { visible = false; }
    QRect geometry() const override { return rect; }
    void setHighlighted(bool on) override { highlighted = on; }
    bool isHighlighted() const override { return highlighted; }
    void setHostMenu(QMenu *menu) override { hostMenu = menu; }

    // A click as the tray reports it.
    void click() { Q_EMIT clicked(); }
    void rightClick() { Q_EMIT contextMenuRequested(); }

    bool visible = false;
    // Each show() (a show while shown tells a restarted tray host of the icon again).
    int shows = 0;
    bool highlighted = false;
    QRect rect;
    QMenu *hostMenu = nullptr;
};

class FakeApplication : public VQMenuAppApplication
{
public:
    bool isLocked() const override { return locked; }
    bool unlockWithPassword(const QString &typed) override
    {
        if (typed != password)
            return false;
        locked = false;
        calls << QStringLiteral("unlock");
        if (controller)
            controller->storageDidUnlock();
        // What the unlock's dialogs (a drive vault's password) let happen meanwhile.
        if (duringUnlock)
            duringUnlock();
        return true;
    }
    void lock() override
    {
        calls << QStringLiteral("lock");
        locked = true;
        if (controller)
            controller->storageDidLock();
    }
    bool applicationIsRunningModal() const override { return modal; }
    bool isMenuBarOnly() const override { return menuBarOnly; }
    void activateApplication() override { calls << QStringLiteral("activateApplication"); }
    void showVelmoWindow() override { calls << QStringLiteral("showVelmoWindow"); }
    void showVelmoWindowWithSearchTerm(const QString &term) override
    {
        calls << QStringLiteral("showVelmoWindowWithSearchTerm:") + term;
    }
    void selectSecureNotesVault() override { calls << QStringLiteral("selectSecureNotesVault"); }
    void hideAll() override { calls << QStringLiteral("hideAll"); }
    void unhideAll() override { calls << QStringLiteral("unhideAll"); }
    void showPreferences() override { calls << QStringLiteral("showPreferences"); }
    void quitFromMenuApp() override { calls << QStringLiteral("quitFromMenuApp"); }
    void hideFilesAfterUnlock(const QStringList &paths) override
    {
        calls << QStringLiteral("hideFilesAfterUnlock:") + paths.join(u'|');
    }

    QStringList takeCalls() { return std::exchange(calls, {}); }

    bool locked = true;
    bool modal = false;
    bool menuBarOnly = false;
    QString password = QStringLiteral("right");
    QPointer<VQMenuAppController> controller;
    std::function<void()> duringUnlock;
    QStringList calls;
};

// The items of the loaded vaults, announced like the vault manager's "items".
class FakeItems : public platform::ObservableObject
{
public:
    void replaceAll(const QList<VQItem::Ptr> &all)
    {
        willChangeValueForKey("items");
        items = all;
        didChangeValueForKey("items");
    }
    void insert(qsizetype index, const VQItem::Ptr &item)
    {
        willChange(ChangeKind::Insertion, index, "items");
        items.insert(index, item);
        didChange(ChangeKind::Insertion, index, "items");
    }

    QList<VQItem::Ptr> items;
};

} // namespace menubartest
