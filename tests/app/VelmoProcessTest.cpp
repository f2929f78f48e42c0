/*
 * Provides the shared fixture for end-to-end tests of the program: SetUp makes a private home,
 * starts the display, the private buses and the mocked logind and screen saver, and registers a
 * logind session. startVelmo then launches the real binary with an environment built only from
 * these parts, and TearDown ends every process it kept in m_processes. Progress is judged by
 * rereading the log files and counting lines: callers take a count before acting and then wait for
 * it to grow. Window helpers drive the display with xdotool, each first waiting until the target
 * window really has the focus.
 */
#include "VelmoProcessTest.h"

#include "platform/Settings.h"
#include "platform/instance/SingleInstance.h"
#include "vault/VQVault.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace apptest {

namespace {

// Creates the folder and any missing parents, then gives owner-only read, write and execute; only
// the last folder gets these permissions, not the parents mkpath made, and it fails if either step
// fails.
bool makePrivateFolder(const QString &path)
{
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

bool waitFor(const std::function<bool()> &condition)
{
    // The condition is checked before the deadline is, so one that already holds returns true at
    // once; qWait keeps processing events between 50 ms polls, which lets QProcess and D-Bus
    // replies progress.
    const QDeadlineTimer deadline(kLimitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

int filesBelow(const QString &folder)
{
    int count = 0;
    // Counts regular, hidden and system files in every subfolder; folders themselves add nothing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

qint64 residentKiB(qint64 pid)
{
    // Reads the Linux /proc status file; a line such as "VmRSS:   5120 kB" loses its "VmRSS:"
    // prefix, is trimmed to "5120 kB" and its first word gives 5120. An unreadable file, a missing
    // line or a non-number all give 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void VelmoProcessTest::SetUp()
{
    // These are the folders velmoEnvironment points HOME and the XDG variables at, all made before
    // any component starts.
    const QStringList folders{home(),
                              home() + QStringLiteral("/.config"),
                              home() + QStringLiteral("/.local/share"),
                              home() + QStringLiteral("/.local/state"),
                              home() + QStringLiteral("/.cache"),
                              documents(),
                              runtimeFolder()};
    for (const QString &folder : folders)
        ASSERT_TRUE(makePrivateFolder(folder)) << folder.toStdString();

    // GTEST_SKIP returns from SetUp, so no session is added and the test body does not run.
    const QString reason = startComponents();
    if (!reason.isEmpty())
        GTEST_SKIP() << "cannot run the program end to end here: " << reason.toStdString();
    // The program finds its logind session by XDG_SESSION_ID.
    const QString added = sessiontest::mockCall(
        m_system.connection(), kLogind, kManagerPath, QStringLiteral("AddSession"),
        {kSessionId, QStringLiteral("seat0"), quint32(::getuid()), QStringLiteral("tester"), true});
    // mockCall gives empty text on success and the error otherwise.
    ASSERT_TRUE(added.isEmpty()) << added.toStdString();
}

void VelmoProcessTest::TearDown()
{
    // Covers every process startVelmo made, including those already finished; SIGTERM first, then
    // SIGKILL if it does not end within kLimitMs, so one process can take up to two limits.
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

QString VelmoProcessTest::startComponents()
{
    // Each step runs only while every earlier one succeeded, so the first failure's reason is
    // returned and nothing after it starts; the logind mock goes on the system bus and the screen
    // saver mock on the session bus, so each bus starts before its mock.
    QString reason = m_display.start(m_screenSize);
    if (reason.isEmpty() && m_withWindowManager)
        reason = m_display.startWindowManager();
    if (reason.isEmpty())
        reason = m_system.start();
    if (reason.isEmpty())
        reason = m_logind.start(m_system, kLogind,
                                {QStringLiteral("--system"), QStringLiteral("-t"), QStringLiteral("logind")});
    if (reason.isEmpty())
        reason = m_session.start();
    if (reason.isEmpty())
        reason =
            m_screenSaver.start(m_session, kScreenSaver,
                                {QStringLiteral("--session"), kScreenSaver, kScreenSaverPath, kScreenSaver});
    return reason;
}

QString VelmoProcessTest::lockFile() const
{
    // Built with SingleInstance under runtimeFolder(), the folder the program is given as
    // XDG_RUNTIME_DIR, so expectCleanEnd can check the file is gone.
    return platform::SingleInstance(runtimeFolder() + QStringLiteral("/Velmo")).lockFilePath();
}

QProcessEnvironment VelmoProcessTest::velmoEnvironment() const
{
    // Starts empty instead of from the system environment; PATH is the only value taken from the
    // test's own environment unchanged.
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
    // Inserted after the defaults, so a test's extra variables replace any of them with the same
    // name.
    environment.insert(m_extraEnvironment);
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

QProcess *VelmoProcessTest::startVelmo(const QStringList &arguments)
{
    // The fixture owns the process; the returned pointer stays valid until the fixture is
    // destroyed. start is asynchronous and nothing waits for it here. Output of every start is
    // appended to the same file, stderr merged with stdout.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(velmoEnvironment());
    process->setWorkingDirectory(home());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(outputFile(), QIODevice::Append);
    process->start(QStringLiteral(VELMO_BINARY), arguments);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QString VelmoProcessTest::logText() const
{
    QString text;
    const QDir folder(logFolder());
    // Files are read in name order and all of them are reread on every call, so each logCount poll
    // reads the whole log; a missing folder gives empty text and a count of 0.
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name))
        text += QString::fromUtf8(testsupport::readFile(folder.filePath(name)));
    return text;
}

bool VelmoProcessTest::waitForLog(const QString &line, int before)
{
    // Waiting for more than `before` lines, not for the line itself, keeps lines from earlier
    // actions or starts from passing: with before 1 it needs a second line.
    return waitFor([&] { return logCount(line) > before; });
}

std::string VelmoProcessTest::diagnostics() const
{
    // Only the last 12000 characters of the log and 6000 of the early output are kept, so failure
    // messages stay bounded; shorter texts appear whole.
    const QString text =
        QStringLiteral("\n--- display ---\n") + m_display.describeServer() +
        QStringLiteral("\n--- windows ---\n") + m_display.describeVisibleWindows().join(QLatin1Char('\n')) +
        QStringLiteral("\n--- log ---\n") + logText().right(12000) + QStringLiteral("\n--- output ---\n") +
        QString::fromUtf8(testsupport::readFile(outputFile())).right(6000);
    return text.toStdString();
}

namespace {

// Waits until `list` without `except` holds exactly one window; that one in `id`.
::testing::AssertionResult waitForOne(const std::function<QStringList()> &list, const QStringList &except,
                                      QString *id)
{
    // Kept outside the lambda so a timeout reports the last list polled. Zero windows or more than
    // one fail; with list [a, b] and except [a], b is the one and goes to `id`.
    QStringList windows;
    if (!waitFor([&] {
            windows = list();
            for (const QString &old : except)
                windows.removeAll(old);
            return windows.size() == 1;
        }))
        return ::testing::AssertionFailure() << "[" << windows.join(QLatin1Char(' ')).toStdString() << "]";
    *id = windows.constFirst();
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult VelmoProcessTest::waitForWindow(const QString &namePattern, QString *id,
                                                           const QStringList &except)
{
    // Adds the pattern and the diagnostics to the failure; a success is returned as found.
    const ::testing::AssertionResult found =
        waitForOne([&] { return m_display.visibleWindows(namePattern); }, except, id);
    if (!found)
        return ::testing::AssertionFailure()
               << "no single new viewable window named " << namePattern.toStdString() << ": "
               << found.message() << diagnostics();
    return found;
}

::testing::AssertionResult VelmoProcessTest::waitForProgramWindow(QString *id, const QStringList &except)
{
    // Matches by window class, so untitled windows of the program count too.
    const ::testing::AssertionResult found =
        waitForOne([&] { return m_display.visibleWindowsOfClass(QStringLiteral("^velmo$")); }, except, id);
    if (!found)
        return ::testing::AssertionFailure()
               << "no single new viewable window of the program: " << found.message() << diagnostics();
    return found;
}

::testing::AssertionResult VelmoProcessTest::focus(const QString &window)
{
    QString error;
    // xdotool's own failure is returned without waiting for the focus.
    if (!m_display.xdotool({QStringLiteral("windowfocus"), window}, &error))
        return ::testing::AssertionFailure() << error.toStdString();
    // The keys go where the focus is once the server has moved it; a busy machine may take a while.
    std::optional<QString> focused;
    // `focused` keeps the last answer for the message; when focusedWindow gives no value, the
    // comparison fails and "?" is shown.
    if (!waitFor([&] { return (focused = m_display.focusedWindow()) == window; }))
        return ::testing::AssertionFailure()
               << "window " << window.toStdString() << " never took the focus ("
               << focused.value_or(QStringLiteral("?")).toStdString() << " has it)" << diagnostics();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult VelmoProcessTest::typeInto(const QString &window, const QString &text)
{
    if (const ::testing::AssertionResult focused = focus(window); !focused)
        return focused;
    QString error;
    // 20 ms between keystrokes.
    if (!m_display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text},
                           &error))
        return ::testing::AssertionFailure() << error.toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult VelmoProcessTest::pressKeys(const QString &window, const QStringList &keys)
{
    if (const ::testing::AssertionResult focused = focus(window); !focused)
        return focused;
    QString error;
    // The keys follow the options, so xdotool presses them in the given order.
    if (!m_display.xdotool(
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20")} + keys,
            &error))
        return ::testing::AssertionFailure() << error.toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult VelmoProcessTest::typePasswordIntoGate(const QString &password, QString *gate)
{
    QString found;
    // No windows are excluded here, so this fails while any second window named Velmo is also
    // viewable.
    if (const ::testing::AssertionResult one = waitForWindow(QStringLiteral("^Velmo$"), &found); !one)
        return one;
    if (gate)
        *gate = found;
    if (const ::testing::AssertionResult typed = typeInto(found, password); !typed)
        return typed;
    return pressKeys(found, {QStringLiteral("Return")});
}

void VelmoProcessTest::acceptPrivacyPolicy()
{
    platform::Settings settings(settingsFile());
    // Written straight to the program's settings file; sync puts it on disk so a program started
    // afterwards reads it.
    settings.setValue(QStringLiteral("TKPrivacyPolicyAccepted"), true);
    settings.sync();
}

void VelmoProcessTest::prepareReturningUser(const QString &password)
{
    acceptPrivacyPolicy();
    // ASSERT_* leave only this helper on failure; a caller must check with ASSERT_NO_FATAL_FAILURE
    // to stop the test.
    const VQVault::Ptr vault = VQVault::createVaultAtURL(primaryVaultPath(), password, nullptr);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->vaultPath(), primaryVaultPath());
    vault->unload();
}

void VelmoProcessTest::unlock(const QString &password)
{
    // Counted before typing, so only an unlock caused by this password ends the wait.
    const int unlocks = logCount(kUnlocked);
    ASSERT_TRUE(typePasswordIntoGate(password));
    ASSERT_TRUE(waitForLog(kUnlocked, unlocks)) << diagnostics();
}

void VelmoProcessTest::unlockIntoMainWindow(const QString &password, QString *mainWindow)
{
    const int unlocks = logCount(kUnlocked);
    QString gate;
    ASSERT_TRUE(typePasswordIntoGate(password, &gate));
    ASSERT_TRUE(waitForLog(kUnlocked, unlocks)) << diagnostics();
    // Main window and gate share the name, so the gate is excluded.
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), mainWindow, {gate}));
}

void VelmoProcessTest::lockWithHotKey(qint64 *elapsedMs)
{
    const int locks = logCount(kLocked);
    QElapsedTimer lockTime;
    // Started before the key is sent, so the time includes xdotool, the program's lock and up to
    // one 50 ms poll.
    lockTime.start();
    QString error;
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+l")}, &error))
        << error.toStdString();
    ASSERT_TRUE(waitForLog(kLocked, locks)) << diagnostics();
    if (elapsedMs)
        *elapsedMs = lockTime.elapsed();
}

void VelmoProcessTest::endWith(QProcess *velmo, int signal)
{
    // Counted before the signal, so expectCleanEnd can require exactly one new end line.
    const int ends = logCount(kEndLine);
    ASSERT_EQ(::kill(pid_t(velmo->processId()), signal), 0);
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(velmo, ends));
}

void VelmoProcessTest::expectCleanEnd(QProcess *velmo, int endsBefore)
{
    // If the program does not end in time, the remaining checks are skipped; an end by an uncaught
    // signal shows as a crash exit, not a normal one.
    ASSERT_TRUE(velmo->waitForFinished(kLimitMs)) << diagnostics();
    EXPECT_EQ(velmo->exitStatus(), QProcess::NormalExit) << diagnostics();
    EXPECT_EQ(velmo->exitCode(), 0) << diagnostics();
    EXPECT_EQ(logCount(kEndLine), endsBefore + 1) << diagnostics();
    EXPECT_FALSE(QFileInfo::exists(lockFile()));
}

void VelmoProcessTest::handOverAndExpectHidden(const QString &file, const QString &vaultPath)
{
    // Both counts are taken before the second start so only its hand-over is seen.
    const int hiddenBefore = logCount(kHideDone);
    const int receivedBefore = logCount(kReceivedOnePath);
    // The second start gets the file as its only argument and must end by itself with code 0.
    QProcess *second = startVelmo({file});
    ASSERT_TRUE(second->waitForFinished(kLimitMs)) << diagnostics();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << diagnostics();
    ASSERT_TRUE(waitForLog(kReceivedOnePath, receivedBefore)) << diagnostics();
    const QString dataFolder = vaultPath + QLatin1Char('/') + VQVault::kDataFolderName;
    // All three must hold at once; the failure message reads the file's existence and the file
    // count again after the wait, so it shows their state at the time of failure.
    EXPECT_TRUE(waitFor([&] {
        return !QFileInfo::exists(file) && filesBelow(dataFolder) > 0 && logCount(kHideDone) > hiddenBefore;
    })) << "file still there: "
        << QFileInfo::exists(file) << ", files in the data folder: " << filesBelow(dataFolder)
        << diagnostics();
}

} // namespace apptest
