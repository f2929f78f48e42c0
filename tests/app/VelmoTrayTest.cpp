// The tray assistant of the real program under a StatusNotifierWatcher of the test's own on the private
// session bus: the program registers its item, the item's Activate opens the panel inside the screen,
// and the Quit of the item's action menu ends the program.

#include "StatusNotifierWatcher.h"
#include "VelmoProcessTest.h"
#include "platform/Settings.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>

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
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                       QDBusConnection::ExportAllSlots |
                                           QDBusConnection::ExportAllProperties |
                                           QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(bus.registerService(kWatcherService)) << bus.lastError().message().toStdString();
    }

    // Calls `method` (x, y) on the program's item.
    void callItem(const QString &method, int x, int y)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(watcher.items.first(), kItemPath, kItemInterface, method);
        call << x << y;
        const QDBusMessage reply = bus.call(call, QDBus::Block, kLimitMs);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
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
    apptest::StatusNotifierWatcher watcher;
};

TEST_F(VelmoTrayTest, TheProgramsItemOpensThePanelInsideTheScreenAndItsMenuQuits)
{
    QProcess *velmo = startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate)) << diagnostics();
    ASSERT_TRUE(waitFor([&] { return !watcher.items.isEmpty(); }))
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
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("key"), QStringLiteral("Up")}));
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    expectCleanEnd(velmo, ends);
}

} // namespace

#include "VelmoTrayTest.moc"
