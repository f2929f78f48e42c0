// The one-time offer of the import after the first unlock of a run that made the primary vault.

#include "AppDelegateFixture.h"
#include "engine/hiding/VQHideManager.h"
#include "platform/session/FakeSessionEvents.h"
#include "shell/app/MigrationCommands.h"
#include "shell/app/VQAppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using registrytest::kPassword;

struct CountingMigration : MigrationCommands
{
    bool isVelmo1DataPresent() const override { return false; }
    bool isQuarnestDataPresent() const override { return false; }
    QString velmo1Name() const override { return QStringLiteral("Quarnest"); }
    void migrateFromVelmo1IfNeeded() override { ++offers; }
    void applicationDidLock() override { ++locks; }
    void applicationDidUnlock() override { ++unlocks; }
    void settleImportedDataFiles() override { ++settles; }
    int offers = 0;
    int settles = 0;
    int locks = 0;
    int unlocks = 0;
};

class AppDelegateMigrationTest : public apptest::AppDelegateFixture
{
protected:
    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    void launch(bool withVault)
    {
        makeManagers(withVault);
        VQAppDelegate::Services s = baseServices();
        s.sessionEvents = &session;
        s.hideManager = &hideManager;
        s.migrationAssistant = [this] { return &migration; };
        app = std::make_unique<VQAppDelegate>(s);
        app->applicationDidFinishLaunching();
    }

    void unlockAndLock()
    {
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        // The unlock's load (the notes open on a worker) is over before the test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, 30000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager->setLocked(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    platform::FakeSessionEvents session;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    CountingMigration migration;
    std::unique_ptr<VQAppDelegate> app;
};

TEST_F(AppDelegateMigrationTest, TheFirstUnlockOfAFreshVaultOffersTheImportOnceEver)
{
    launch(false);
    ASSERT_TRUE(app->isVaultFresh());
    // The first-run window makes the primary vault and unlocks with it.
    ASSERT_TRUE(manager->createDefaultVaultAtURL(documentsVault(), kPassword));
    manager->forgetPassword();
    unlockAndLock();
    EXPECT_EQ(migration.offers, 1);
    EXPECT_TRUE(settings.boolValue(kMigrationAlreadyShownKey));
    unlockAndLock();
    EXPECT_EQ(migration.offers, 1);

    // Nor in a later run that starts without a vault again.
    app.reset();
    ASSERT_TRUE(QDir().rename(documentsVault(), documentsVault() + QStringLiteral(".old")));
    launch(false);
    ASSERT_TRUE(app->isVaultFresh());
    ASSERT_TRUE(manager->createDefaultVaultAtURL(documentsVault(), kPassword));
    manager->forgetPassword();
    unlockAndLock();
    EXPECT_EQ(migration.offers, 1);
}

TEST_F(AppDelegateMigrationTest, ARunThatFoundAVaultOffersNothing)
{
    launch(true);
    ASSERT_FALSE(app->isVaultFresh());
    unlockAndLock();
    EXPECT_EQ(migration.offers, 0);
    EXPECT_EQ(migration.locks, 1); // told of the lock, which stops an import, and of the unlock
    EXPECT_EQ(migration.unlocks, 1);
    // A data file that a power cut brought back after an import deleted it is settled after the unlock.
    EXPECT_EQ(migration.settles, 1);
    EXPECT_FALSE(settings.boolValue(kMigrationAlreadyShownKey));
    // The menu command still reaches the assistant.
    app->migrateFromVelmo1();
    EXPECT_EQ(migration.offers, 1);
}

} // namespace
