// The velmo program end to end, driven as a user drives it: an X server of the test's own, private
// session and system buses with a mocked screen saver and logind, and a throw-away home whose
// Documents folder holds the primary vault. What the program does is read from its log file, the
// window list and the file system; every wait is on a condition with a generous limit.

#include "SessionBusFixture.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "platform/Settings.h"
#include "platform/instance/SingleInstance.h"
#include "vault/VQVault.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

using sessiontest::mockCall;

namespace {

constexpr int kLimitMs = 60000;
const QString kPassword = QStringLiteral("velmo-e2e-7431");

const QString kGateShown = QStringLiteral("Gate shown.");
const QString kUnlocked = QStringLiteral("Unlocked: 1 vault(s) loaded.");
const QString kLocked = QStringLiteral("Locked.");
const QString kReceivedOnePath = QStringLiteral("Received 1 path(s) from another start.");
const QString kHideDone = QStringLiteral("Hide complete 1.");
const QRegularExpression kEndLine(QStringLiteral("Velmo v\\. \\S+ terminated\\."));

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kSessionId = QStringLiteral("e2e");
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/e2e");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Checks `condition` until it holds or the limit has passed; events are processed meanwhile.
bool waitFor(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(kLimitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Files below `folder`, at any depth.
int filesBelow(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

bool makePrivateFolder(const QString &path)
{
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class VelmoEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QStringList folders{home(),
                                  home() + QStringLiteral("/.config"),
                                  home() + QStringLiteral("/.local/share"),
                                  home() + QStringLiteral("/.local/state"),
                                  home() + QStringLiteral("/.cache"),
                                  home() + QStringLiteral("/Documents"),
                                  runtimeFolder()};
        for (const QString &folder : folders)
            ASSERT_TRUE(makePrivateFolder(folder)) << folder.toStdString();
        // The privacy policy was accepted at an earlier start.
        {
            platform::Settings velmoSettings(home() + QStringLiteral("/.config/Velmo/Velmo.ini"));
            velmoSettings.setValue(QStringLiteral("TKPrivacyPolicyAccepted"), true);
            velmoSettings.sync();
        }

        const QString reason = startComponents();
        if (!reason.isEmpty())
            GTEST_SKIP() << "cannot run the program end to end here: " << reason.toStdString();
        // The program finds its logind session by XDG_SESSION_ID.
        const QString added = mockCall(
            m_system.connection(), kLogind, kManagerPath, QStringLiteral("AddSession"),
            {kSessionId, QStringLiteral("seat0"), quint32(::getuid()), QStringLiteral("tester"), true});
        ASSERT_TRUE(added.isEmpty()) << added.toStdString();

        const VQVault::Ptr vault = VQVault::createVaultAtURL(vaultPath(), kPassword, nullptr);
        ASSERT_TRUE(vault);
        ASSERT_EQ(vault->vaultPath(), vaultPath());
        vault->unload();
    }

    void TearDown() override
    {
        for (const std::unique_ptr<QProcess> &process : m_processes) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(kLimitMs)) {
                process->kill();
                process->waitForFinished(kLimitMs);
            }
        }
    }

    // Empty when the display, the buses and the mocked services run, otherwise why not.
    QString startComponents()
    {
        QString reason = m_display.start();
        if (reason.isEmpty())
            reason = m_system.start();
        if (reason.isEmpty())
            reason =
                m_logind.start(m_system, kLogind,
                               {QStringLiteral("--system"), QStringLiteral("-t"), QStringLiteral("logind")});
        if (reason.isEmpty())
            reason = m_session.start();
        if (reason.isEmpty())
            reason = m_screenSaver.start(
                m_session, kScreenSaver,
                {QStringLiteral("--session"), kScreenSaver, kScreenSaverPath, kScreenSaver});
        return reason;
    }

    QString home() const { return m_root.file(QStringLiteral("home")); }
    QString runtimeFolder() const { return m_root.file(QStringLiteral("runtime")); }
    QString vaultPath() const { return home() + QStringLiteral("/Documents/MyVault.vvault"); }
    QString logFolder() const { return home() + QStringLiteral("/.local/state/Velmo/Logs"); }
    QString outputFile() const { return m_root.file(QStringLiteral("velmo-output.txt")); }
    QString lockFile() const
    {
        return platform::SingleInstance(runtimeFolder() + QStringLiteral("/Velmo")).lockFilePath();
    }

    // Exactly what the program is given: nothing of the test's own session leaks in.
    QProcessEnvironment velmoEnvironment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home() + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        environment.insert(QStringLiteral("XDG_SESSION_ID"), kSessionId);
        environment.insert(QStringLiteral("DISPLAY"), m_display.display());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address());
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_system.address());
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char *name : {"LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
        // The X libraries need suppressions of their own under the address sanitizer.
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":suppressions=") +
                                   QStringLiteral(VELMO_TEST_DATA_DIR) + QStringLiteral("/xcb-asan.supp"));
        return environment;
    }

    // Starts the program; what it writes before its log file takes its output over goes to one file.
    QProcess *startVelmo(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(velmoEnvironment());
        process->setWorkingDirectory(home());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(outputFile(), QIODevice::Append);
        process->start(QStringLiteral(VELMO_BINARY), arguments);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Every log file, oldest first.
    QString logText() const
    {
        QString text;
        const QDir folder(logFolder());
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name))
            text += QString::fromUtf8(testsupport::readFile(folder.filePath(name)));
        return text;
    }
    int logCount(const QString &line) const { return int(logText().count(line)); }
    int logCount(const QRegularExpression &line) const { return int(logText().count(line)); }
    // Waits until the log holds `line` more than `before` times.
    bool waitForLog(const QString &line, int before)
    {
        return waitFor([&] { return logCount(line) > before; });
    }

    // The windows on screen, the end of the log and of the early output, for failure messages.
    std::string diagnostics() const
    {
        const QString text = QStringLiteral("\n--- windows ---\n") +
                             m_display.describeVisibleWindows().join(QLatin1Char('\n')) +
                             QStringLiteral("\n--- log ---\n") + logText().right(12000) +
                             QStringLiteral("\n--- output ---\n") +
                             QString::fromUtf8(testsupport::readFile(outputFile())).right(6000);
        return text.toStdString();
    }

    // Types the password into the gate (the one viewable window named "Velmo") and presses Return.
    // There is no window manager, so the window is given the focus first.
    ::testing::AssertionResult typePasswordIntoGate()
    {
        QStringList windows;
        if (!waitFor([&] {
                windows = m_display.visibleWindows(QStringLiteral("^Velmo$"));
                return windows.size() == 1;
            }))
            return ::testing::AssertionFailure() << "no single viewable window named Velmo: ["
                                                 << windows.join(QLatin1Char(' ')).toStdString() << "]";
        QString error;
        if (!m_display.xdotool(
                {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.constFirst()}, &error) ||
            !m_display.xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), kPassword},
                &error) ||
            !m_display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}, &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Unlocks through the gate and waits until the vault is loaded.
    void unlock()
    {
        const int unlocks = logCount(kUnlocked);
        ASSERT_TRUE(typePasswordIntoGate()) << diagnostics();
        ASSERT_TRUE(waitForLog(kUnlocked, unlocks)) << diagnostics();
    }

    // Fires `trigger` (empty on success, else its error) and waits for the lock and a new gate.
    void lockWith(const std::function<QString()> &trigger)
    {
        const int locks = logCount(kLocked);
        const int gates = logCount(kGateShown);
        const QString error = trigger();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(waitForLog(kLocked, locks)) << diagnostics();
        ASSERT_TRUE(waitForLog(kGateShown, gates)) << diagnostics();
    }

    // Sends `signal` and checks a clean end: status 0, the end line written, the lock file released.
    void endWith(QProcess *velmo, int signal)
    {
        const int ends = logCount(kEndLine);
        ASSERT_EQ(::kill(pid_t(velmo->processId()), signal), 0);
        ASSERT_TRUE(velmo->waitForFinished(kLimitMs)) << diagnostics();
        EXPECT_EQ(velmo->exitStatus(), QProcess::NormalExit) << diagnostics();
        EXPECT_EQ(velmo->exitCode(), 0) << diagnostics();
        EXPECT_EQ(logCount(kEndLine), ends + 1) << diagnostics();
        EXPECT_FALSE(QFileInfo::exists(lockFile()));
    }

    QString emitScreenSaverActive(bool active)
    {
        return mockCall(m_session.connection(), kScreenSaver, kScreenSaverPath, QStringLiteral("EmitSignal"),
                        {kScreenSaver, QStringLiteral("ActiveChanged"), QStringLiteral("b"),
                         QVariant(QVariantList{active})});
    }

    QString emitPrepareForSleep(bool start)
    {
        return mockCall(m_system.connection(), kLogind, kManagerPath, QStringLiteral("EmitSignal"),
                        {kManager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                         QVariant(QVariantList{start})});
    }

    QString lockSession()
    {
        const QDBusMessage reply =
            sessiontest::call(m_system.connection(), kLogind, kSessionPath, kSession, QStringLiteral("Lock"));
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
    }

    QString setSessionActive(bool active)
    {
        return mockCall(m_system.connection(), kLogind, kSessionPath, QStringLiteral("UpdateProperties"),
                        {kSession, QVariantMap{{QStringLiteral("Active"), active}}});
    }

    testsupport::TempDir m_root;
    apptest::VirtualDisplay m_display;
    sessiontest::PrivateBus m_system{QStringLiteral("system")};
    sessiontest::PrivateBus m_session{QStringLiteral("session")};
    sessiontest::MockService m_logind;
    sessiontest::MockService m_screenSaver;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

TEST_F(VelmoEndToEndTest, HidesWhatASecondStartHandsOverLocksWithTheScreenSaverAndEndsCleanly)
{
    const QString file = home() + QStringLiteral("/Desktop/plans.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "meet at noon\n"));
    const QString origin = QFileInfo(file).canonicalFilePath();

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(unlock());

    // A second start hands the path to the running program and ends; the file goes into the vault.
    QProcess *second = startVelmo({file});
    ASSERT_TRUE(second->waitForFinished(kLimitMs)) << diagnostics();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << diagnostics();
    ASSERT_TRUE(waitForLog(kReceivedOnePath, 0)) << diagnostics();
    // The file leaves its place, its encrypted tree is in the data folder, and the hide manager
    // writes its completion line (result 1, done) once the item's hidden state is saved.
    const QString dataFolder = vaultPath() + QLatin1Char('/') + VQVault::kDataFolderName;
    EXPECT_TRUE(waitFor([&] {
        return !QFileInfo::exists(file) && filesBelow(dataFolder) > 0 && logCount(kHideDone) > 0;
    })) << "file still there: "
        << QFileInfo::exists(file) << ", files in the data folder: " << filesBelow(dataFolder)
        << diagnostics();

    ASSERT_NO_FATAL_FAILURE(lockWith([&] { return emitScreenSaverActive(true); }));
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));

    // Nothing stale is left behind: the next start is the running program again, and ends alike.
    const int gates = logCount(kGateShown);
    QProcess *again = startVelmo({});
    ASSERT_TRUE(again->waitForStarted(kLimitMs)) << again->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, gates)) << diagnostics();
    EXPECT_EQ(again->state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(lockFile()));
    ASSERT_NO_FATAL_FAILURE(endWith(again, SIGTERM));

    // The file is a hidden item of the primary vault.
    const VQVault::Ptr vault = VQVault::initWithURL(vaultPath());
    ASSERT_TRUE(vault && vault->openWithPassword(kPassword, nullptr));
    const QList<VQItem::Ptr> items = vault->items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.constFirst()->originPath(), origin);
    EXPECT_TRUE(items.constFirst()->isHidden());
    vault->unload();
}

TEST_F(VelmoEndToEndTest, SleepTheSessionsLockAndItsDeactivationEachLock)
{
    struct Trigger
    {
        const char *name;
        std::function<QString()> fire;
        std::function<QString()> undo; // puts the session back, may be empty
    };
    const std::vector<Trigger> triggers{
        {"logind PrepareForSleep(true)", [&] { return emitPrepareForSleep(true); },
         [&] { return emitPrepareForSleep(false); }},
        {"the session's Lock signal", [&] { return lockSession(); }, {}},
        {"the session's Active property turning false", [&] { return setSessionActive(false); },
         [&] { return setSessionActive(true); }},
    };

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    for (const Trigger &trigger : triggers) {
        SCOPED_TRACE(trigger.name);
        ASSERT_NO_FATAL_FAILURE(unlock());
        ASSERT_NO_FATAL_FAILURE(lockWith(trigger.fire));
        if (trigger.undo) {
            const QString error = trigger.undo();
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        }
    }
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGINT));
}
