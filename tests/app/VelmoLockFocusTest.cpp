// The gate that a lock brings takes the keyboard only where it is the user's to take, under a real
// window manager (openbox), whatever stood before the lock: nothing, the preferences window, the Add
// Files chooser, the quit's tray question (an alert), the statistics question (a panel of its own). With
// a window of the program focused, the keys typed next go to the gate's password field, never to another
// program the window manager picks as the program's window goes; with another program's window clicked
// by the user, they stay with that program, and the gate stands inactive until the user comes to it. The
// lock comes from the session (logind's Lock), as when the screen locks, or from the auto-lock, which
// counts while another program is in front. A question that stands takes no keys the user meant for
// another program either, whatever another client of the display sends.

#include "SyntheticEventSender.h"
#include "TrayerProcess.h"
#include "VelmoProcessTest.h"
#include "engine/registry/HeldPassword.h"
#include "notes/VQNote.h"
#include "notes/VQNoteCategory.h"
#include "notes/VQNotesVault.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("velmo-lockfocus-4420");

enum class Standing { Nothing, Preferences, FileChooser, TrayQuestion, StatisticsQuestion };
enum class Focus { Program, OtherProgram };

struct LockCase
{
    const char *name;
    Standing standing;
    Focus focus;
};

class VelmoLockFocusTest : public VelmoProcessTest
{
protected:
    VelmoLockFocusTest()
    {
        m_screenSize = QSize(1280, 800);
        m_withWindowManager = true;
    }

    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
    }

    // Both questions of a first quit are still to be asked (each lock leaves them undecided), or only
    // the statistics question. The tray question is asked only where the assistant can stay: a tray
    // comes up for it, and the program's icon docks there.
    void askAtQuit(bool trayQuestion)
    {
        if (trayQuestion && !m_tray) {
            m_tray = std::make_unique<TrayerProcess>();
            const QString reason = m_tray->start(m_display);
            ASSERT_TRUE(reason.isEmpty()) << "no tray for the tray question: " << reason.toStdString();
            ASSERT_TRUE(waitFor([&] { return m_tray->dockedWindows(QStringLiteral("velmo")).size() == 1; }))
                << "the program's icon never docked" << diagnostics();
        }
        platform::Settings settings(settingsFile());
        settings.setValue(QStringLiteral("KeepAssistantAlertWasShown"), !trayQuestion);
        settings.remove(QStringLiteral("VQTrackApp"));
        settings.sync();
    }

    // Another program's window in the screen's top left corner, clear of the program's windows.
    ::testing::AssertionResult startOtherProgram()
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess *other = m_processes.back().get();
        m_otherProcess = other;
        other->setProcessEnvironment(velmoEnvironment());
        other->setProcessChannelMode(QProcess::MergedChannels);
        other->start(QStringLiteral(VELMO_DRAG_SOURCE), {home()});
        if (const ::testing::AssertionResult found =
                waitForWindow(QStringLiteral("^Velmo Drag Source$"), &m_other);
            !found)
            return found;
        QString error;
        if (!m_display.xdotool({QStringLiteral("windowsize"), m_other, QStringLiteral("160"),
                                QStringLiteral("100"), QStringLiteral("windowmove"), m_other,
                                QStringLiteral("0"), QStringLiteral("0")},
                               &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }

    // The user brings the other program's window up (a smaller screen has it under the main window)
    // and clicks into it, which takes the focus from the window manager.
    ::testing::AssertionResult clickOtherProgram()
    {
        QString error;
        std::optional<QString> focused;
        if (!waitFor([&] {
                return m_display.xdotool({QStringLiteral("windowraise"), m_other}, &error) &&
                       m_display.click(m_other, QPoint(80, 50), &error) &&
                       waitFor([&] { return (focused = m_display.focusedWindow()) == m_other; });
            }))
            return ::testing::AssertionFailure()
                   << "the other program's window never took the focus (" << error.toStdString() << ", "
                   << focused.value_or(QStringLiteral("?")).toStdString() << " has it)" << diagnostics();
        return ::testing::AssertionSuccess();
    }

    // Clicks "Add Files…", in the main window's bottom left corner.
    ::testing::AssertionResult clickAddFiles(const QString &mainWindow)
    {
        const std::optional<QSize> size = m_display.windowSize(mainWindow);
        if (!size)
            return ::testing::AssertionFailure() << "the main window has no size" << diagnostics();
        QString error;
        if (!m_display.click(mainWindow, QPoint(240, size->height() - 19), &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Waits until the keys typed into the other program make up `text` at their end (it writes the text
    // it got so far at each key).
    ::testing::AssertionResult otherProgramGot(const QString &text)
    {
        const QByteArray line = text.toUtf8() + '\n';
        if (!waitFor([&] {
                m_otherOutput += m_otherProcess->readAll();
                return m_otherOutput.contains(line);
            }))
            return ::testing::AssertionFailure()
                   << "the other program never got \"" << text.toStdString() << "\"; it wrote:\n"
                   << m_otherOutput.right(2000).toStdString() << diagnostics();
        return ::testing::AssertionSuccess();
    }

    // The user types `text` and Return where the keyboard is.
    ::testing::AssertionResult typeWhereTheKeyboardIs(const QString &text)
    {
        QString error;
        if (!m_display.xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}, &error) ||
            !m_display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}, &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }

    QString lockSession()
    {
        const QDBusMessage reply =
            sessiontest::call(m_system.connection(), kLogind, kSessionPath, kSession, QStringLiteral("Lock"));
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
    }

    QString m_other;
    QProcess *m_otherProcess = nullptr;
    QByteArray m_otherOutput;
    std::unique_ptr<TrayerProcess> m_tray;
};

} // namespace

TEST_F(VelmoLockFocusTest, TheGateALockBringsTakesTheKeyboardOnlyFromAWindowOfTheProgram)
{
    const LockCase cases[] = {
        {"nothing standing, the program focused", Standing::Nothing, Focus::Program},
        {"nothing standing, another program focused", Standing::Nothing, Focus::OtherProgram},
        {"the preferences standing and focused", Standing::Preferences, Focus::Program},
        {"the preferences standing, another program focused", Standing::Preferences, Focus::OtherProgram},
        {"the Add Files chooser standing and focused", Standing::FileChooser, Focus::Program},
        {"the Add Files chooser standing, another program focused", Standing::FileChooser,
         Focus::OtherProgram},
        {"the tray question standing and focused", Standing::TrayQuestion, Focus::Program},
        {"the tray question standing, another program focused", Standing::TrayQuestion, Focus::OtherProgram},
        {"the statistics question standing and focused", Standing::StatisticsQuestion, Focus::Program},
        {"the statistics question standing, another program focused", Standing::StatisticsQuestion,
         Focus::OtherProgram},
    };

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    ASSERT_TRUE(startOtherProgram());
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock(kPassword));

    int othersTyped = 0;
    for (const LockCase &lockCase : cases) {
        SCOPED_TRACE(lockCase.name);
        QString mainWindow;
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &mainWindow, {gate}));
        ASSERT_TRUE(waitFor([&] {
            return !m_display.visibleWindows(QStringLiteral("^Velmo$")).contains(gate);
        })) << diagnostics();

        QStringList standing;
        if (lockCase.standing != Standing::Nothing) {
            const bool quitQuestion = lockCase.standing == Standing::TrayQuestion ||
                                      lockCase.standing == Standing::StatisticsQuestion;
            if (quitQuestion)
                ASSERT_NO_FATAL_FAILURE(askAtQuit(lockCase.standing == Standing::TrayQuestion));
            // The window that comes is the one new window of the program: neither the main window nor
            // the tray icon that the tray question's tray docked.
            QStringList present{mainWindow};
            if (m_tray)
                present += m_tray->dockedWindows(QStringLiteral("velmo"));
            if (lockCase.standing == Standing::Preferences)
                ASSERT_TRUE(pressKeys(mainWindow, {QStringLiteral("ctrl+comma")}));
            else if (lockCase.standing == Standing::FileChooser)
                ASSERT_TRUE(clickAddFiles(mainWindow));
            else
                ASSERT_TRUE(pressKeys(mainWindow, {QStringLiteral("ctrl+q")}));
            QString window;
            ASSERT_TRUE(waitForProgramWindow(&window, present));
            standing.append(window);
            ASSERT_TRUE(focus(window));
        } else {
            ASSERT_TRUE(focus(mainWindow));
        }
        if (lockCase.focus == Focus::OtherProgram) {
            ASSERT_TRUE(clickOtherProgram());
        }

        const int locks = logCount(kLocked);
        ASSERT_EQ(lockSession().toStdString(), "");
        ASSERT_TRUE(waitForLog(kLocked, locks)) << diagnostics();
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate, QStringList{mainWindow} + standing));
        std::optional<QString> focused;
        if (lockCase.focus == Focus::Program) {
            const bool gateHasTheKeyboard =
                waitFor([&] { return (focused = m_display.focusedWindow()) == gate; });
            EXPECT_TRUE(gateHasTheKeyboard)
                << "the gate " << gate.toStdString()
                << " never had the keyboard: " << focused.value_or(QStringLiteral("?")).toStdString()
                << " has it" << diagnostics();
            // The next cases still run.
            if (!gateHasTheKeyboard) {
                ASSERT_TRUE(focus(gate));
            }
        } else {
            // What the user types next was meant for the program they type in, and goes there.
            const QString meant = QStringLiteral("meant for the other program %1").arg(++othersTyped);
            ASSERT_TRUE(typeWhereTheKeyboardIs(meant));
            EXPECT_TRUE(otherProgramGot(meant + QStringLiteral("<Return>")));
            EXPECT_EQ(m_display.focusedWindow().value_or(QString()).toStdString(), m_other.toStdString())
                << diagnostics();
            // The user comes to the gate.
            ASSERT_TRUE(focus(gate));
        }

        // The user types the password into the gate.
        const int unlocks = logCount(kUnlocked);
        ASSERT_TRUE(typeWhereTheKeyboardIs(kPassword));
        ASSERT_TRUE(waitForLog(kUnlocked, unlocks))
            << "the password typed after the lock did not reach the gate" << diagnostics();
    }
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));
}

// "Lock Velmo when idle" counts while another program is in front: the lock comes while the user types
// there. The keys stay with that program (they went into the gate, and a password typed there unlocked
// Velmo), the gate stands in front without the keyboard, and the user who comes to it unlocks.
TEST_F(VelmoLockFocusTest, TheAutoLockWhileTheUserTypesInAnotherProgramLeavesTheKeysThere)
{
    {
        platform::Settings settings(settingsFile());
        settings.setValue(QStringLiteral("AutoLockMode"), 1); // after 30 s
        settings.sync();
    }
    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    ASSERT_TRUE(startOtherProgram());
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
    QString mainWindow;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &mainWindow, {gate}));
    ASSERT_TRUE(focus(mainWindow));

    // The user goes on in the other program; the countdown runs from there.
    const int locks = logCount(kLocked);
    ASSERT_TRUE(clickOtherProgram());
    ASSERT_TRUE(typeWhereTheKeyboardIs(QStringLiteral("before the lock")));
    ASSERT_TRUE(otherProgramGot(QStringLiteral("before the lock<Return>")));
    // 30 s, on a busy machine: two rounds of the usual limit.
    ASSERT_TRUE(waitForLog(kLocked, locks) || waitForLog(kLocked, locks)) << diagnostics();
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate, {mainWindow}));

    // What the user types next still goes to the other program, however the password would unlock.
    ASSERT_TRUE(typeWhereTheKeyboardIs(kPassword));
    EXPECT_TRUE(
        otherProgramGot(QStringLiteral("before the lock<Return>") + kPassword + QStringLiteral("<Return>")));
    EXPECT_EQ(m_display.focusedWindow().value_or(QString()).toStdString(), m_other.toStdString())
        << diagnostics();
    EXPECT_EQ(logCount(kUnlocked), 1) << "the password meant for the other program unlocked" << diagnostics();

    // The user comes to the gate and unlocks there.
    ASSERT_TRUE(focus(gate));
    ASSERT_TRUE(typeWhereTheKeyboardIs(kPassword));
    EXPECT_TRUE(waitForLog(kUnlocked, 1)) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));
}

// The user chose Delete Group on a note group: the question whether its notes go with it stands. The
// user goes on typing in another program, and another client of the display sends the main window a
// WM_TAKE_FOCUS, as a window manager does when it gives a window the keyboard (Qt then hands the
// keyboard on to its modal window: the keys and the Return typed next answered the question, and the
// group went with its notes). The keys stay with the other program and answer nothing; the user who
// clicks the program's window still gets the keyboard there, in the question, whose Return keeps all.
TEST_F(VelmoLockFocusTest, ASentTakeFocusGivesAStandingQuestionNoKeysMeantForAnotherProgram)
{
    const QString groupTitle = QStringLiteral("Travel plans");
    const QString noteTitle = QStringLiteral("Tickets");
    const QString passphrase = engine::HeldPassword::notesPassphraseFor(kPassword);
    {
        VQNotesVault notes(primaryVaultPath());
        ASSERT_TRUE(notes.loadWithPassword(passphrase));
        const VQNoteCategory::Ptr group = notes.addCategoryWithTitle(groupTitle);
        ASSERT_TRUE(group);
        ASSERT_TRUE(notes.addNoteWithTitle(noteTitle, group));
        // The main window comes with the group selected in its source list, which has the keyboard.
        const QByteArray rowName = QCryptographicHash::hash(
            (QStringLiteral("notes\ngroup:") + group->objectID().toString()).toUtf8(),
            QCryptographicHash::Sha256);
        platform::Settings settings(settingsFile());
        settings.setValue(QStringLiteral("SelectedRowName"), QString::fromLatin1(rowName.toHex()));
        settings.sync();
        notes.unload();
    }

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    ASSERT_TRUE(startOtherProgram());
    QString mainWindow;
    ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow(kPassword, &mainWindow));
    ASSERT_TRUE(pressKeys(mainWindow, {QStringLiteral("Delete")}));
    QString question;
    ASSERT_TRUE(waitForProgramWindow(&question, {mainWindow}));

    // The user types in the other program; meanwhile another client sends the main window a
    // WM_TAKE_FOCUS stamped with the server's time now, as a window manager would.
    ASSERT_TRUE(clickOtherProgram());
    SyntheticEventSender sender;
    ASSERT_EQ(sender.connectTo(m_display.display()).toStdString(), "");
    const uint32_t now = sender.serverTime();
    ASSERT_NE(now, 0u) << "the server told no time";
    sender.sendClientMessage(mainWindow.toUInt(), "WM_PROTOCOLS",
                             {sender.atom("WM_TAKE_FOCUS"), now, 0, 0, 0}, 1);
    ASSERT_TRUE(sender.pingAndWaitForAnswer(mainWindow.toUInt()))
        << "the program never answered a ping sent after the message" << diagnostics();
    const QString meant = QStringLiteral("meant for the other program");
    ASSERT_TRUE(typeWhereTheKeyboardIs(meant));
    EXPECT_TRUE(otherProgramGot(meant + QStringLiteral("<Return>")));
    EXPECT_EQ(m_display.focusedWindow().value_or(QString()).toStdString(), m_other.toStdString())
        << diagnostics();
    EXPECT_TRUE(m_display.visibleWindowsOfClass(QStringLiteral("^velmo$")).contains(question))
        << "the keys meant for the other program answered the question" << diagnostics();

    // The user clicks the main window: the window manager gives the program the keyboard, and the
    // question takes it. Return there gives its safe answer: the group and its note stay.
    QString error;
    ASSERT_TRUE(m_display.click(mainWindow, QPoint(20, 20), &error)) << error.toStdString();
    std::optional<QString> focused;
    EXPECT_TRUE(waitFor([&] { return (focused = m_display.focusedWindow()) == question; }))
        << "the question never took the keyboard: " << focused.value_or(QStringLiteral("?")).toStdString()
        << " has it" << diagnostics();
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}, &error))
        << error.toStdString();
    EXPECT_TRUE(waitFor([&] {
        return !m_display.visibleWindowsOfClass(QStringLiteral("^velmo$")).contains(question);
    })) << "Return did not answer the question"
        << diagnostics();
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));

    VQNotesVault notes(primaryVaultPath());
    ASSERT_TRUE(notes.loadWithPassword(passphrase));
    QStringList groups;
    for (const VQNoteCategory::Ptr &group : notes.categories())
        groups.append(group->title());
    QStringList notesLeft;
    for (const std::shared_ptr<VQNote> &note : notes.items())
        notesLeft.append(note->title());
    EXPECT_EQ(groups, QStringList{groupTitle});
    EXPECT_EQ(notesLeft, QStringList{noteTitle});
    notes.unload();
}
