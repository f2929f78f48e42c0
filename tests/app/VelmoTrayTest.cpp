// The tray assistant of the real program under trays of the test's own: a StatusNotifierWatcher on the
// private session bus (the program registers its item, also with a watcher that comes after its start
// or restarts; the item's Activate opens the panel inside the screen, and the Quit of the item's action
// menu ends the program, shown by the program or by a host that reads the item's dbusmenu) and an XEmbed tray
// on the display (a double click on the icon opens the panel once; a click while an alert runs brings the
// alert forward, and one after the alert is answered opens the panel; another client's flood of tray
// announcements, or its bursts of made-up X events, neither hold a lock off nor grow the program or its log;
// what another client sends the icon, XEmbed's focus or keys, leaves the gate to the user's typing). A drag
// whose source never hands its files over is answered at once and not dropped, over the panel and the main
// window, and a lock trigger during it locks at once.

#include "StatusNotifierWatcher.h"
#include "SyntheticEventSender.h"
#include "UnansweringDragSource.h"
#include "VelmoProcessTest.h"
#include "XEmbedTrayHost.h"
#include "platform/Settings.h"
#include "platform/desktop/XcbDragData.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <tuple>
#include <unistd.h>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("velmo-tray-5120");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

class VelmoTrayTest : public VelmoProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
        platform::Settings settings(settingsFile());
        VQPreferences(settings).setStatusBarIconEnabled(true);
        // The analytics question of a first quit is decided already.
        settings.setValue(kQXAnalyticsEnabledKey, false);
        settings.sync();
        bus = m_session.connection();
        ASSERT_TRUE(bus.isConnected());
    }

    // The desktop's tray comes up on the session bus (a fresh watcher, which knows no item yet).
    void startWatcher()
    {
        watcher = std::make_unique<apptest::StatusNotifierWatcher>();
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher.get(),
                                       QDBusConnection::ExportAllSlots |
                                           QDBusConnection::ExportAllProperties |
                                           QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(bus.registerService(kWatcherService)) << bus.lastError().message().toStdString();
    }
    void stopWatcher()
    {
        bus.unregisterService(kWatcherService);
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        watcher.reset();
    }
    bool itemRegistered() const { return watcher && !watcher->items.isEmpty(); }

    // The program started beside a fresh watcher, its item registered, and unlocked at the gate.
    void startUnlocked(QProcess **velmo, QString *gate, QString *mainWindow)
    {
        ASSERT_NO_FATAL_FAILURE(startWatcher());
        *velmo = startVelmo({});
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), gate)) << diagnostics();
        ASSERT_TRUE(waitFor([&] { return itemRegistered(); })) << diagnostics();
        ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), mainWindow, {*gate})) << diagnostics();
    }

    // The program started with `tray` as the display's XEmbed tray, unlocked, its icon docked there.
    void startUnlockedInXEmbedTray(apptest::XEmbedTrayHost &tray, QProcess **velmo)
    {
        const QString started = tray.start(m_display.display());
        ASSERT_TRUE(started.isEmpty()) << started.toStdString();
        *velmo = startVelmo({});
        QString gate;
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
        ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
        // The gate goes after the unlock: until then it may be the one window of that name.
        ASSERT_TRUE(waitFor([&] {
            return !m_display.visibleWindows(QStringLiteral("^Velmo$")).contains(gate);
        })) << "the gate stayed after the unlock"
            << diagnostics();
        ASSERT_TRUE(waitFor([&] {
            tray.processEvents();
            return !tray.dockedIcons().isEmpty();
        })) << "the program's icon never docked"
            << diagnostics();
    }

    // Calls `method` (x, y) on the program's item. A restarted tray may have heard of a registration whose
    // connection has gone since (the program shows its icon anew when a tray comes), and the newest may
    // not be on the bus yet: the call goes to the newest registration that answers, waiting for one.
    void callItem(const QString &method, int x, int y)
    {
        QString lastError;
        const bool answered = waitFor([&] {
            const QStringList items = watcher->items;
            for (qsizetype i = items.size() - 1; i >= 0; --i) {
                if (!bus.interface()->isServiceRegistered(items.at(i)))
                    continue;
                QDBusMessage call =
                    QDBusMessage::createMethodCall(items.at(i), kItemPath, kItemInterface, method);
                call << x << y;
                const QDBusMessage reply = bus.call(call, QDBus::Block, kLimitMs);
                if (reply.type() != QDBusMessage::ErrorMessage)
                    return true;
                lastError = reply.errorMessage();
            }
            return false;
        });
        ASSERT_TRUE(answered) << "no registration of the program's item answered " << method.toStdString()
                              << ": " << lastError.toStdString() << diagnostics();
    }

    // The window's place on the screen (there is no window manager: no frame around it).
    std::optional<QRect> geometryOf(const QString &window) const
    {
        const std::optional<QString> shell =
            m_display.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        if (!shell)
            return std::nullopt;
        QHash<QString, int> values;
        for (const QString &line : shell->split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                     values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    }

    QDBusConnection bus{QString()};
    std::unique_ptr<apptest::StatusNotifierWatcher> watcher;
};

const QString kNoTrayYet =
    QStringLiteral("App Info: the desktop has no tray yet; the tray icon waits for one");
const QString kPanelOpened = QStringLiteral("App Info: tray panel opened");
const QString kPanelClosed = QStringLiteral("App Info: tray panel closed");
const QString kDoubleClick = QStringLiteral("Tray: the icon reported a double click");
const QString kTrayHostCame = QStringLiteral("App Info: a tray host came up");
const QString kClick = QStringLiteral("Tray: the icon reported a click");
const QString kAlertForward = QStringLiteral("App Info: an alert is up; it comes forward");
const QString kTrayOnly = QStringLiteral("App Info: quit turned into the tray-only mode");

// How long the lock may come behind a burst of made-up events, against the control: the lock's delay
// with nothing sent, taken just before the burst in the same run. The control is what a lock costs the
// machine as busy as it is then (the key's way through the server, the program's turn, its log written
// and read); a busy machine stretches the lock with and without a burst alike. On an idle machine the
// control is about 0.1 s; a program that handled each event came 7 to 68 s behind, one that reads the
// events and drops them 0.07 to 0.15 s. Under the sanitizers (a Debug build) only reading the events of
// the largest burst takes about 5 s. The floor covers the polls of the log and a control taken in a
// quiet moment of the machine.
constexpr qint64 kLockBehindABurstTimesControl = 10;
constexpr qint64 kLockControlFloorMs = 300;
qint64 lockBehindABurstMs(qint64 controlMs)
{
    const qint64 bound = kLockBehindABurstTimesControl * std::max(controlMs, kLockControlFloorMs);
    return qEnvironmentVariableIsSet("ASAN_OPTIONS") ? 4 * bound : bound;
}

// How many times the main thread of process `pid` has waited so far (for an answer of the X server,
// for the next events), -1 when it cannot be read.
qint64 mainThreadWaits(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLongLong();
    }
    return -1;
}

TEST_F(VelmoTrayTest, TheProgramsItemOpensThePanelInsideTheScreenAndItsMenuQuits)
{
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    QProcess *velmo = startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate)) << diagnostics();
    ASSERT_TRUE(waitFor([&] { return itemRegistered(); }))
        << "the program registered no StatusNotifierItem with the watcher" << diagnostics();

    // The host does not tell where the icon is: the panel opens at the pointer, here in the screen's
    // bottom right corner, and must still lie inside the screen.
    const QSize screen = m_display.screenSize();
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("mousemove"), QString::number(screen.width() - 2),
                                   QString::number(screen.height() - 2)}));
    callItem(QStringLiteral("Activate"), screen.width() - 2, screen.height() - 2);
    QString panel;
    ASSERT_TRUE(waitForProgramWindow(&panel, {gate})) << diagnostics();
    std::optional<QRect> frame;
    ASSERT_TRUE(waitFor([&] {
        frame = geometryOf(panel);
        return frame && frame->height() > 0;
    })) << diagnostics();
    EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(*frame))
        << "panel at " << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();

    // The action menu's last item is Quit: the program ends, without the tray-only mode.
    const int ends = logCount(kEndLine);
    callItem(QStringLiteral("ContextMenu"), screen.width() - 2, screen.height() - 2);
    QString menu;
    ASSERT_TRUE(waitForProgramWindow(&menu, {gate, panel})) << diagnostics();
    // Its last item, clicked: a click reaches the menu whether or not its grabs are in place yet, where
    // keys sent before the menu holds the keyboard go elsewhere.
    std::optional<QRect> menuFrame;
    ASSERT_TRUE(waitFor([&] {
        menuFrame = geometryOf(menu);
        return menuFrame && menuFrame->height() > 20;
    })) << diagnostics();
    QString error;
    ASSERT_TRUE(m_display.click(menu, QPoint(menuFrame->width() / 2, menuFrame->height() - 10), &error))
        << error.toStdString();
    expectCleanEnd(velmo, ends);
}

// One entry of a dbusmenu layout: its id, label and whether it may be clicked.
struct MenuEntry
{
    int id = 0;
    QString label;
    bool enabled = true;
};

// The entries under the root of a GetLayout answer's (ia{sv}av) layout, separators left out.
QList<MenuEntry> menuEntries(const QDBusArgument &layout)
{
    QList<MenuEntry> entries;
    int rootId = 0;
    QVariantMap rootProperties;
    layout.beginStructure();
    layout >> rootId >> rootProperties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        MenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        item.endStructure();
        if (properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
            continue;
        entry.label = properties.value(QStringLiteral("label")).toString();
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        entries.append(entry);
    }
    layout.endArray();
    layout.endStructure();
    return entries;
}

// A host that draws the item's menu itself: it reads the item's Menu, asks the menu's layout (after
// AboutToShow, as a host does before it shows the menu) and gets the action menu's entries, the lock's
// own disabled while locked; a click on Quit, reported with Event, ends the program.
TEST_F(VelmoTrayTest, AHostThatDrawsTheItemsMenuGetsTheActionMenuAndItsClicksReachTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    QProcess *velmo = startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate)) << diagnostics();
    ASSERT_TRUE(waitFor([&] { return itemRegistered(); }))
        << "the program registered no StatusNotifierItem with the watcher" << diagnostics();
    const QString item = watcher->items.last();

    QDBusMessage get = QDBusMessage::createMethodCall(
        item, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << QStringLiteral("Menu");
    const QDBusMessage menuReply = bus.call(get, QDBus::Block, kLimitMs);
    ASSERT_EQ(menuReply.type(), QDBusMessage::ReplyMessage) << menuReply.errorMessage().toStdString();
    const QString menuPath =
        menuReply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    ASSERT_FALSE(menuPath.isEmpty());
    EXPECT_NE(menuPath, QStringLiteral("/NO_DBUSMENU")) << "the item names no menu";

    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    QDBusMessage aboutToShow =
        QDBusMessage::createMethodCall(item, menuPath, menuInterface, QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    const QDBusMessage shown = bus.call(aboutToShow, QDBus::Block, kLimitMs);
    ASSERT_EQ(shown.type(), QDBusMessage::ReplyMessage) << shown.errorMessage().toStdString();

    QDBusMessage getLayout =
        QDBusMessage::createMethodCall(item, menuPath, menuInterface, QStringLiteral("GetLayout"));
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage layoutReply = bus.call(getLayout, QDBus::Block, kLimitMs);
    ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << layoutReply.errorMessage().toStdString();
    ASSERT_EQ(layoutReply.arguments().size(), 2);
    const QList<MenuEntry> entries = menuEntries(layoutReply.arguments().at(1).value<QDBusArgument>());
    QStringList labels;
    for (const MenuEntry &entry : entries)
        labels.append(entry.label);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Show Velmo"), QStringLiteral("Secure Notes"),
                                   QStringLiteral("Hide All"), QStringLiteral("Unhide All"),
                                   QStringLiteral("Lock Velmo"), QStringLiteral("Hide All Files and Lock"),
                                   QStringLiteral("Preferences…"), QStringLiteral("Quit Velmo")}));
    const auto entry = [&](const QString &label) {
        const auto found = std::find_if(entries.cbegin(), entries.cend(),
                                        [&](const MenuEntry &e) { return e.label == label; });
        return found == entries.cend() ? MenuEntry{} : *found;
    };
    EXPECT_FALSE(entry(QStringLiteral("Lock Velmo")).enabled) << "locked already";
    EXPECT_TRUE(entry(QStringLiteral("Quit Velmo")).enabled);
    ASSERT_NE(entry(QStringLiteral("Quit Velmo")).id, 0);

    const int ends = logCount(kEndLine);
    QDBusMessage click =
        QDBusMessage::createMethodCall(item, menuPath, menuInterface, QStringLiteral("Event"));
    click << entry(QStringLiteral("Quit Velmo")).id << QStringLiteral("clicked")
          << QVariant::fromValue(QDBusVariant(0)) << 0u;
    const QDBusMessage clicked = bus.call(click, QDBus::Block, kLimitMs);
    ASSERT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << clicked.errorMessage().toStdString();
    expectCleanEnd(velmo, ends);
}

TEST_F(VelmoTrayTest, TheProgramsItemRegistersWithATrayThatComesAfterItsStartAndAgainAfterARestart)
{
    QProcess *velmo = startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate)) << diagnostics();
    // The program asked for its icon while the desktop had no tray.
    ASSERT_TRUE(waitForLog(kNoTrayYet, 0)) << diagnostics();

    ASSERT_NO_FATAL_FAILURE(startWatcher());
    ASSERT_TRUE(waitFor([&] { return itemRegistered(); }))
        << "the program registered no StatusNotifierItem with a watcher that came late" << diagnostics();

    // The tray restarts: a new watcher, which knows no item, hears of the program's.
    stopWatcher();
    ASSERT_NO_FATAL_FAILURE(startWatcher());
    ASSERT_TRUE(waitFor([&] { return itemRegistered(); }))
        << "the program's item did not register again after the tray restarted" << diagnostics();

    // The item answers: its Activate opens the panel.
    const int opened = logCount(kPanelOpened);
    callItem(QStringLiteral("Activate"), 10, 10);
    ASSERT_TRUE(waitForLog(kPanelOpened, opened)) << diagnostics();
    endWith(velmo, SIGTERM);
}

TEST_F(VelmoTrayTest, ADoubleClickOnTheXEmbedIconOpensThePanelOnce)
{
    QProcess *velmo = startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate)) << diagnostics();
    ASSERT_TRUE(waitForLog(kNoTrayYet, 0)) << diagnostics();

    // An X tray comes up after the program: the icon docks into it.
    apptest::XEmbedTrayHost tray;
    const QString started = tray.start(m_display.display());
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ASSERT_TRUE(waitFor([&] {
        tray.processEvents();
        return !tray.dockedIcons().isEmpty();
    })) << "the program's icon never asked the XEmbed tray to dock it"
        << diagnostics();
    // Qt may make the icon's window anew while it docks (once for the tray it found, once more when the
    // program shows its icon to the tray that came): the icon is the latest window docked that is still
    // there, read again right before the clicks, which go to the next one should it go meanwhile.
    const int opened = logCount(kPanelOpened);
    const int closed = logCount(kPanelClosed);
    QString icon;
    QString error;
    ASSERT_TRUE(waitFor([&] {
        tray.processEvents();
        icon = tray.dockedIcons().constLast();
        if (!m_display.windowSize(icon).has_value())
            return false;
        // Both clicks land on the icon, the second within the double-click time (X's own times count).
        return m_display
            .xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("12"),
                      QStringLiteral("12"), QStringLiteral("click"), QStringLiteral("--repeat"),
                      QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("60"),
                      QStringLiteral("1")},
                     &error)
            .has_value();
    })) << error.toStdString()
        << diagnostics();
    // The double click is reported after the first click, which opened the panel; nothing closed it.
    ASSERT_TRUE(waitForLog(kDoubleClick, 0)) << diagnostics();
    EXPECT_EQ(logCount(kPanelOpened), opened + 1) << diagnostics();
    EXPECT_EQ(logCount(kPanelClosed), closed) << diagnostics();
    QString panel;
    EXPECT_TRUE(waitForProgramWindow(&panel, {gate, icon})) << diagnostics();
    endWith(velmo, SIGTERM);
}

// An alert runs (the question of a first quit) and another window covers it: a click on the XEmbed icon
// reaches the program, as the StatusNotifierItem's Activate does, and brings the alert forward.
TEST_F(VelmoTrayTest, AClickOnTheXEmbedIconWhileAnAlertRunsBringsTheAlertForward)
{
    apptest::XEmbedTrayHost tray;
    const QString started = tray.start(m_display.display());
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    QProcess *velmo = startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate)) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
    QString mainWindow;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &mainWindow, {gate})) << diagnostics();
    ASSERT_TRUE(waitFor([&] {
        tray.processEvents();
        return !tray.dockedIcons().isEmpty() &&
               !m_display.visibleWindows(QStringLiteral("^Velmo$")).contains(gate);
    })) << "the program's icon never docked"
        << diagnostics();
    // A left click at `point` of the icon: the latest window docked that is still there.
    QString error;
    const auto clickIcon = [&](const QPoint &point) {
        return waitFor([&] {
            tray.processEvents();
            const QString icon = tray.dockedIcons().constLast();
            return m_display.windowSize(icon).has_value() &&
                   m_display
                       .xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon,
                                 QString::number(point.x()), QString::number(point.y()),
                                 QStringLiteral("click"), QStringLiteral("1")},
                                &error)
                       .has_value();
        });
    };

    ASSERT_TRUE(pressKeys(mainWindow, {QStringLiteral("ctrl+q")}));
    QString alert;
    ASSERT_TRUE(waitForProgramWindow(&alert, QStringList{mainWindow} + tray.dockedIcons())) << diagnostics();
    // The main window covers the alert and has the focus.
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("windowraise"), mainWindow}, &error))
        << error.toStdString();
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("windowfocus"), mainWindow}, &error))
        << error.toStdString();

    const int clicks = logCount(kClick);
    const int forward = logCount(kAlertForward);
    ASSERT_TRUE(clickIcon(QPoint(6, 6))) << error.toStdString() << diagnostics();
    EXPECT_TRUE(waitForLog(kClick, clicks))
        << "the click on the icon never reached the program" << diagnostics();
    EXPECT_TRUE(waitForLog(kAlertForward, forward)) << diagnostics();
    EXPECT_TRUE(waitFor([&] { return m_display.focusedWindow() == alert; }))
        << "the alert did not take the focus" << diagnostics();

    // Kept running in the tray: once the alert is answered, a click opens the panel as before. It lands
    // away from the first: two presses on one spot within the double-click time are a double click,
    // whose second half the icon leaves alone (the first half was a click of its own already).
    ASSERT_TRUE(pressKeys(alert, {QStringLiteral("Return")}));
    ASSERT_TRUE(waitForLog(kTrayOnly, 0)) << diagnostics();
    const int opened = logCount(kPanelOpened);
    ASSERT_TRUE(clickIcon(QPoint(18, 18))) << error.toStdString() << diagnostics();
    EXPECT_TRUE(waitForLog(kPanelOpened, opened)) << diagnostics();
    endWith(velmo, SIGTERM);
}

// Another client of the display sends the tray icon's window what only the tray that docked it may: one
// XEMBED_FOCUS_IN had Qt take the icon for its focus window and hand it every key the user typed, so
// the gate stood deaf; keys sent to the icon reached the gate's field, so a password sent that way
// unlocked. With the gate standing, the user's own typing still unlocks, and no sent key gets into the
// field (three sent ones before the password would make it wrong).
TEST_F(VelmoTrayTest, WhatAnotherClientSendsTheXEmbedIconLeavesTheGateToTheUsersTyping)
{
    enum class Sent { FocusIn, Keys };
    const struct
    {
        const char *what;
        Sent sent;
    } cases[] = {
        {"one XEMBED_FOCUS_IN to the icon", Sent::FocusIn},
        {"keys sent to the icon", Sent::Keys},
    };
    constexpr uint32_t kXEmbedFocusIn = 4;
    constexpr uint32_t kXEmbedFocusFirst = 1;
    constexpr uint8_t kKeyA = 38; // on the server's own keymap

    apptest::XEmbedTrayHost tray;
    QProcess *velmo = nullptr;
    ASSERT_NO_FATAL_FAILURE(startUnlockedInXEmbedTray(tray, &velmo));
    apptest::SyntheticEventSender sender;
    ASSERT_EQ(sender.connectTo(m_display.display()).toStdString(), "");
    QString gate;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString mainWindow;
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &mainWindow, {gate})) << diagnostics();
        ASSERT_TRUE(focus(mainWindow));
        ASSERT_NO_FATAL_FAILURE(lockWithHotKey());
        ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate, {mainWindow})) << diagnostics();
        ASSERT_TRUE(waitFor([&] { return m_display.focusedWindow() == gate; }))
            << "the gate never had the keyboard" << diagnostics();

        // The icon is the latest window docked that still stands.
        tray.processEvents();
        const uint32_t icon = tray.dockedIcons().constLast().toUInt();
        if (c.sent == Sent::FocusIn)
            sender.sendClientMessage(icon, "_XEMBED", {0, kXEmbedFocusIn, kXEmbedFocusFirst, 0, 0}, 1);
        else
            sender.sendKeyPresses(icon, kKeyA, 3);
        sender.sync();

        // The user types the password where the keyboard is, after what was sent.
        const int unlocks = logCount(kUnlocked);
        QString error;
        ASSERT_TRUE(m_display.xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), kPassword}, &error))
            << error.toStdString();
        ASSERT_TRUE(m_display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}, &error))
            << error.toStdString();
        ASSERT_TRUE(waitForLog(kUnlocked, unlocks))
            << "the password the user typed at the gate did not unlock" << diagnostics();
    }
    endWith(velmo, SIGTERM);
}

// A user locks with Ctrl+L, opens the panel and mistypes the password: the right one typed next, as a
// user types it, replaces the mistake and unlocks.
TEST_F(VelmoTrayTest, AfterATypoInThePanelTheRightPasswordTypedNextUnlocks)
{
    QProcess *velmo = nullptr;
    QString gate;
    QString mainWindow;
    ASSERT_NO_FATAL_FAILURE(startUnlocked(&velmo, &gate, &mainWindow));

    const int locks = logCount(kLocked);
    ASSERT_TRUE(pressKeys(mainWindow, {QStringLiteral("ctrl+l")}));
    ASSERT_TRUE(waitForLog(kLocked, locks)) << diagnostics();
    QString lockedGate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &lockedGate, {mainWindow})) << diagnostics();

    const int opened = logCount(kPanelOpened);
    callItem(QStringLiteral("Activate"), 600, 10);
    ASSERT_TRUE(waitForLog(kPanelOpened, opened)) << diagnostics();
    QString panel;
    ASSERT_TRUE(waitForProgramWindow(&panel, {lockedGate})) << diagnostics();
    ASSERT_TRUE(waitFor([&] { return m_display.focusedWindow() == panel; })) << diagnostics();

    const int unlocks = logCount(kUnlocked);
    ASSERT_TRUE(typeInto(panel, kPassword + QStringLiteral("x")));
    ASSERT_TRUE(pressKeys(panel, {QStringLiteral("Return")}));
    ASSERT_TRUE(typeInto(panel, kPassword));
    ASSERT_TRUE(pressKeys(panel, {QStringLiteral("Return")}));
    EXPECT_TRUE(waitForLog(kUnlocked, unlocks))
        << "the right password typed after a typo did not unlock" << diagnostics();
    EXPECT_EQ(logCount(kUnlocked), unlocks + 1) << diagnostics();
    endWith(velmo, SIGTERM);
}

TEST_F(VelmoTrayTest, FilesDraggedFromAnotherProgramAreDroppedOnThePanelThatTheirPressLeftOpen)
{
    const QString file = home() + QStringLiteral("/Desktop/dropped.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "carried over\n"));
    QProcess *velmo = nullptr;
    QString gate;
    QString mainWindow;
    ASSERT_NO_FATAL_FAILURE(startUnlocked(&velmo, &gate, &mainWindow));
    ASSERT_TRUE(waitFor([&] { return !m_display.visibleWindows(QStringLiteral("^Velmo$")).contains(gate); }))
        << diagnostics();

    // The file manager: another X client, its window on the left of the screen.
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *source = m_processes.back().get();
    QProcessEnvironment environment = velmoEnvironment();
    source->setProcessEnvironment(environment);
    source->setProcessChannelMode(QProcess::MergedChannels);
    source->start(QStringLiteral(VELMO_DRAG_SOURCE), {file});
    QString sourceWindow;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo Drag Source$"), &sourceWindow)) << diagnostics();
    QByteArray said;
    const auto sourceSays = [&](const QByteArray &line) {
        return waitFor([&] {
            said += source->readAll();
            return said.contains(line);
        });
    };

    // The panel opens at the pointer, right of the file manager, and takes the focus.
    ASSERT_TRUE(
        m_display.xdotool({QStringLiteral("mousemove"), QStringLiteral("800"), QStringLiteral("200")}));
    const int opened = logCount(kPanelOpened);
    callItem(QStringLiteral("Activate"), 800, 200);
    ASSERT_TRUE(waitForLog(kPanelOpened, opened)) << diagnostics();
    QString panel;
    ASSERT_TRUE(waitForProgramWindow(&panel, {mainWindow})) << diagnostics();
    std::optional<QRect> frame;
    ASSERT_TRUE(waitFor([&] {
        frame = geometryOf(panel);
        return frame && frame->height() > 100 && m_display.focusedWindow() == panel;
    })) << diagnostics();
    const int closed = logCount(kPanelClosed);

    // A press on the file starts the drag, and the file manager takes the focus, as a window manager
    // gives it at that press: the panel stays, since a drop may be on its way.
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), sourceWindow,
                                   QStringLiteral("100"), QStringLiteral("100"), QStringLiteral("mousedown"),
                                   QStringLiteral("1")}));
    ASSERT_TRUE(sourceSays("started")) << said.toStdString() << diagnostics();
    ASSERT_TRUE(focus(sourceWindow));
    // Moves to `at` and on, a pixel at a time, until the window there takes the files: it does once the
    // file manager has handed them over (asked without waiting, answered at the next move).
    const auto takenAt = [&](QPoint at) {
        said.clear();
        int moves = 0;
        return waitFor([&] {
            said += source->readAll();
            if (said.contains("action copy"))
                return true;
            const QPoint step = at + QPoint(++moves % 2, 0);
            m_display.xdotool(
                {QStringLiteral("mousemove"), QString::number(step.x()), QString::number(step.y())});
            return false;
        });
    };

    // Over the main window's items, where nothing else lies, the files are taken too.
    const std::optional<QRect> mainFrame = geometryOf(mainWindow);
    const std::optional<QRect> sourceFrame = geometryOf(sourceWindow);
    ASSERT_TRUE(mainFrame && sourceFrame) << diagnostics();
    std::optional<QPoint> overItems;
    for (const QPoint &at :
         {mainFrame->topLeft() + QPoint(mainFrame->width() * 3 / 4, mainFrame->height() * 3 / 4),
          mainFrame->topLeft() + QPoint(mainFrame->width() * 3 / 4, mainFrame->height() / 4),
          mainFrame->topLeft() + QPoint(mainFrame->width() / 2, mainFrame->height() * 3 / 4)}) {
        if (!overItems && !frame->adjusted(-4, -4, 4, 4).contains(at) && !sourceFrame->contains(at))
            overItems = at;
    }
    ASSERT_TRUE(overItems) << "no place of the main window is free of the other windows" << diagnostics();
    EXPECT_TRUE(takenAt(*overItems)) << "the main window never took the drag: " << said.toStdString()
                                     << diagnostics();

    // Over the panel, the panel takes the files; the release drops them there and they are hidden.
    const QPoint middle = frame->center();
    for (const QPoint &step : {QPoint(middle.x() - 200, middle.y()), middle})
        ASSERT_TRUE(m_display.xdotool(
            {QStringLiteral("mousemove"), QString::number(step.x()), QString::number(step.y())}));
    ASSERT_TRUE(takenAt(middle + QPoint(2, 2)))
        << "the panel never took the drag: " << said.toStdString() << diagnostics();
    // It shows that it takes them: its edge turns to the accent colour.
    QImage shot;
    EXPECT_TRUE(waitFor([&] {
        shot = m_display.grab(panel, QRect(QPoint(0, 0), frame->size()));
        const QColor edge = shot.isNull() ? QColor() : shot.pixelColor(frame->width() / 2, 1);
        return edge.isValid() && edge.blue() > edge.red() + 60;
    })) << "no highlight while the files are over the panel"
        << diagnostics();
    if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
        shot.save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") + QStringLiteral("/tray-drop-highlight.png"));
    EXPECT_EQ(logCount(kPanelClosed), closed) << "the panel closed before the drop" << diagnostics();
    const int hides = logCount(kHideDone);
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(sourceSays("finished copy")) << said.toStdString() << diagnostics();
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(file) && logCount(kHideDone) > hides; }))
        << "the dropped file was not hidden" << diagnostics();
    // The application's window comes forward with the files: the panel gives way.
    EXPECT_TRUE(waitForLog(kPanelClosed, closed)) << diagnostics();
    endWith(velmo, SIGTERM);
}

// A program whose drag never hands its files over, hung or made so. Qt waits up to 5 s on the main
// thread for each request of a drag's files; the program answers such a drag at once (it does not take
// it), refuses its drop and keeps the file where it is, and a lock trigger that comes while such a drag
// is over the main window locks at once, over the panel and the main window alike.
TEST_F(VelmoTrayTest, ADragWhoseFilesNeverComeIsAnsweredAtOnceRefusedAndDoesNotHoldTheLockBack)
{
    // Less than one of Qt's waits for a drag's files: an answer behind one comes later.
    constexpr qint64 kAnswerBoundMs = 4000;
    // A lock behind the waits of one entry into the main window (three reads of its files) comes later.
    constexpr qint64 kLockBoundMs = 10000;
    const QString file = home() + QStringLiteral("/Desktop/kept.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "stays\n"));
    QProcess *velmo = nullptr;
    QString gate;
    QString mainWindow;
    ASSERT_NO_FATAL_FAILURE(startUnlocked(&velmo, &gate, &mainWindow));
    ASSERT_TRUE(waitFor([&] { return !m_display.visibleWindows(QStringLiteral("^Velmo$")).contains(gate); }))
        << diagnostics();
    apptest::UnansweringDragSource source;
    ASSERT_EQ(source.connectTo(m_display.display()).toStdString(), "");
    // Waits for an answer of the target, and how long it took.
    const auto answered = [&](const std::function<std::optional<bool>()> &answer, qint64 *ms) {
        QElapsedTimer timer;
        timer.start();
        const bool came = waitFor([&] {
            source.processEvents();
            return answer().has_value();
        });
        *ms = timer.elapsed();
        return came;
    };

    ASSERT_TRUE(
        m_display.xdotool({QStringLiteral("mousemove"), QStringLiteral("800"), QStringLiteral("200")}));
    const int opened = logCount(kPanelOpened);
    callItem(QStringLiteral("Activate"), 800, 200);
    ASSERT_TRUE(waitForLog(kPanelOpened, opened)) << diagnostics();
    QString panel;
    ASSERT_TRUE(waitForProgramWindow(&panel, {mainWindow})) << diagnostics();
    std::optional<QRect> panelFrame;
    ASSERT_TRUE(waitFor([&] {
        panelFrame = geometryOf(panel);
        return panelFrame && panelFrame->height() > 100;
    })) << diagnostics();
    const std::optional<QRect> mainFrame = geometryOf(mainWindow);
    ASSERT_TRUE(mainFrame) << diagnostics();

    const int hides = logCount(kHideDone);
    for (const auto &[name, window, frame] : {std::tuple{"the panel", panel, *panelFrame},
                                              std::tuple{"the main window", mainWindow, *mainFrame}}) {
        SCOPED_TRACE(name);
        qint64 statusMs = 0;
        qint64 finishedMs = 0;
        source.enterAndMove(window.toUInt(), frame.center());
        ASSERT_TRUE(answered([&] { return source.status(); }, &statusMs)) << diagnostics();
        EXPECT_FALSE(*source.status()) << "a drag whose files never came was taken";
        source.drop(window.toUInt());
        ASSERT_TRUE(answered([&] { return source.finished(); }, &finishedMs)) << diagnostics();
        EXPECT_FALSE(*source.finished()) << "a drop whose files never came was taken";
        std::printf("[ figures  ] over %s: the move answered after %lld ms, the drop after %lld ms\n", name,
                    static_cast<long long>(statusMs), static_cast<long long>(finishedMs));
        EXPECT_LT(statusMs, kAnswerBoundMs) << diagnostics();
        EXPECT_LT(finishedMs, kAnswerBoundMs) << diagnostics();
    }
    EXPECT_GT(source.requests(), 0) << "the drag's files were never asked for";
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(logCount(kHideDone), hides) << diagnostics();

    // A new such drag over the main window; once its files are asked for, the screen saver starts.
    const int requests = source.requests();
    source.enterAndMove(mainWindow.toUInt(), mainFrame->center());
    ASSERT_TRUE(waitFor([&] {
        source.processEvents();
        return source.requests() > requests;
    })) << diagnostics();
    const int locks = logCount(kLocked);
    QElapsedTimer timer;
    timer.start();
    const QString error = sessiontest::mockCall(
        m_session.connection(), kScreenSaver, kScreenSaverPath, QStringLiteral("EmitSignal"),
        {kScreenSaver, QStringLiteral("ActiveChanged"), QStringLiteral("b"), QVariant(QVariantList{true})});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(waitForLog(kLocked, locks)) << diagnostics();
    const qint64 lockMs = timer.elapsed();
    std::printf("[ figures  ] locked %lld ms after the screen saver started, during the drag\n",
                static_cast<long long>(lockMs));
    EXPECT_LT(lockMs, kLockBoundMs) << diagnostics();
    endWith(velmo, SIGTERM);
}

// The processor time process `pid` has used so far, in clock ticks (-1 when it cannot be read).
qint64 processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which may hold spaces: the 14th and 15th of the line.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// Another program drags the longest list of files the program takes (8 MiB, about 490,000 files) over
// the main window's source list and items list, entering again and again and moving in between, as any
// client that owns the XdndSelection can. The program reads each list, but neither the lock hot key
// waits behind the flood nor does the program keep the memory of the lists it read once the drag left. A big
// drag of real files is answered quickly at each move over the source list.
TEST_F(VelmoTrayTest, DragsOfTheLongestListOverAndOverNeitherHoldTheLockOffNorGrowTheProgram)
{
    constexpr int kRealFiles = 20000;
    const QString folder = home() + QStringLiteral("/Desktop/many");
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray realList;
    for (int i = 0; i < kRealFiles; ++i) {
        const QString file = folder + QStringLiteral("/file %1.txt").arg(i);
        ASSERT_TRUE(testsupport::writeFile(file, "x"));
        realList += QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    }
    QByteArray longest;
    for (int i = 0; longest.size() + 32 < platform::XcbDragData::kMaximumSize; ++i)
        longest += "file:///d/" + QByteArray::number(i) + "\r\n";

    QProcess *velmo = nullptr;
    QString gate;
    QString mainWindow;
    ASSERT_NO_FATAL_FAILURE(startUnlocked(&velmo, &gate, &mainWindow));
    std::optional<QRect> frame = geometryOf(mainWindow);
    ASSERT_TRUE(frame) << diagnostics();
    uint32_t window = mainWindow.toUInt();
    QPoint sourceList = frame->topLeft() + QPoint(60, frame->height() / 3);
    QPoint items = frame->center() + QPoint(frame->width() / 4, 0);
    const qint64 pid = velmo->processId();
    apptest::UnansweringDragSource source;
    ASSERT_EQ(source.connectTo(m_display.display()).toStdString(), "");

    // The real files: once they have come, each move over the source list is answered quickly.
    source.answerWith(realList);
    source.enterAndMove(window, sourceList);
    ASSERT_TRUE(waitFor([&] {
        source.processEvents();
        return source.status().has_value() && source.requests() > 0;
    })) << diagnostics();
    qint64 slowestMoveMs = 0;
    QElapsedTimer moves;
    moves.start();
    for (int i = 0; i < 20; ++i) {
        source.processEvents();
        source.move(window, sourceList + QPoint(0, (i % 5) * 4));
        QElapsedTimer move;
        move.start();
        ASSERT_TRUE(waitFor([&] {
            source.processEvents();
            return source.status().has_value();
        })) << diagnostics();
        slowestMoveMs = std::max(slowestMoveMs, move.elapsed());
    }
    std::printf("[ figures  ] %d real files over the source list: 20 moves answered in %lld ms, "
                "the slowest after %lld ms\n",
                kRealFiles, static_cast<long long>(moves.elapsed()), static_cast<long long>(slowestMoveMs));

    const qint64 memoryBefore = residentKiB(pid);

    // The control, just before the flood (a busy machine's pace changes within a run): the lock's delay
    // with nothing sent. The main window is made anew at the unlock.
    qint64 controlMs = 0;
    ASSERT_NO_FATAL_FAILURE(lockWithHotKey(&controlMs));
    ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow(kPassword, &mainWindow));
    const QRect firstFrame = *frame;
    frame = geometryOf(mainWindow);
    ASSERT_TRUE(frame) << diagnostics();
    window = mainWindow.toUInt();
    sourceList += frame->topLeft() - firstFrame.topLeft();
    items += frame->topLeft() - firstFrame.topLeft();

    // The flood, with the lock hot key in the middle of it.
    source.answerWith(longest);
    const int requestsBefore = source.requests();
    const qint64 ticksBefore = processorTicks(pid);
    qint64 memoryPeak = memoryBefore;
    int sent = 0;
    QElapsedTimer flooding;
    flooding.start();
    QTimer flood;
    flood.setInterval(20);
    QObject::connect(&flood, &QTimer::timeout, &flood, [&] {
        source.processEvents();
        const QPoint at = (sent / 10) % 2 ? items : sourceList;
        if (sent % 10 == 0)
            source.enterAndMove(window, at);
        else
            source.move(window, at + QPoint(0, (sent % 10) * 3));
        ++sent;
        memoryPeak = std::max(memoryPeak, residentKiB(pid));
    });
    flood.start();
    ASSERT_TRUE(waitFor([&] { return flooding.elapsed() > 8000; }));
    qint64 lockMs = 0;
    ASSERT_NO_FATAL_FAILURE(lockWithHotKey(&lockMs));
    ASSERT_TRUE(waitFor([&] { return flooding.elapsed() > 16000; }));
    flood.stop();
    const qint64 floodMs = flooding.elapsed();
    const qint64 ticks = processorTicks(pid) - ticksBefore;
    // The main window is made anew at the unlock: one more drag over it, read whole, then it leaves;
    // what the program read of it goes.
    ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow(kPassword, &mainWindow));
    const QPoint shift = geometryOf(mainWindow).value_or(*frame).topLeft() - frame->topLeft();
    const int requestsAfterFlood = source.requests();
    source.enterAndMove(mainWindow.toUInt(), items + shift);
    // The items list takes files: once they have come, a move is answered yes.
    ASSERT_TRUE(waitFor([&] {
        source.processEvents();
        if (!source.status() || *source.status())
            return source.status().value_or(false);
        source.move(mainWindow.toUInt(), items + shift);
        return false;
    })) << diagnostics();
    EXPECT_GT(source.requests(), requestsAfterFlood);
    source.leave(mainWindow.toUInt());
    qint64 memoryAfter = 0;
    const bool givenBack = waitFor([&] {
        memoryAfter = residentKiB(pid);
        return memoryAfter - memoryBefore < 32 * 1024;
    });
    std::printf("[ figures  ] %lld bytes of list, %d entries and moves over %lld ms, %d lists asked for; "
                "locked %lld ms after the hot key (%lld ms with nothing sent); processor %.1f s; resident "
                "memory %lld KiB before, %lld KiB at the peak, %lld KiB after the drag left\n",
                static_cast<long long>(longest.size()), sent, static_cast<long long>(floodMs),
                source.requests(), static_cast<long long>(lockMs), static_cast<long long>(controlMs),
                double(ticks) / double(sysconf(_SC_CLK_TCK)), static_cast<long long>(memoryBefore),
                static_cast<long long>(memoryPeak), static_cast<long long>(memoryAfter));
    EXPECT_GT(source.requests(), requestsBefore) << "the lists were not asked for during the flood";
    EXPECT_LT(lockMs, lockBehindABurstMs(controlMs)) << diagnostics();
    if (!qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
        EXPECT_LT(memoryPeak - memoryBefore, 64 * 1024) << diagnostics();
        EXPECT_TRUE(givenBack) << "the program kept " << (memoryAfter - memoryBefore)
                               << " KiB after the drag left" << diagnostics();
    }
    endWith(velmo, SIGTERM);
}

} // namespace

namespace {

// Another client of the display claims, 1,000 times a second, that a tray took the selection (naming
// the real tray, or a window of its own): the program reacts to none of it, and the lock hot key still
// locks it while the flood goes on.
TEST_F(VelmoTrayTest, AFloodOfTrayAnnouncementsNeitherHoldsTheLockOffNorGrowsTheProgram)
{
    apptest::XEmbedTrayHost tray;
    QProcess *velmo = nullptr;
    ASSERT_NO_FATAL_FAILURE(startUnlockedInXEmbedTray(tray, &velmo));
    const int hostsBefore = logCount(kTrayHostCame);
    const qint64 memoryBefore = residentKiB(velmo->processId());

    apptest::XEmbedTrayHost flooder;
    ASSERT_EQ(flooder.connectTo(m_display.display()).toStdString(), "");
    int sent = 0;
    QTimer flood;
    flood.setInterval(10);
    QObject::connect(&flood, &QTimer::timeout, &flood, [&] {
        flooder.announce(sent % 2 ? tray.window() : uint32_t(0x2a00001), 10);
        sent += 10;
    });
    flood.start();
    ASSERT_TRUE(waitFor([&] { return sent >= 3000; }));

    qint64 lockMs = 0;
    ASSERT_NO_FATAL_FAILURE(lockWithHotKey(&lockMs));
    ASSERT_TRUE(waitFor([&] { return sent >= 8000; }));
    flood.stop();
    flooder.sync();
    const qint64 memoryAfter = residentKiB(velmo->processId());

    std::printf("[ figures  ] lock under the flood after %lld ms; resident memory %lld KiB before, %lld KiB "
                "after %d announcements\n",
                static_cast<long long>(lockMs), static_cast<long long>(memoryBefore),
                static_cast<long long>(memoryAfter), sent);
    EXPECT_EQ(logCount(kTrayHostCame), hostsBefore)
        << "an announcement was taken for a new tray" << diagnostics();
    // Flat: far below what showing the icon anew for every announcement costs.
    EXPECT_LT(memoryAfter - memoryBefore, 32 * 1024) << diagnostics();
    endWith(velmo, SIGTERM);
}

} // namespace

namespace {

// Another client of the display makes X events up by the ten thousand: the tray's owner window
// destroyed (it still stands), the root's work area changed (it did not), the main window claimed huge
// by a would-be window manager, client messages of no protocol, keyboard maps changed, keys pressed on
// the main window, a drag that names the main window as its source, and messages of protocols the
// program speaks by the hundred thousand: pings, and the positions and entries of drags that are not. The
// program takes none of them for news: it asks the server nothing for each, makes no tray icon anew, sizes no
// window image to a made-up size, writes no log line for each and moves no selection. The lock, asked right
// behind each burst, comes once the program has read the burst, and neither the program nor its log has
// grown.
TEST_F(VelmoTrayTest, BurstsOfMadeUpXEventsNeitherHoldTheLockOffNorGrowTheProgramOrItsLog)
{
    apptest::XEmbedTrayHost tray;
    QProcess *velmo = nullptr;
    ASSERT_NO_FATAL_FAILURE(startUnlockedInXEmbedTray(tray, &velmo));
    apptest::SyntheticEventSender sender;
    ASSERT_EQ(sender.connectTo(m_display.display()).toStdString(), "");
    const qint64 pid = velmo->processId();
    ASSERT_GE(mainThreadWaits(pid), 0) << "the program's main thread cannot be looked at";
    QString mainWindowId;
    uint32_t mainWindow = 0;

    // How the lock is asked for behind a burst: the lock hot key, or the main window's own shortcut
    // (a drag that took the window's events would leave it unanswered).
    enum class Lock { HotKey, MainWindowShortcut };
    struct Burst
    {
        const char *name;
        int events;
        std::function<void()> send;
        Lock lock = Lock::HotKey;
    };
    const Burst bursts[] = {
        {"DestroyNotify of the tray's owner window, to it and to the root", 20000,
         [&] {
             sender.sendDestroyNotify(tray.window(), tray.window(), 10000);
             sender.sendDestroyNotify(tray.window(), sender.root(), 10000);
         }},
        {"PropertyNotify of the root's _NET_WORKAREA", 100000,
         [&] { sender.sendRootPropertyNotify("_NET_WORKAREA", 100000); }},
        {"ConfigureNotify of the main window at 32000x32000", 200,
         [&] { sender.sendConfigureNotify(mainWindow, 32000, 32000, 200); }},
        {"client messages of no protocol to the main window", 100000,
         [&] {
             sender.sendClientMessage(mainWindow, "VELMO_TEST_NO_PROTOCOL", {1, 2, 3, 4, 5}, 100000);
         }},
        {"WM_PROTOCOLS of no protocol to the main window", 100000,
         [&] {
             sender.sendClientMessage(mainWindow, "WM_PROTOCOLS", {mainWindow, 0, 0, 0, 0}, 100000);
         }},
        {"keyboard extension MapNotify to the main window", 20000,
         [&] {
             const QString sent = sender.sendKeyboardMapNotify(mainWindow, 20000);
             ASSERT_TRUE(sent.isEmpty()) << sent.toStdString();
         }},
        {"key presses of 'a' on the main window", 20000,
         [&] { sender.sendKeyPresses(mainWindow, 38, 10000); }},
        // Protocols the program speaks, from a client that speaks none of them: each one that Qt took
        // cost it an answer (a ping's, flushed at once) or a drag target's look-up, answer and request.
        {"_NET_WM_PING to the main window", 1000000,
         [&] {
             sender.sendClientMessage(mainWindow, "WM_PROTOCOLS",
                                      {sender.atom("_NET_WM_PING"), 0, mainWindow, 0, 0}, 1000000);
         }},
        {"XdndPosition from a window that drags nothing", 100000,
         [&] {
             sender.sendClientMessage(
                 mainWindow, "XdndPosition",
                 {sender.root(), 0, (100u << 16) | 100u, 0, sender.atom("XdndActionCopy")}, 100000);
         }},
        {"XdndEnter from a window that drags nothing", 100000,
         [&] {
             sender.sendClientMessage(mainWindow, "XdndEnter",
                                      {sender.root(), 5u << 24, sender.atom("text/uri-list"), 0, 0}, 100000);
         }},
        {"an XdndEnter naming the main window as the drag's source", 1,
         [&] {
             sender.sendClientMessage(mainWindow, "XdndEnter", {mainWindow, 5u << 24, 0, 0, 0}, 1);
         },
         Lock::MainWindowShortcut},
    };
    tray.processEvents();
    const qsizetype iconsBefore = tray.dockedIcons().size();
    const qint64 memoryBefore = residentKiB(pid);
    const qsizetype logBefore = logText().size();
    for (const Burst &burst : bursts) {
        SCOPED_TRACE(burst.name);
        // The lock, asked as the burst says; how long it took in `elapsedMs`.
        const auto lock = [&](qint64 *elapsedMs) {
            if (mainWindowId.isEmpty()) {
                ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &mainWindowId));
            }
            if (burst.lock == Lock::HotKey) {
                ASSERT_NO_FATAL_FAILURE(lockWithHotKey(elapsedMs));
                return;
            }
            const int locks = logCount(kLocked);
            QElapsedTimer lockTime;
            lockTime.start();
            ASSERT_TRUE(pressKeys(mainWindowId, {QStringLiteral("ctrl+l")}));
            ASSERT_TRUE(waitForLog(kLocked, locks)) << "the main window no longer answers" << diagnostics();
            *elapsedMs = lockTime.elapsed();
        };
        // The control: the same lock with nothing sent, just before the burst.
        qint64 controlMs = 0;
        ASSERT_NO_FATAL_FAILURE(lock(&controlMs));
        ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow(kPassword, &mainWindowId));
        mainWindow = mainWindowId.toUInt();
        const qint64 waitsBefore = mainThreadWaits(pid);
        const qsizetype logAtStart = logText().size();
        ASSERT_NO_FATAL_FAILURE(burst.send());
        // Every event of the burst waits for the program before the keys.
        sender.sync();
        qint64 lockMs = 0;
        ASSERT_NO_FATAL_FAILURE(lock(&lockMs));
        const qint64 waits = mainThreadWaits(pid) - waitsBefore;
        const qsizetype logGrowth = logText().size() - logAtStart;
        std::printf("[ figures  ] %s: %d events, locked after %lld ms (%lld ms with nothing sent), the main "
                    "thread waited %lld times, the log grew by %lld bytes\n",
                    burst.name, burst.events, static_cast<long long>(lockMs),
                    static_cast<long long>(controlMs), static_cast<long long>(waits),
                    static_cast<long long>(logGrowth));
        // Reading a burst costs the program next to nothing: the lock comes about as soon as without it.
        EXPECT_LT(lockMs, lockBehindABurstMs(controlMs)) << diagnostics();
        // A program that asked the server about each event would have waited for each answer. One that
        // asks nothing still waits whenever it has read all that has come so far, which on a busy machine,
        // where the burst trickles in, is every few events (one in ten was seen).
        if (burst.events >= 10000) {
            EXPECT_LT(waits, burst.events / 4) << diagnostics();
        }
        // The lock and the unlock write a few lines; a line for each event would be megabytes.
        EXPECT_LT(logGrowth, 16 * 1024) << diagnostics();
        ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow(kPassword, &mainWindowId));
    }
    tray.processEvents();
    const qint64 memoryAfter = residentKiB(pid);
    std::printf("[ figures  ] resident memory %lld KiB before the bursts, %lld KiB after; the log grew by "
                "%lld bytes\n",
                static_cast<long long>(memoryBefore), static_cast<long long>(memoryAfter),
                static_cast<long long>(logText().size() - logBefore));
    EXPECT_EQ(tray.dockedIcons().size(), iconsBefore) << "the tray icon was made anew" << diagnostics();
    // The address sanitizer keeps freed memory aside: the program's growth is not its own there.
    if (!qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
        EXPECT_LT(memoryAfter - memoryBefore, 32 * 1024) << diagnostics();
    }
    endWith(velmo, SIGTERM);
}

} // namespace
