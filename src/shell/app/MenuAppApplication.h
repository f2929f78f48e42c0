#pragma once

// What the tray panel asks of the application, answered by the application controller's own members and
// the lock manager. It lives as long as the tray controller it serves (its child).
//
// Main thread only.

#include "menubar/VQMenuAppApplication.h"

#include <QObject>

class VQAppDelegate;
class VQPasswordLockManager;

namespace shell {

class MenuAppApplication : public QObject, public VQMenuAppApplication
{
    Q_OBJECT

public:
    MenuAppApplication(VQAppDelegate &delegate, VQPasswordLockManager &lockManager,
                       QObject *parent = nullptr);

    bool isLocked() const override;
    bool unlockWithPassword(const QString &password) override;
    void lock() override;
    bool applicationIsRunningModal() const override;
    bool isMenuBarOnly() const override;
    void activateApplication() override;
    void showVelmoWindow() override;
    void showVelmoWindowWithSearchTerm(const QString &term) override;
    void selectSecureNotesVault() override;
    void hideAll() override;
    void unhideAll() override;
    void showPreferences() override;
    void quitFromMenuApp() override;
    void hideFilesAfterUnlock(const QStringList &paths) override;

private:
    VQAppDelegate &m_delegate;
    VQPasswordLockManager &m_lockManager;
};

} // namespace shell
