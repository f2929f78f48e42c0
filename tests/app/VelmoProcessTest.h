#pragma once

// What every end-to-end test of the velmo program shares: an X server of the test's own, private
// session and system buses with a mocked screen saver and logind, a throw-away home, and the real
// program started there, its log file read and its windows driven with xdotool. Every wait is on a
// condition with a generous limit.

#include "PlacedTempDir.h"
#include "SessionBusFixture.h"
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

inline constexpr int kLimitMs = 60000;

// Lines of the program's log.
inline const QString kGateShown = QStringLiteral("Gate shown.");
inline const QString kUnlocked = QStringLiteral("Unlocked: 1 vault(s) loaded.");
inline const QString kLocked = QStringLiteral("Locked.");
inline const QString kReceivedOnePath = QStringLiteral("Received 1 path(s) from another start.");
inline const QString kHideDone = QStringLiteral("Hide complete 1.");
inline const QRegularExpression kEndLine{QStringLiteral("Velmo v\\. \\S+ terminated\\.")};

// The mocked services.
inline const QString kLogind = QStringLiteral("org.freedesktop.login1");
inline const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
inline const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
inline const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
inline const QString kSessionId = QStringLiteral("e2e");
inline const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/e2e");
inline const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
inline const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Checks `condition` until it holds or the limit has passed; events are processed meanwhile.
bool waitFor(const std::function<bool()> &condition);
// Files below `folder`, at any depth.
int filesBelow(const QString &folder);
// The resident memory of process `pid` in KiB (0 when it cannot be read).
qint64 residentKiB(qint64 pid);

class VelmoProcessTest : public ::testing::Test
{
protected:
    // The home's folders, the display, the buses and the mocked services; skips when they cannot be had.
    void SetUp() override;
    // Ends what is still running.
    void TearDown() override;

    // The home lies on the build's disk: the program makes no vault in /tmp.
    QString home() const { return m_homeRoot.file(QStringLiteral("home")); }
    QString documents() const { return home() + QStringLiteral("/Documents"); }
    QString runtimeFolder() const { return m_root.file(QStringLiteral("runtime")); }
    QString logFolder() const { return home() + QStringLiteral("/.local/state/Velmo/Logs"); }
    QString settingsFile() const { return home() + QStringLiteral("/.config/Velmo/Velmo.ini"); }
    QString outputFile() const { return m_root.file(QStringLiteral("velmo-output.txt")); }
    QString lockFile() const;

    // Exactly what the program is given: nothing of the test's own session leaks in.
    QProcessEnvironment velmoEnvironment() const;
    // Starts the program; what it writes before its log file takes its output over goes to one file.
    QProcess *startVelmo(const QStringList &arguments);

    // Every log file, oldest first.
    QString logText() const;
    int logCount(const QString &line) const { return int(logText().count(line)); }
    int logCount(const QRegularExpression &line) const { return int(logText().count(line)); }
    // Waits until the log holds `line` more than `before` times.
    bool waitForLog(const QString &line, int before);

    // The windows on screen, the end of the log and of the early output, for failure messages.
    std::string diagnostics() const;

    // Waits for the one viewable window whose name matches `namePattern` and that is not in
    // `except`; its id in `id`.
    ::testing::AssertionResult waitForWindow(const QString &namePattern, QString *id,
                                             const QStringList &except = {});
    // Waits for the one viewable window of the program (by its class, so also an untitled one, such
    // as an alert) that is not in `except`; its id in `id`.
    ::testing::AssertionResult waitForProgramWindow(QString *id, const QStringList &except);
    // Gives `window` the focus (there is no window manager).
    ::testing::AssertionResult focus(const QString &window);
    // Gives `window` the focus, then types `text` into it.
    ::testing::AssertionResult typeInto(const QString &window, const QString &text);
    // Gives `window` the focus, then presses the keys (xdotool key names) one after the other.
    ::testing::AssertionResult pressKeys(const QString &window, const QStringList &keys);

    // Where a returning user's primary vault is: the home's Documents.
    QString primaryVaultPath() const { return documents() + QStringLiteral("/MyVault.vvault"); }
    // The privacy policy was accepted at an earlier start.
    void acceptPrivacyPolicy();
    // A returning user: the privacy policy was accepted at an earlier start, and the primary vault,
    // made with `password`, is at primaryVaultPath().
    void prepareReturningUser(const QString &password);

    // Types `password` into the gate (the one viewable window named "Velmo") and presses Return.
    ::testing::AssertionResult typePasswordIntoGate(const QString &password, QString *gate = nullptr);
    // Unlocks through the gate and waits until the vault is loaded.
    void unlock(const QString &password);
    // Unlocks as unlock() does and finds the main window the unlock makes anew: the gate the password
    // was typed into, which may stand a while longer, is left out.
    void unlockIntoMainWindow(const QString &password, QString *mainWindow);
    // Presses the lock hot key (Control+Super+L; no shortcut of the program's windows, only the grab
    // takes it) and waits until the program has locked; `elapsedMs`: how long that took.
    void lockWithHotKey(qint64 *elapsedMs = nullptr);

    // Sends `signal` and checks a clean end (see expectCleanEnd).
    void endWith(QProcess *velmo, int signal);
    // Waits for `velmo` to end and checks that the end was clean: status 0, one more end line than
    // `endsBefore`, the lock file released.
    void expectCleanEnd(QProcess *velmo, int endsBefore);
    // A second start hands `file` over and ends; the running program hides it into the vault at
    // `vaultPath`: the file leaves its place, its encrypted tree is in the data folder, and the hide
    // manager writes its completion line once the item's hidden state is saved.
    void handOverAndExpectHidden(const QString &file, const QString &vaultPath);

    // Set by a test before SetUp(): the screen's size, a window manager on it, and more environment of
    // the program.
    QSize m_screenSize{1280, 1024};
    bool m_withWindowManager = false;
    QProcessEnvironment m_extraEnvironment;

    testsupport::TempDir m_root; // the runtime folder and the output (short paths, for the sockets)
    testsupport::PlacedTempDir m_homeRoot{testsupport::PlacedTempDir::OnDisk};
    VirtualDisplay m_display;
    sessiontest::PrivateBus m_system{QStringLiteral("system")};
    sessiontest::PrivateBus m_session{QStringLiteral("session")};
    sessiontest::MockService m_logind;
    sessiontest::MockService m_screenSaver;
    std::vector<std::unique_ptr<QProcess>> m_processes;

private:
    // Empty when the display, the buses and the mocked services run, otherwise why not.
    QString startComponents();
};

} // namespace apptest
