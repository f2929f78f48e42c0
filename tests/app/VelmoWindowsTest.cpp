// The velmo program's windows open where a user finds them, under a real window manager (openbox) on a
// small screen and on a scaled one: the gate and the first main window in the middle of the screen (not
// where the window manager puts new windows), the gate's password hint inside the screen and clear of
// the field, Velmo Help (F1) and Preferences centred over the main window and whole on the screen.
// VELMO_SCREENSHOT_DIR keeps the pictures.

#include "VelmoProcessTest.h"
#include "platform/Settings.h"

#include <QImage>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("velmo-windows-7310");

struct Screen
{
    const char *name;
    QSize size;
    const char *scale; // QT_SCALE_FACTOR
};

void PrintTo(const Screen &screen, std::ostream *out)
{
    *out << screen.size.width() << "x" << screen.size.height() << " at " << screen.scale;
}

class VelmoWindowsTest : public VelmoProcessTest, public ::testing::WithParamInterface<Screen>
{
protected:
    VelmoWindowsTest()
    {
        m_screenSize = GetParam().size;
        m_withWindowManager = true;
        m_extraEnvironment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(GetParam().scale));
    }

    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
        platform::Settings settings(settingsFile());
        settings.setValue(QStringLiteral("PasswordHint"), QStringLiteral("The name of the first cat"));
        settings.sync();
    }

    // The framed window `id`, once it lies whole on the screen (checked by the caller).
    std::optional<QRect> framed(const QString &id)
    {
        const QRect screen(QPoint(0, 0), m_display.screenSize());
        std::optional<QRect> frame;
        waitFor([&] {
            frame = m_display.frameOnScreen(id);
            return frame && screen.contains(*frame);
        });
        return frame;
    }

    void expectOnScreen(const std::optional<QRect> &frame, const char *what)
    {
        const QRect screen(QPoint(0, 0), m_display.screenSize());
        ASSERT_TRUE(frame) << what << " never framed" << diagnostics();
        EXPECT_TRUE(screen.contains(*frame)) << what << " at " << frame->x() << "," << frame->y() << " "
                                             << frame->width() << "x" << frame->height();
    }

    // Centred on `centre`, give or take the window manager's title bar.
    void expectCentredOn(const std::optional<QRect> &frame, QPoint centre, const char *what)
    {
        ASSERT_TRUE(frame);
        EXPECT_LE(std::abs(frame->center().x() - centre.x()), 30) << what << " x " << frame->center().x();
        EXPECT_LE(std::abs(frame->center().y() - centre.y()), 30) << what << " y " << frame->center().y();
    }

    void keep(const QString &id, const QString &name)
    {
        if (!qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
            return;
        const std::optional<QSize> size = m_display.windowSize(id);
        if (size)
            m_display.grab(id, QRect(QPoint(0, 0), *size))
                .save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") +
                      QStringLiteral("/%1-%2.png").arg(name, QString::fromLatin1(GetParam().name)));
    }
};

} // namespace

TEST_P(VelmoWindowsTest, WindowsOpenCentredAndTheHintStaysOnTheScreen)
{
    const QPoint screenCentre = QRect(QPoint(0, 0), m_display.screenSize()).center();
    startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    const std::optional<QRect> gateFrame = framed(gate);
    expectOnScreen(gateFrame, "the gate");
    expectCentredOn(gateFrame, screenCentre, "the gate");

    // The third wrong password brings the hint, inside the screen and not over the field.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(typeInto(gate, QStringLiteral("wrong")));
        ASSERT_TRUE(pressKeys(gate, {QStringLiteral("Return")}));
    }
    QString hint;
    ASSERT_TRUE(waitForProgramWindow(&hint, {gate})) << diagnostics();
    std::optional<QRect> hintFrame;
    ASSERT_TRUE(waitFor([&] {
        hintFrame = m_display.frameOnScreen(hint);
        return hintFrame.has_value();
    }));
    expectOnScreen(hintFrame, "the hint");
    EXPECT_LT(hintFrame->bottom(), gateFrame->bottom() - 60) << "above the field and the Unlock button";
    keep(gate, QStringLiteral("gate"));
    keep(hint, QStringLiteral("gate-hint"));

    ASSERT_TRUE(pressKeys(gate, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    unlock(kPassword);
    QString main;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &main, {gate}));
    const std::optional<QRect> mainFrame = framed(main);
    expectOnScreen(mainFrame, "the main window");
    expectCentredOn(mainFrame, screenCentre, "the main window");
    keep(main, QStringLiteral("main"));

    // F1: the help shipped with the program, over the main window.
    ASSERT_TRUE(pressKeys(main, {QStringLiteral("F1")}));
    QString help;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo Help$"), &help)) << diagnostics();
    const std::optional<QRect> helpFrame = framed(help);
    expectOnScreen(helpFrame, "Velmo Help");
    expectCentredOn(helpFrame, mainFrame->center(), "Velmo Help");
    keep(help, QStringLiteral("help"));
    ASSERT_TRUE(pressKeys(help, {QStringLiteral("Escape")}));
    ASSERT_TRUE(waitFor([&] { return m_display.visibleWindows(QStringLiteral("^Velmo Help$")).isEmpty(); }));

    // Preferences, over the main window.
    ASSERT_TRUE(pressKeys(main, {QStringLiteral("ctrl+comma")}));
    QString preferences;
    ASSERT_TRUE(waitForProgramWindow(&preferences, {gate, main, hint})) << diagnostics();
    const std::optional<QRect> preferencesFrame = framed(preferences);
    expectOnScreen(preferencesFrame, "Preferences");
    expectCentredOn(preferencesFrame, mainFrame->center(), "Preferences");
    keep(preferences, QStringLiteral("preferences"));
}

INSTANTIATE_TEST_SUITE_P(Screens, VelmoWindowsTest,
                         ::testing::Values(Screen{"Small", QSize(800, 600), "1"},
                                           Screen{"Scaled", QSize(1280, 800), "1.5"}),
                         [](const ::testing::TestParamInfo<Screen> &info) {
                             return std::string(info.param.name);
                         });
