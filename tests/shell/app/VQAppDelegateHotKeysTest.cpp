// The hot keys of the running application: set up at launch, grabbed for the run, and handed to the
// application controller's commands.

#include "AppDelegateFixture.h"
#include "engine/hiding/VQHideManager.h"
#include "platform/hotkeys/FakeHotKeyGrabber.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/hotkeys/VQGlobalShortcutController.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace registrytest;

// Both hot keys use this modifier pair; Qt::MetaModifier is the Super key.
constexpr Qt::KeyboardModifiers kControlSuper = Qt::ControlModifier | Qt::MetaModifier;

class AppDelegateHotKeysTest : public apptest::AppDelegateFixture
{
protected:
    // The delegate goes first, then the objects it queued for deferred deletion, so none of them
    // outlives the lock manager that is reset after them.
    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    void launch()
    {
        // Passing true makes the managers with a vault.
        makeManagers(true);
        VQAppDelegate::Services s = baseServices();
        s.hideManager = &hideManager;
        // A no-op, so that nothing the delegate does ends the test process.
        s.terminate = [] {};
        // The delegate owns the grabber; `grabber` keeps only a raw pointer to it, valid while
        // `app` lives.
        s.makeHotKeyGrabber = [this] {
            auto fake = std::make_unique<platform::FakeHotKeyGrabber>();
            grabber = fake.get();
            return fake;
        };
        app = std::make_unique<VQAppDelegate>(s);
        // No shortcut controller exists before launch finishes, so the grab comes from
        // applicationDidFinishLaunching, not from the constructor.
        ASSERT_EQ(app->shortcutController(), nullptr);
        app->applicationDidFinishLaunching();
    }

    // A ManualTimer does not fire by itself, so no timed hide runs during the test.
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    std::unique_ptr<VQAppDelegate> app;
    platform::FakeHotKeyGrabber *grabber = nullptr;
};

TEST_F(AppDelegateHotKeysTest, LaunchGrabsBothHotKeysAndLockLocks)
{
    launch();
    ASSERT_NE(app->shortcutController(), nullptr);
    ASSERT_NE(grabber, nullptr);
    EXPECT_EQ(grabber->grabbed(),
              (QMap<int, QKeyCombination>{
                  {VQGlobalShortcutController::HideAllHotKeyId, QKeyCombination(kControlSuper, Qt::Key_H)},
                  {VQGlobalShortcutController::LockHotKeyId, QKeyCombination(kControlSuper, Qt::Key_L)}}));

    ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
    // The unlock's load (the notes open on a worker) is over before the test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, 30000));
    // Runs the deletions the unlock queued before the lock state is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(lockManager->isLocked());
    ASSERT_TRUE(grabber->press(QKeyCombination(kControlSuper, Qt::Key_L)));
    EXPECT_TRUE(lockManager->isLocked());
    // Still grabbed while locked.
    EXPECT_EQ(grabber->grabbed().size(), 2);
}

} // namespace
