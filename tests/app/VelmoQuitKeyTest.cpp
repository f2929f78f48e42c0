// Ctrl+Q in the real program: it runs the quit flow from the unlocked main window, also after a quit has
// left the program in the tray alone and a later start has brought the window back. The tray host is a
// StatusNotifierWatcher of the test's own on its session bus (the desktop's tray as Qt finds it); the window
// comes back the way a launcher brings it, by a second start without paths.

#include "StatusNotifierWatcher.h"
#include "VelmoProcessTest.h"
#include "platform/Settings.h"

#include <QDBusConnection>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("velmo-quit-5120");
const QString kTrayOnly = QStringLiteral("App Info: quit turned into the tray-only mode");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

class VelmoQuitKeyTest : public VelmoProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
        // The questions of a first quit are the quit flow's own end-to-end test's.
        platform::Settings settings(settingsFile());
        settings.setValue(QStringLiteral("KeepAssistantAlertWasShown"), true);
        settings.setValue(QStringLiteral("VQTrackApp"), false);
        settings.sync();
    }

    // A tray host on the session bus: the watcher that status-notifier items register with. An empty
    // answer when it is there, else why not.
    QString startTrayHost()
    {
        m_bus = m_session.connection();
        if (!m_bus.isConnected())
            return QStringLiteral("no session bus");
        m_trayHost = std::make_unique<StatusNotifierWatcher>();
        if (!m_bus.registerObject(kWatcherPath, m_trayHost.get(),
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                      QDBusConnection::ExportAllSignals))
            return QStringLiteral("the watcher's object could not be registered");
        if (!m_bus.registerService(kWatcher))
            return m_bus.lastError().message();
        return {};
    }
    // The tray leaves the desktop.
    void stopTrayHost()
    {
        m_bus.unregisterService(kWatcher);
        m_bus.unregisterObject(kWatcherPath);
        m_trayHost.reset();
    }

    // Unlocks through the gate and waits until the main window has taken its place.
    void unlockIntoMainWindow()
    {
        QString gate;
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
        ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &m_mainWindow, {gate}));
        ASSERT_TRUE(waitFor([&] {
            return !m_display.visibleWindows(QStringLiteral("^Velmo$")).contains(gate);
        })) << diagnostics();
    }

    // Gives the main window the focus and presses Ctrl+Q in it.
    void pressControlQInMainWindow() { ASSERT_TRUE(pressKeys(m_mainWindow, {QStringLiteral("ctrl+q")})); }

    // A second start without paths brings the window back: the gate, which opens with the password.
    void bringBackAndUnlock()
    {
        const int gates = logCount(kGateShown);
        QProcess *second = startVelmo({});
        ASSERT_TRUE(second->waitForFinished(kLimitMs)) << diagnostics();
        EXPECT_EQ(second->exitCode(), 0);
        ASSERT_TRUE(waitForLog(kGateShown, gates)) << diagnostics();
        ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow());
    }

    QDBusConnection m_bus{QString()};
    std::unique_ptr<StatusNotifierWatcher> m_trayHost;
    QString m_mainWindow;
};

} // namespace

TEST_F(VelmoQuitKeyTest, ControlQQuitsTheUnlockedProgram)
{
    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow());
    ASSERT_NO_FATAL_FAILURE(pressControlQInMainWindow());
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(velmo, 0));
}

TEST_F(VelmoQuitKeyTest, ControlQRunsTheQuitFlowAgainOnceTheWindowIsBackFromTheTray)
{
    const QString trayHost = startTrayHost();
    if (!trayHost.isEmpty())
        GTEST_SKIP() << "no tray host for the test: " << trayHost.toStdString();
    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow());

    // With the tray, the quit keeps the tray icon alone, locked.
    ASSERT_NO_FATAL_FAILURE(pressControlQInMainWindow());
    ASSERT_TRUE(waitForLog(kTrayOnly, 0)) << diagnostics();
    EXPECT_TRUE(waitFor([&] { return m_display.visibleWindows(QStringLiteral("^Velmo$")).isEmpty(); }))
        << diagnostics();
    EXPECT_EQ(velmo->state(), QProcess::Running);

    // Back in its window, Ctrl+Q runs the quit flow again: the tray once more.
    ASSERT_NO_FATAL_FAILURE(bringBackAndUnlock());
    ASSERT_NO_FATAL_FAILURE(pressControlQInMainWindow());
    ASSERT_TRUE(waitForLog(kTrayOnly, 1)) << diagnostics();
    EXPECT_EQ(velmo->state(), QProcess::Running);

    // Once the tray has gone from the desktop, there is no tray to stay in: the same key quits.
    ASSERT_NO_FATAL_FAILURE(bringBackAndUnlock());
    stopTrayHost();
    ASSERT_NO_FATAL_FAILURE(pressControlQInMainWindow());
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(velmo, 0));
}
