// The tray icon of the real program in a real XEmbed system tray (trayer) under a real window manager
// (openbox): an alert that another program's window covers comes forward at a click on the icon in the
// tray, and once the alert is answered a click on the icon opens the panel, as does a click the tray
// forwards (sent to the icon's window). Skipped without trayer or openbox.

#include "SyntheticEventSender.h"
#include "TrayerProcess.h"
#include "VelmoProcessTest.h"
#include "platform/Settings.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"

#include <QPoint>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("velmo-trayer-5120");
const QString kClick = QStringLiteral("Tray: the icon reported a click");
const QString kAlertForward = QStringLiteral("App Info: an alert is up; it comes forward");
const QString kTrayOnly = QStringLiteral("App Info: quit turned into the tray-only mode");
const QString kPanelOpened = QStringLiteral("App Info: tray panel opened");
const QString kPanelClosed = QStringLiteral("App Info: tray panel closed");

class VelmoTrayerTest : public VelmoProcessTest
{
protected:
    VelmoTrayerTest()
    {
        m_screenSize = QSize(1280, 800);
        m_withWindowManager = true;
    }

    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString reason = trayer.start(m_display);
        if (!reason.isEmpty())
            GTEST_SKIP() << "cannot run the program in a real XEmbed tray here: " << reason.toStdString();
        prepareReturningUser(kPassword);
        platform::Settings settings(settingsFile());
        VQPreferences(settings).setStatusBarIconEnabled(true);
        // The analytics question of a first quit is decided already.
        settings.setValue(kQXAnalyticsEnabledKey, false);
        settings.sync();
    }

    // Another program's window, placed over `area` of the screen, above `below` and with the focus.
    ::testing::AssertionResult coverWith(const QRect &area, const QStringList &below, QString *window)
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess *other = m_processes.back().get();
        other->setProcessEnvironment(velmoEnvironment());
        other->setProcessChannelMode(QProcess::MergedChannels);
        other->start(QStringLiteral(VELMO_DRAG_SOURCE), {home()});
        if (const ::testing::AssertionResult found =
                waitForWindow(QStringLiteral("^Velmo Drag Source$"), window);
            !found)
            return found;
        QString error;
        if (!m_display.xdotool({QStringLiteral("windowsize"), *window, QString::number(area.width()),
                                QString::number(area.height()), QStringLiteral("windowmove"), *window,
                                QString::number(area.x()), QString::number(area.y()),
                                QStringLiteral("windowactivate"), *window},
                               &error))
            return ::testing::AssertionFailure() << error.toStdString();
        const QString covering = *window;
        if (!waitFor([&] {
                const std::optional<QRect> frame = m_display.frameOnScreen(covering);
                return m_display.focusedWindow() == covering && frame && frame->contains(area.center()) &&
                       isAbove(covering, below);
            }))
            return ::testing::AssertionFailure()
                   << "the covering window " << covering.toStdString() << " never came on top: focus on "
                   << m_display.focusedWindow().value_or(QString()).toStdString() << ", stacking "
                   << m_display.stackingOrder().join(QLatin1Char(' ')).toStdString() << diagnostics();
        return ::testing::AssertionSuccess();
    }

    // Whether `window` lies above each of `others` (the tray's panel stays above all).
    bool isAbove(const QString &window, const QStringList &others) const
    {
        const QStringList stacking = m_display.stackingOrder();
        const qsizetype place = stacking.indexOf(window);
        for (const QString &other : others) {
            const qsizetype otherPlace = stacking.indexOf(other);
            if (place < 0 || otherPlace < 0 || otherPlace > place)
                return false;
        }
        return true;
    }

    // Clicks `fraction` of the way across the program's icon in trayer.
    ::testing::AssertionResult clickIcon(const QPointF &fraction)
    {
        QString error;
        if (!waitFor([&] {
                const QStringList icons = trayer.dockedWindows(QStringLiteral("velmo"));
                if (icons.size() != 1)
                    return false;
                const std::optional<QSize> size = m_display.windowSize(icons.constFirst());
                return size && !size->isEmpty() &&
                       m_display.click(
                           icons.constFirst(),
                           QPoint(int(size->width() * fraction.x()), int(size->height() * fraction.y())),
                           &error);
            }))
            return ::testing::AssertionFailure()
                   << "no click on the program's one icon in trayer: " << error.toStdString()
                   << diagnostics();
        return ::testing::AssertionSuccess();
    }

    TrayerProcess trayer;
};

TEST_F(VelmoTrayerTest, AClickOnTheIconInTheTrayBringsACoveredAlertForwardAndOpensThePanelOnceItIsAnswered)
{
    QProcess *velmo = startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
    QString mainWindow;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &mainWindow, {gate}));
    ASSERT_TRUE(waitFor([&] { return trayer.dockedWindows(QStringLiteral("velmo")).size() == 1; }))
        << "the program's icon never docked in trayer" << diagnostics();

    // The question of a first quit: an alert over the main window.
    ASSERT_TRUE(pressKeys(mainWindow, {QStringLiteral("ctrl+q")}));
    QString alert;
    ASSERT_TRUE(waitForProgramWindow(&alert, QStringList{mainWindow} +
                                                 trayer.dockedWindows(QStringLiteral("velmo"))));
    std::optional<QRect> alertFrame;
    ASSERT_TRUE(waitFor([&] { return (alertFrame = m_display.frameOnScreen(alert)).has_value(); }))
        << diagnostics();

    // Another program's window covers it, and the main window, and takes the focus.
    QString cover;
    ASSERT_TRUE(
        coverWith(QRect(QPoint(0, 40), m_display.screenSize() - QSize(0, 40)), {mainWindow, alert}, &cover));

    const int clicks = logCount(kClick);
    const int forward = logCount(kAlertForward);
    ASSERT_TRUE(clickIcon(QPointF(0.25, 0.25)));
    EXPECT_TRUE(waitForLog(kClick, clicks))
        << "the click on the icon never reached the program" << diagnostics();
    EXPECT_TRUE(waitForLog(kAlertForward, forward)) << diagnostics();
    EXPECT_TRUE(waitFor([&] { return m_display.focusedWindow() == alert && isAbove(alert, {cover}); }))
        << "the alert did not come forward over the covering window" << diagnostics();

    // Answered: the program keeps running in the tray, and the icon opens the panel. The click lands
    // away from the first, so that the two are not one double click.
    ASSERT_TRUE(pressKeys(alert, {QStringLiteral("Return")}));
    ASSERT_TRUE(waitForLog(kTrayOnly, 0)) << diagnostics();
    int opened = logCount(kPanelOpened);
    ASSERT_TRUE(clickIcon(QPointF(0.75, 0.75)));
    EXPECT_TRUE(waitForLog(kPanelOpened, opened)) << diagnostics();
    QString panel;
    ASSERT_TRUE(waitForProgramWindow(&panel, trayer.dockedWindows(QStringLiteral("velmo")))) << diagnostics();

    // Closed (Escape on its empty field), the panel opens again at a click the tray forwards.
    const int closed = logCount(kPanelClosed);
    ASSERT_TRUE(pressKeys(panel, {QStringLiteral("Escape")}));
    ASSERT_TRUE(waitForLog(kPanelClosed, closed)) << diagnostics();
    ASSERT_TRUE(waitFor([&] {
        return !m_display.visibleWindowsOfClass(QStringLiteral("^velmo$")).contains(panel);
    })) << "the panel never closed"
        << diagnostics();
    apptest::SyntheticEventSender sender;
    ASSERT_EQ(sender.connectTo(m_display.display()).toStdString(), "");
    const QStringList icons = trayer.dockedWindows(QStringLiteral("velmo"));
    ASSERT_EQ(icons.size(), 1) << diagnostics();
    opened = logCount(kPanelOpened);
    sender.sendClick(icons.constFirst().toUInt(), 4, 4);
    EXPECT_TRUE(waitForLog(kPanelOpened, opened))
        << "the click the tray forwarded never opened the panel" << diagnostics();
    endWith(velmo, SIGTERM);
}

} // namespace
