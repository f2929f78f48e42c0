// The velmo program's global hot keys end to end: grabbed at launch, pressed on the X server with
// xdotool as from any program, also behind a key held down in the main window.

#include "VelmoProcessTest.h"

#include <QFile>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("velmo-hotkeys-5820");

// Keys of a key held down, as many as two dozen seconds of key repeat bring; how long the lock may come
// behind them on a busy machine and how much the program may grow meanwhile. With a dozen items, a
// program that switched the content and saved the row at each key came 2.2 s behind them and grew by
// 51 MiB; one that shows the row the keys leave selected, 0.07 s and nothing.
constexpr int kHeldKeys = 500;
constexpr qint64 kLockBehindHeldKeysMs = 10000;
constexpr qint64 kGrowthBehindHeldKeysKiB = 16 * 1024;

class VelmoHotKeysTest : public VelmoProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
    }
};

TEST_F(VelmoHotKeysTest, TheLockHotKeyLocksTheUnlockedProgram)
{
    QProcess *velmo = startVelmo({});
    ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
    ASSERT_NO_FATAL_FAILURE(lockWithHotKey());
    endWith(velmo, SIGTERM);
}

// Under a window manager, which gives the main window the focus as it opens.
class VelmoHeldKeyTest : public VelmoHotKeysTest
{
protected:
    VelmoHeldKeyTest() { m_withWindowManager = true; }
};

// A key held down in the source list (its type-ahead steps between "All Files" and "All Notes" at each
// repeat, switching the content between the items and the notes) costs the program little: the lock
// hot key pressed behind the keys locks soon after, and the program has not grown.
TEST_F(VelmoHeldKeyTest, AKeyHeldDownInTheSourceListNeitherHoldsTheLockOffNorGrowsTheProgram)
{
    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
    // Enough items to fill the list.
    for (int n = 0; n < 12; ++n) {
        const QString file = home() + QStringLiteral("/Desktop/plans-%1.txt").arg(n);
        ASSERT_TRUE(testsupport::writeFile(file, "held\n"));
        ASSERT_NO_FATAL_FAILURE(handOverAndExpectHidden(file, primaryVaultPath()));
    }
    const qint64 pid = velmo->processId();
    QString window;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window, {gate})) << diagnostics();
    ASSERT_TRUE(focus(window));

    // The source list has the keys when the main window opens.
    const qint64 memoryBefore = residentKiB(pid);
    QString error;
    ASSERT_TRUE(
        m_display.xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0")} +
                              QStringList(kHeldKeys, QStringLiteral("a")),
                          &error))
        << error.toStdString();
    qint64 lockMs = 0;
    ASSERT_NO_FATAL_FAILURE(lockWithHotKey(&lockMs));
    const qint64 memoryAfter = residentKiB(pid);
    std::fprintf(stderr, "lock %lld ms behind %d held keys; RSS %lld -> %lld KiB\n",
                 static_cast<long long>(lockMs), kHeldKeys, static_cast<long long>(memoryBefore),
                 static_cast<long long>(memoryAfter));
    EXPECT_LT(lockMs, kLockBehindHeldKeysMs) << diagnostics();
    // The address sanitizer keeps freed memory aside: the program's growth is not its own there.
    if (!qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        EXPECT_LT(memoryAfter - memoryBefore, kGrowthBehindHeldKeysKiB) << diagnostics();
    endWith(velmo, SIGTERM);
}

} // namespace
