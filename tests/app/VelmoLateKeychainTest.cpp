// The real program with the keychain's backup on and a Secret Service that answers late (a real
// gnome-keyring on the private session bus, stopped while the program reads it): the unlock does not
// wait for it, and a screen saver that locks before the keychain answers wins. The gate stands, no main
// window is shown, and the keychain's late answer changes nothing.

#include "VelmoProcessTest.h"
#include "platform/Settings.h"
#include "shared/VQPreferences.h"

#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <csignal>

namespace {

using namespace apptest;

const QString kPassword = QStringLiteral("late keychain");
const QString kBackupRead = QStringLiteral("[Vault Manager]: the keychain's backup is read.");
const QString kAnsweredAfterLock = QStringLiteral(
    "the keychain answered after a lock or after its backup was turned off; it is left as it is.");

class VelmoLateKeychainTest : public VelmoProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed: no Secret Service to answer late";
        m_keyring.setProcessEnvironment(velmoEnvironment());
        m_keyring.setProcessChannelMode(QProcess::MergedChannels);
        m_keyring.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                 QStringLiteral("--components=secrets")});
        ASSERT_TRUE(m_keyring.waitForStarted(kLimitMs)) << m_keyring.errorString().toStdString();
        m_keyring.write("keyring password");
        m_keyring.waitForBytesWritten(kLimitMs);
        m_keyring.closeWriteChannel();
        const bool offered = waitFor([&] {
            return m_keyring.state() != QProcess::Running ||
                   m_session.connection().interface()->isServiceRegistered(
                       QStringLiteral("org.freedesktop.secrets"));
        });
        if (!offered || m_keyring.state() != QProcess::Running)
            GTEST_SKIP() << "gnome-keyring-daemon did not offer the Secret Service: "
                         << m_keyring.readAll().toStdString();
    }

    void TearDown() override
    {
        if (m_keyring.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_keyring.processId()), SIGCONT);
            m_keyring.kill();
            m_keyring.waitForFinished(kLimitMs);
        }
        VelmoProcessTest::TearDown();
    }

    QString emitScreenSaverActive(bool active)
    {
        return sessiontest::mockCall(m_session.connection(), kScreenSaver, kScreenSaverPath,
                                     QStringLiteral("EmitSignal"),
                                     {kScreenSaver, QStringLiteral("ActiveChanged"), QStringLiteral("b"),
                                      QVariant(QVariantList{active})});
    }

    QProcess m_keyring;
};

TEST_F(VelmoLateKeychainTest, AScreenLockWhileTheKeychainIsSlowToAnswerWinsOverTheUnlock)
{
    ASSERT_NO_FATAL_FAILURE(prepareReturningUser(kPassword));
    {
        platform::Settings settings(settingsFile());
        settings.setValue(QString(kVQPrefsBackupToKeychain), true);
        settings.sync();
    }
    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();

    // The Secret Service stops answering; the unlock goes through without it.
    ASSERT_EQ(::kill(pid_t(m_keyring.processId()), SIGSTOP), 0);
    QString mainWindow;
    ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow(kPassword, &mainWindow));
    ASSERT_TRUE(waitForLog(kBackupRead, 0)) << diagnostics();

    // The screen saver locks while the keychain has not answered; then it answers.
    const int locks = logCount(kLocked);
    const int gates = logCount(kGateShown);
    ASSERT_TRUE(emitScreenSaverActive(true).isEmpty());
    ASSERT_TRUE(waitForLog(kLocked, locks)) << diagnostics();
    ASSERT_TRUE(waitForLog(kGateShown, gates)) << diagnostics();
    ASSERT_EQ(::kill(pid_t(m_keyring.processId()), SIGCONT), 0);
    ASSERT_TRUE(waitForLog(kAnsweredAfterLock, 0)) << diagnostics();

    // The gate alone stands: the main window is gone and stays gone.
    QString gate;
    ASSERT_TRUE(waitForProgramWindow(&gate, {})) << diagnostics();
    EXPECT_NE(gate, mainWindow);
    EXPECT_TRUE(m_display.visibleWindows(QStringLiteral("^Velmo$")).size() == 1) << diagnostics();
    const std::optional<QSize> size = m_display.windowSize(gate);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width(), 400) << "not the gate" << diagnostics();
    EXPECT_EQ(logCount(kUnlocked), 1);

    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));
}

} // namespace
