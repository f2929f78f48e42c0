#pragma once

// The base of the application controller's tests: a vault manager over a temporary home whose lock
// state is a real lock manager (locked, the password forgotten), and the controller's services over
// them with quiet fakes (manual timers, no tray, analytics dropped, main windows over that manager).
// Each test adds or replaces the services it looks at.

#include "VaultManagerTestSupport.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "mainwindow/VQMainWindowController.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"

#include <functional>
#include <memory>

namespace apptest {

class AppDelegateFixture : public registrytest::VaultManagerFixture
{
protected:
    explicit AppDelegateFixture(
        testsupport::PlacedTempDir::Place place = testsupport::PlacedTempDir::Temporary)
        : VaultManagerFixture(place)
    {}

    // A new vault manager (with a primary vault made with kPassword when `withVault`) and its lock
    // manager; `adjust` changes the vault manager's services first.
    void makeManagers(bool withVault, const std::function<void(VQVaultManager::Services &)> &adjust = {})
    {
        VQVaultManager::Services vs = services();
        vs.lockControl = [this] { return static_cast<VQLockControl *>(lockManager.get()); };
        vs.showCreationVaultWindow = {};
        if (adjust)
            adjust(vs);
        manager.reset();
        VQVault::unloadDefaultVault();
        manager = std::make_unique<VQVaultManager>(vs);
        if (withVault) {
            // A creation never replaces a vault: the one of an earlier round is moved aside in one
            // step (its eraser may still be working in it).
            EXPECT_TRUE(!QFileInfo::exists(documentsVault()) ||
                        QDir().rename(documentsVault(), documentsVault() + QStringLiteral(".old-") +
                                                            QString::number(++replacedVaults)));
            EXPECT_TRUE(manager->createDefaultVaultAtURL(documentsVault(), registrytest::kPassword));
        }
        manager->forgetPassword();
        lockManager = std::make_unique<VQPasswordLockManager>(
            *manager, preferences, [] { return std::make_unique<platform::ManualTimer>(); },
            [] { return true; }, [](const QVariantMap &) {});
    }

    // The controller's services over the managers of makeManagers().
    VQAppDelegate::Services baseServices()
    {
        VQAppDelegate::Services s;
        s.lockManager = lockManager.get();
        s.vaultManager = manager.get();
        s.preferences = &preferences;
        s.trackView = [](const QString &) {};
        s.trackEvent = [](const QVariantMap &) {};
        s.timers = [] { return std::make_unique<platform::ManualTimer>(); };
        s.isTrayAvailable = [] { return false; };
        s.makeMainWindowController = [this] {
            return std::make_unique<VQMainWindowController>(windowServices(nullptr));
        };
        return s;
    }

    // The main window's services over the test's managers and `hideManager` (the shared one when null),
    // with analytics dropped and nothing revealed.
    VQMainWindowController::Services windowServices(VQHideManager *hideManager)
    {
        VQMainWindowController::Services w;
        w.vaultManager = manager.get();
        w.hideManager = hideManager;
        w.preferences = &preferences;
        w.trackViewIfNeeded = [](const QString &) {};
        w.trackEvent = [](const QVariantMap &) {};
        w.revealPaths = [](const QStringList &) {};
        return w;
    }

    VQPreferences preferences{settings};
    std::unique_ptr<VQPasswordLockManager> lockManager;
    int replacedVaults = 0; // vaults of earlier rounds moved aside
};

} // namespace apptest
