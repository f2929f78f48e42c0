// The hot keys on a real X server: each test starts an Xvfb of its own and runs its scenario in a
// child process of this executable whose Qt platform is xcb on that display; keys are pressed there
// with xdotool (XTEST), as a keyboard would.

#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "platform/Settings.h"
#include "platform/hotkeys/HotKeyGrabber.h"
#include "shell/hotkeys/VQGlobalShortcutController.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr int kWaitMs = 30000;

// --- the parent: a display of its own, the scenario in a child ---

void runOnOwnDisplay(const char *scenario)
{
    apptest::VirtualDisplay display;
    const QString why = display.start(QSize(640, 480));
    if (!why.isEmpty())
        GTEST_SKIP() << "no X display for the hot keys: " << why.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The address sanitizer's strict string checks misreport libxkbcommon-x11, which Qt's xcb platform loads.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":suppressions=") +
                               QStringLiteral(VELMO_TEST_DATA_DIR) + QStringLiteral("/../app/xcb-asan.supp"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=HotKeysOnX11Scenario.DISABLED_") + QLatin1String(scenario),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the scenario did not finish: " << child.readAll().toStdString();
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << output.toStdString();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << output.toStdString();
}

TEST(HotKeysOnX11, AHotKeyActsOnceOnReleaseAlsoWhileHeld)
{
    runOnOwnDisplay("ActsOnceOnReleaseAlsoWhileHeld");
}

TEST(HotKeysOnX11, ChangingLockGrabsHideAllAgainAndLetsTheOldCombinationGo)
{
    runOnOwnDisplay("ChangingLockRegrabsBoth");
}

TEST(HotKeysOnX11, CapsLockAndNumLockDoNotHideAHotKey)
{
    runOnOwnDisplay("LocksDoNotHideHotKeys");
}

// --- the child: the controller over the session's grabber on the display ---

// Counts the presses of one key that reach the application (auto-repeat's included).
class KeyPressCounter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (eventType == "xcb_generic_event_t" && (event->response_type & ~0x80) == XCB_KEY_PRESS &&
            static_cast<const xcb_key_press_event_t *>(message)->detail == keycode)
            ++presses;
        return false;
    }

    xcb_keycode_t keycode = 0;
    int presses = 0;
};

class HotKeysOnX11Scenario : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11)
            GTEST_SKIP() << "runs only as the child of a HotKeysOnX11 test, on its X display";
        VQGlobalShortcutController::Services services;
        services.settings = &settings;
        services.hideAll = [this] { ++hideAlls; };
        services.lock = [this] { ++locks; };
        controller = std::make_unique<VQGlobalShortcutController>(std::move(services));
        ASSERT_TRUE(controller->grabber()->isAvailable());
        controller->registerGlobalHotKeys();
    }

    // Runs xdotool on the display of this process.
    static void xdotool(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << arguments.join(QLatin1Char(' ')).toStdString();
        ASSERT_EQ(process.exitCode(), 0)
            << arguments.join(QLatin1Char(' ')).toStdString() << ": " << process.readAll().toStdString();
    }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) const
    {
        const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
            xcb_key_symbols_alloc(x11->connection()), &xcb_key_symbols_free);
        const std::unique_ptr<xcb_keycode_t, decltype(&std::free)> keycodes(
            xcb_key_symbols_get_keycode(symbols.get(), keysym), &std::free);
        return keycodes ? *keycodes : 0;
    }

    testsupport::TempDir dir;
    platform::Settings settings{dir.file(QStringLiteral("settings.ini"))};
    QNativeInterface::QX11Application *x11 = nullptr;
    std::unique_ptr<VQGlobalShortcutController> controller;
    int hideAlls = 0;
    int locks = 0;
};

TEST_F(HotKeysOnX11Scenario, DISABLED_ActsOnceOnReleaseAlsoWhileHeld)
{
    KeyPressCounter counter;
    counter.keycode = keycodeOf('h');
    ASSERT_NE(counter.keycode, 0);
    QCoreApplication::instance()->installNativeEventFilter(&counter);

    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+h")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hideAlls == 1; }, kWaitMs));
    EXPECT_EQ(locks, 0);

    // Held: the server repeats the key (presses, or release and press pairs) until it is let go.
    const int pressesBefore = counter.presses;
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+super+h")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.presses >= pressesBefore + 5; }, kWaitMs))
        << "the server did not repeat the held key: " << counter.presses - pressesBefore << " press(es)";
    QCoreApplication::processEvents();
    EXPECT_EQ(hideAlls, 1) << "acted while the key was held";
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+super+h")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hideAlls >= 2; }, kWaitMs));

    // Whatever else the held key set off has come before the next hot key's action.
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+l")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return locks == 1; }, kWaitMs));
    EXPECT_EQ(hideAlls, 2);
    QCoreApplication::instance()->removeNativeEventFilter(&counter);
}

TEST_F(HotKeysOnX11Scenario, DISABLED_ChangingLockRegrabsBoth)
{
    ASSERT_TRUE(
        controller->updateLockCombo(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K)));

    // The old Lock combination first, then the new one, then Hide All: in that order they reach the
    // application, so a Lock count of 1 once Hide All has acted means the old one did nothing.
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+l")}));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return locks >= 1; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+h")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hideAlls == 1; }, kWaitMs));
    EXPECT_EQ(locks, 1);
}

TEST_F(HotKeysOnX11Scenario, DISABLED_LocksDoNotHideHotKeys)
{
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+h")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hideAlls == 1; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("Caps_Lock")}));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+l")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return locks == 1; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+h")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hideAlls == 2; }, kWaitMs));
}

} // namespace
