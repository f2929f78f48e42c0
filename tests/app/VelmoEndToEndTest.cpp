// The velmo program end to end with a primary vault in place, driven as a user drives it (see
// VelmoProcessTest): what the program does is read from its log file, the window list and the file
// system.

#include "VelmoProcessTest.h"
#include "platform/Settings.h"
#include "vault/VQVault.h"

#include <QColor>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace apptest;
using sessiontest::mockCall;

namespace {

const QString kPassword = QStringLiteral("velmo-e2e-7431");

// A home whose Documents folder holds the primary vault.
class VelmoEndToEndTest : public VelmoProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
    }

    QString vaultPath() const { return primaryVaultPath(); }

    // The middle of the knob of the first item row's switch, found by its colour in the right part of
    // the main window below the search bar (whose light text on the dark bar blends through that grey):
    // grey while the item is hidden, yellow while it is visible. Nothing while the window does not show it.
    std::optional<QPoint> switchKnob(const QString &window, bool hidden) const
    {
        const QColor knob =
            hidden ? QColor::fromRgbF(0.58f, 0.58f, 0.61f) : QColor::fromRgbF(1.0f, 0.88f, 0.53f);
        const std::optional<QSize> size = m_display.windowSize(window);
        if (!size)
            return std::nullopt;
        // The list only: the bars above and below it hold buttons whose smoothed text may take any grey.
        const QRect area(kLeftStripWidth, kSearchBarHeight, size->width() - kLeftStripWidth,
                         size->height() - kSearchBarHeight - kCommandBarHeight);
        const QImage image = m_display.grab(window, area);
        QRect found;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (qAbs(pixel.red() - knob.red()) <= 2 && qAbs(pixel.green() - knob.green()) <= 2 &&
                    qAbs(pixel.blue() - knob.blue()) <= 2)
                    found = found.united(QRect(x, y, 1, 1));
            }
        }
        // A knob is a small round shape, never a whole area of the window.
        if (found.isEmpty() || found.width() > 40 || found.height() > 40)
            return std::nullopt;
        return found.center() + area.topLeft();
    }

    // Clicks the first row's switch once it shows the item as hidden or visible.
    void clickSwitch(const QString &window, bool hidden)
    {
        std::optional<QPoint> knob;
        ASSERT_TRUE(waitFor([&] { return (knob = switchKnob(window, hidden)).has_value(); }))
            << "no switch knob of a " << (hidden ? "hidden" : "visible") << " item" << diagnostics();
        QString error;
        ASSERT_TRUE(m_display.click(window, *knob, &error)) << error.toStdString();
        // The pointer leaves the switch, which shows its knob unhovered again.
        ASSERT_TRUE(m_display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                       QStringLiteral("5"), QStringLiteral("5")},
                                      &error))
            << error.toStdString();
    }

    static constexpr int kLeftStripWidth = 185;
    static constexpr int kSearchBarHeight = 44;
    static constexpr int kCommandBarHeight = 60;

    void unlock() { VelmoProcessTest::unlock(kPassword); }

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
    ASSERT_NO_FATAL_FAILURE(handOverAndExpectHidden(file, vaultPath()));

    // The item's row in the main window: its switch unhides the file, then hides it again.
    QString window;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window));
    ASSERT_NO_FATAL_FAILURE(clickSwitch(window, true));
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(file); })) << "not unhidden" << diagnostics();
    const int hides = logCount(kHideDone);
    ASSERT_NO_FATAL_FAILURE(clickSwitch(window, false));
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(file) && logCount(kHideDone) > hides; }))
        << "not hidden again" << diagnostics();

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

// On a desktop without a tray, a quit with a file made visible again asks about the visible items. Its
// Quit ends the program, with the file left where it is; SIGTERM, while the question stands, ends it too.
TEST_F(VelmoEndToEndTest, AQuitWithAVisibleFileEndsTheProgram)
{
    // The questions of a first quit are not what this test is about.
    {
        platform::Settings settings(settingsFile());
        settings.setValue(QStringLiteral("KeepAssistantAlertWasShown"), true);
        settings.setValue(QStringLiteral("VQTrackApp"), false);
        settings.sync();
    }
    const QString file = home() + QStringLiteral("/Desktop/plans.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "meet at noon\n"));

    // Ctrl+Q in the main window (named as the gate is: the gate, going away after the unlock, is not
    // it) brings up the question, over the window; `alert` is the question's window, the one that takes
    // the focus (not a tooltip that the pointer left behind).
    const auto quitAndWaitForTheQuestion = [&](const QString &gate, QString *alert) {
        QString window;
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window, {gate}));
        ASSERT_TRUE(pressKeys(window, {QStringLiteral("ctrl+q")}));
        QStringList except{window};
        for (int found = 0; found < 3; ++found) {
            ASSERT_TRUE(waitForProgramWindow(alert, except)) << diagnostics();
            if (focus(*alert))
                return;
            except.append(*alert);
        }
        FAIL() << "no window of the question took the focus" << diagnostics();
    };

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_NO_FATAL_FAILURE(handOverAndExpectHidden(file, vaultPath()));
    QString window;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window, {gate}));
    ASSERT_NO_FATAL_FAILURE(clickSwitch(window, true));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(file); })) << "not unhidden" << diagnostics();

    // The focus starts on the default button, "Hide and Quit"; Tab goes on to "Quit", which Space presses.
    QString alert;
    ASSERT_NO_FATAL_FAILURE(quitAndWaitForTheQuestion(gate, &alert));
    const int ends = logCount(kEndLine);
    ASSERT_TRUE(pressKeys(alert, {QStringLiteral("Tab"), QStringLiteral("space")}));
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(velmo, ends));
    EXPECT_TRUE(QFileInfo::exists(file));

    // The next start finds the file visible still; a signal ends the program while the question stands.
    const int gates = logCount(kGateShown);
    QProcess *again = startVelmo({});
    ASSERT_TRUE(again->waitForStarted(kLimitMs)) << again->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, gates)) << diagnostics();
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_NO_FATAL_FAILURE(quitAndWaitForTheQuestion(gate, &alert));
    ASSERT_NO_FATAL_FAILURE(endWith(again, SIGTERM));
    EXPECT_TRUE(QFileInfo::exists(file));
}

// Hide and Quit of a large file: the screen saver that becomes active while it hides locks at once (about
// as fast as it does with nothing running, measured first in the same run), not when the hiding ends;
// the hiding goes on under the lock, and the quit follows it, the file hidden.
TEST_F(VelmoEndToEndTest, TheScreenSaverLocksAtOnceDuringHideAndQuit)
{
    const QString file = home() + QStringLiteral("/Desktop/film.bin");
    {
        platform::Settings settings(settingsFile());
        settings.setValue(QStringLiteral("KeepAssistantAlertWasShown"), true);
        settings.setValue(QStringLiteral("VQTrackApp"), false);
        settings.setValue(QStringLiteral("AutohideMode"), 1);
        settings.sync();
        // Large enough that hiding it takes seconds; random, as a film is.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 384; ++i) {
            for (qsizetype at = 0; at + 8 <= block.size(); at += 8) {
                const quint64 value = QRandomGenerator::global()->generate64();
                std::memcpy(block.data() + at, &value, sizeof value);
            }
            ASSERT_EQ(out.write(block), block.size());
        }
        out.close();
        // A visible item of the primary vault.
        const VQVault::Ptr vault = VQVault::initWithURL(vaultPath());
        ASSERT_TRUE(vault && vault->openWithPassword(kPassword, nullptr));
        const VQItem::Ptr item = vault->addItemWithOriginURL(QFileInfo(file).canonicalFilePath(), nullptr,
                                                             quint64(QFileInfo(file).size()), false);
        ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
        vault->unload();
    }
    const QString hiding = QStringLiteral("App Info: hiding the visible items before quitting");
    const QString hidden = QStringLiteral("App Info: visible items hidden before quitting");

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock());

    // The control: the screen saver's lock with nothing running.
    QElapsedTimer timer;
    timer.start();
    ASSERT_NO_FATAL_FAILURE(lockWith([&] { return emitScreenSaverActive(true); }));
    const qint64 control = timer.elapsed();
    ASSERT_TRUE(emitScreenSaverActive(false).isEmpty());
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock());

    // Ctrl+Q in the main window: the hiding begins at once (the preference answers the question).
    QString window;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window, {gate}));
    const int ends = logCount(kEndLine);
    ASSERT_TRUE(pressKeys(window, {QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(waitForLog(hiding, 0)) << diagnostics();
    timer.restart();
    ASSERT_NO_FATAL_FAILURE(lockWith([&] { return emitScreenSaverActive(true); }));
    const qint64 duringHide = timer.elapsed();
    EXPECT_EQ(logCount(hidden), 0) << "the lock waited for the hiding" << diagnostics();
    EXPECT_LE(duringHide, std::max<qint64>(10 * control, control + 5000))
        << "the control took " << control << " ms" << diagnostics();

    // The hiding goes on under the lock; the quit follows it.
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(velmo, ends));
    EXPECT_EQ(logCount(hidden), 1) << diagnostics();
    EXPECT_FALSE(QFileInfo::exists(file));
    const QString text = logText();
    EXPECT_LT(text.lastIndexOf(kLocked), text.indexOf(hidden));
    const VQVault::Ptr vault = VQVault::initWithURL(vaultPath());
    ASSERT_TRUE(vault && vault->openWithPassword(kPassword, nullptr));
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_TRUE(vault->items().constFirst()->isHidden());
    vault->unload();
}

// A lock trigger that comes while the user drags an item out of the main window locks at once, not at
// the drop: the drag is cancelled and the window that started it goes once the drag has ended, and the
// program goes on.
TEST_F(VelmoEndToEndTest, TheScreenSaverLocksAtOnceDuringADragOutOfTheMainWindow)
{
    const QString file = home() + QStringLiteral("/Desktop/plans.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "meet at noon\n"));

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_NO_FATAL_FAILURE(handOverAndExpectHidden(file, vaultPath()));

    // A press on the item's row, left of its switch, and moves well past the drag distance, the
    // button held: the drag shows its image in a window of its own.
    QString window;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window));
    std::optional<QPoint> knob;
    ASSERT_TRUE(waitFor([&] { return (knob = switchKnob(window, true)).has_value(); }))
        << "no row of a hidden item" << diagnostics();
    const QPoint row(kLeftStripWidth + 60, knob->y());
    QString error;
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                   QString::number(row.x()), QString::number(row.y()),
                                   QStringLiteral("mousedown"), QStringLiteral("1")},
                                  &error))
        << error.toStdString();
    QString dragImage;
    int moves = 0;
    ASSERT_TRUE(waitFor([&] {
        const QStringList shown = m_display.visibleWindowsOfClass(QStringLiteral("^velmo$"));
        for (const QString &id : shown) {
            if (id != window)
                dragImage = id;
        }
        if (!dragImage.isEmpty())
            return true;
        const QPoint step = row + QPoint(20 + 10 * (++moves % 8), 20);
        m_display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                           QString::number(step.x()), QString::number(step.y())});
        return false;
    })) << "the drag never started"
        << diagnostics();

    // The screen saver starts: the lock comes while the button is still held, and the gate with it.
    const int locks = logCount(kLocked);
    const int gates = logCount(kGateShown);
    error = emitScreenSaverActive(true);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const bool lockedAtOnce = waitForLog(kLocked, locks);
    // The drag is over with the lock, its image gone: nothing is dropped anywhere after it.
    const bool dragEnded =
        lockedAtOnce && waitFor([&] {
            return !m_display.visibleWindowsOfClass(QStringLiteral("^velmo$")).contains(dragImage);
        });
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(lockedAtOnce) << "the lock waited for the drop" << diagnostics();
    ASSERT_TRUE(dragEnded) << "the drag went on after the lock" << diagnostics();
    ASSERT_TRUE(waitForLog(kGateShown, gates)) << diagnostics();

    // The program goes on: its gate is on screen, it unlocks again, the item is still hidden, and it
    // ends cleanly.
    QString gate;
    const bool gateOnScreen = waitForWindow(QStringLiteral("^Velmo$"), &gate);
    ASSERT_EQ(velmo->state(), QProcess::Running)
        << "the program ended after the drop, exit status " << velmo->exitStatus() << " code "
        << velmo->exitCode() << diagnostics();
    ASSERT_TRUE(gateOnScreen) << diagnostics();
    ASSERT_TRUE(emitScreenSaverActive(false).isEmpty());
    ASSERT_NO_FATAL_FAILURE(unlock());
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));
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

TEST_F(VelmoEndToEndTest, PathsGivenToTheProgramAreNeitherShownToOtherUsersNorLogged)
{
    const QString file = home() + QStringLiteral("/Desktop/secret-plans.txt");
    const QString second = home() + QStringLiteral("/Desktop/second-secret.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "meet at noon\n"));
    ASSERT_TRUE(testsupport::writeFile(second, "and at dusk\n"));

    QProcess *velmo = startVelmo({file});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    const QString proc = QStringLiteral("/proc/%1/").arg(velmo->processId());

    // Every local user may read a process's command line: the path is no longer in it.
    const QByteArray commandLine = testsupport::readFile(proc + QStringLiteral("cmdline"));
    EXPECT_FALSE(commandLine.isEmpty());
    EXPECT_FALSE(commandLine.contains("secret-plans")) << commandLine.toStdString();
    // No core file of the program, whatever signal ends it.
    const QByteArray limits = testsupport::readFile(proc + QStringLiteral("limits"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0\\s"))
                    .match(QString::fromLatin1(limits))
                    .hasMatch())
        << limits.toStdString();

    // The file waits for the unlock, then is hidden; a later start hands another one over.
    ASSERT_NO_FATAL_FAILURE(unlock());
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(file) && logCount(kHideDone) > 0; }))
        << "not hidden" << diagnostics();
    ASSERT_NO_FATAL_FAILURE(handOverAndExpectHidden(second, vaultPath()));
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("started with arguments"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("secret-plans"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("second-secret"))) << log.toStdString();
}

// What a start settles before its log files are installed (they come after the privacy policy) is
// told in them all the same, once, after the start line: here a creation that a crash interrupted,
// whose unfinished folder the start removes.
TEST_F(VelmoEndToEndTest, TheRemovalOfAnInterruptedCreationAtTheStartIsInTheLogFile)
{
    const QString created = documents() + QStringLiteral("/Second.vvault");
    const QString unfinished =
        documents() + QStringLiteral("/.Second.vvault-0123456789abcdef0123456789abcdef.unfinished");
    // What a creation killed before its vault was renamed into place leaves: nothing of the user's.
    ASSERT_TRUE(QDir().mkpath(unfinished + QStringLiteral("/Radezuza")));
    ASSERT_TRUE(QDir().mkpath(unfinished + QStringLiteral("/.vvault_temp")));
    ASSERT_TRUE(testsupport::writeFile(unfinished + QStringLiteral("/one"), "wrapped"));
    {
        platform::Settings settings(settingsFile());
        settings.setValue(QStringLiteral("DefaultVaultCreation"), created);
        settings.sync();
    }

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    EXPECT_FALSE(QFileInfo::exists(unfinished));
    const QString taken = QStringLiteral("an interrupted creation of %1 was taken back").arg(created);
    EXPECT_TRUE(waitForLog(taken, 0)) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));
    const QString log = logText();
    EXPECT_EQ(log.count(taken), 1) << log.toStdString();
    EXPECT_LT(log.indexOf(QStringLiteral("started with arguments")), log.indexOf(taken)) << log.toStdString();
}

// An unhide whose origin holds a file of that name: the worker waits on the "already exists" question
// when SIGTERM comes, as the end of the session sends it. The program ends, the question closed with its
// safe answer (the item stays hidden, the file in its place untouched), and the next start is clean.
TEST_F(VelmoEndToEndTest, SigtermEndsTheProgramWhileAnUnhidesQuestionStands)
{
    const QString file = home() + QStringLiteral("/Desktop/plans.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "meet at noon\n"));

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_NO_FATAL_FAILURE(handOverAndExpectHidden(file, vaultPath()));
    ASSERT_TRUE(testsupport::writeFile(file, "already there\n"));

    QString window;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window, {gate}));
    ASSERT_NO_FATAL_FAILURE(clickSwitch(window, true));
    QString question;
    ASSERT_TRUE(waitForProgramWindow(&question, {window, gate})) << diagnostics();
    ASSERT_TRUE(waitForLog(QStringLiteral("to origin location failed"), 0)) << diagnostics();

    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));
    EXPECT_EQ(testsupport::readFile(file), "already there\n");

    const int gates = logCount(kGateShown);
    QProcess *again = startVelmo({});
    ASSERT_TRUE(again->waitForStarted(kLimitMs)) << again->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, gates)) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(endWith(again, SIGTERM));
    EXPECT_EQ(testsupport::readFile(file), "already there\n");

    // The item is still a hidden item of the primary vault.
    const VQVault::Ptr vault = VQVault::initWithURL(vaultPath());
    ASSERT_TRUE(vault && vault->openWithPassword(kPassword, nullptr));
    const QList<VQItem::Ptr> items = vault->items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_TRUE(items.constFirst()->isHidden());
    vault->unload();
}
