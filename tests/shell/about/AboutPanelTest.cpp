// The About panel (version, credits, acknowledgements, the three tracked links, keyboard) and the terms
// of service viewer (the compiled-in document, its upper-case title, a missing document).

#include "TestSupport.h"
#include "shell/about/QXEULAStepController.h"
#include "shell/about/WBAboutPanelController.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Upper bound for the waits on a window being exposed, active or moved.
constexpr int kWaitMs = 30000;

class AboutPanelTest : public ::testing::Test
{
protected:
    // Each call builds fresh fake services whose callbacks capture this. The fixture must
    // therefore outlive every controller built from them.
    WBAboutPanelController::Services services()
    {
        WBAboutPanelController::Services s;
        // Records each opened URL as text and reports success.
        s.openURL = [this](const QUrl &url) {
            opened.append(url.toString());
            return true;
        };
        // Turns an action name into a URL by appending it to a fixed prefix. The link test
        // rebuilds the same string from its case's action to compare.
        s.linkForAction = [](const QString &action) {
            return QUrl(QStringLiteral("https://links.example/") + action);
        };
        s.trackViewIfNeeded = [this](const QString &screen) { views.append(screen); };
        // Flattens an event to its "ec", "ea" and "el" values joined by '/'. For example, ec
        // "About", ea "Visit Site" and el "Logo" give "About/Visit Site/Logo". A missing key
        // leaves an empty part.
        s.trackEvent = [this](const QVariantMap &event) {
            events.append(event.value(QStringLiteral("ec")).toString() + QLatin1Char('/') +
                          event.value(QStringLiteral("ea")).toString() + QLatin1Char('/') +
                          event.value(QStringLiteral("el")).toString());
        };
        // The version the panel must show after "Version: ".
        s.version = QStringLiteral("2.4.1");
        return s;
    }

    QStringList opened;
    QStringList views;
    QStringList events;
};

} // namespace

TEST_F(AboutPanelTest, ShowsTheVersionAndTheCredits)
{
    WBAboutPanelController about(services());
    about.showAboutPanel();
    EXPECT_TRUE(about.window()->isVisible());
    EXPECT_EQ(about.versionLabel()->text(), QStringLiteral("Version: 2.4.1"));
    EXPECT_TRUE(about.creditsTextView()->toPlainText().contains(QStringLiteral("Velmo")));
    // Escape closes it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(about.window(), kWaitMs));
    QTest::keyClick(about.window(), Qt::Key_Escape);
    EXPECT_FALSE(about.window()->isVisible());
}

// Each control opens its tracked link and records "Visit Site" with its label, also from the keyboard.
TEST_F(AboutPanelTest, EachLinkOpensItsTrackedAddressAndIsRecorded)
{
    WBAboutPanelController about(services());
    about.showAboutPanel();
    struct Case
    {
        std::function<QAbstractButton *()> control;
        Qt::Key key;
        const char *action;
        const char *label;
    };
    // Logo and site are pressed with Return and the Ukraine button with Space. The action names
    // must match the ones the panel asks the link service for, and the labels must match the
    // tracked event labels.
    const Case cases[] = {
        {[&] { return about.logoButton(); }, Qt::Key_Return, "velmo2visitSite", "Logo"},
        {[&] { return about.siteButton(); }, Qt::Key_Return, "velmo2productPage", "Visit Site"},
        {[&] { return about.ukraineButton(); }, Qt::Key_Space, "velmoaboutukraine", "Made in Ukraine"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared per case so each case sees only the URL and event its own key press caused. The
        // views list is not cleared, so only its last entry is checked.
        opened.clear();
        events.clear();
        QAbstractButton *button = c.control();
        // The button must take Tab focus, so a keyboard user can reach it before pressing the key.
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, c.key);
        EXPECT_EQ(opened, QStringList{QStringLiteral("https://links.example/") + QLatin1String(c.action)});
        EXPECT_EQ(events, QStringList{QStringLiteral("About/Visit Site/") + QLatin1String(c.label)});
        EXPECT_EQ(views.last(), QStringLiteral("About"));
    }

    // Without a configured link service no link is offered: the buttons are gone, the icon is a picture
    // that takes neither the focus nor a click, and nothing opens.
    WBAboutPanelController::Services s = services();
    // An invalid QUrl for every action stands for no configured link service.
    s.linkForAction = [](const QString &) { return QUrl(); };
    WBAboutPanelController unconfigured(s);
    unconfigured.showAboutPanel();
    EXPECT_FALSE(unconfigured.linksOffered());
    EXPECT_FALSE(unconfigured.siteButton()->isVisible());
    EXPECT_FALSE(unconfigured.ukraineButton()->isVisible());
    EXPECT_EQ(unconfigured.logoButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(unconfigured.logoButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    opened.clear();
    events.clear();
    // Calling the site action directly must still open and record nothing.
    unconfigured.visitSite();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

// The acknowledgements are shown as plain text in the window's text colour beside their button, read
// again each time; the document's own colours are dropped.
TEST_F(AboutPanelTest, AcknowledgementsArePlainTextInTheWindowsColourBesideTheButton)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("ack.html"));
    // The inline white colour is there to prove the document's own colours are dropped when it is
    // shown.
    ASSERT_TRUE(testsupport::writeFile(path, "<p style=\"color:#ffffff\">Library <b>one</b></p>"));
    WBAboutPanelController::Services s = services();
    s.acknowledgementsPath = path;
    WBAboutPanelController about(s);
    about.showAboutPanel();
    about.showAcknowledgementsPanel();
    ASSERT_TRUE(about.acknowledgementsPopover()->isVisible());
    EXPECT_EQ(about.acknowledgementsTextView()->toHtml().contains(QStringLiteral("#ffffff")), false);
    EXPECT_EQ(about.acknowledgementsTextView()->toPlainText(), QStringLiteral("Library one"));
    EXPECT_EQ(about.acknowledgementsTextView()->palette().color(QPalette::Text),
              about.window()->palette().color(QPalette::WindowText));

    // Rewriting the file and opening the panel again must show "Library two". This proves the file
    // is read on each showing, not kept from the first.
    about.acknowledgementsPopover()->hide();
    ASSERT_TRUE(testsupport::writeFile(path, "<p>Library two</p>"));
    about.showAcknowledgementsPanel();
    EXPECT_EQ(about.acknowledgementsTextView()->toPlainText(), QStringLiteral("Library two"));
    about.acknowledgementsPopover()->hide();

    // The compiled-in acknowledgements are there.
    WBAboutPanelController shipped(services());
    shipped.showAboutPanel();
    shipped.showAcknowledgementsPanel();
    EXPECT_TRUE(shipped.acknowledgementsTextView()->toPlainText().contains(QStringLiteral("Qt 6")));
    shipped.acknowledgementsPopover()->hide();
}

TEST(TermsViewerTest, ShowsTheCompiledInTermsUnderAnUpperCaseTitle)
{
    QXEULAStepController terms;
    terms.performStep(QXEULAStepController::kTermsStep);
    EXPECT_TRUE(terms.window()->isVisible());
    // The window itself has no title. The title appears in stepTitleField, in upper case.
    EXPECT_TRUE(terms.window()->windowTitle().isEmpty());
    EXPECT_EQ(terms.stepTitleField()->text(), QStringLiteral("TERMS OF SERVICE"));
    // The raw text keeps its Markdown heading mark "# ", while the view's plain text starts
    // without it. That difference shows the Markdown was rendered.
    EXPECT_TRUE(terms.licenseAgreementText().startsWith(QStringLiteral("# Velmo Terms of Service")));
    // Markdown is shown as formatted text, not as its marks.
    EXPECT_TRUE(terms.EULATextView()->toPlainText().startsWith(QStringLiteral("Velmo Terms of Service")));
    EXPECT_EQ(terms.window()->palette().color(QPalette::Window), QColor(Qt::white));

    // The Close button and Escape close it.
    terms.closeButton()->setFocus();
    // Space on the focused Close button closes the window. Showing it again afterwards checks that
    // it can be reopened.
    QTest::keyClick(terms.closeButton(), Qt::Key_Space);
    EXPECT_FALSE(terms.window()->isVisible());
    terms.performStep(QXEULAStepController::kTermsStep);
    ASSERT_TRUE(QTest::qWaitForWindowActive(terms.window(), kWaitMs));
    QTest::keyClick(terms.window(), Qt::Key_Escape);
    EXPECT_FALSE(terms.window()->isVisible());
}

TEST(TermsViewerTest, AMissingDocumentIsLoggedAndLeavesTheViewEmpty)
{
    // Captures log output for the duration of the test so the error line can be searched for.
    testsupport::LogCapture log;
    QXEULAStepController terms(QStringLiteral("/nonexistent/terms.md"));
    terms.performStep(QXEULAStepController::kTermsStep);
    EXPECT_TRUE(log.contains(QStringLiteral("Error: No User Terms of Service found.")));
    EXPECT_TRUE(terms.licenseAgreementText().isEmpty());
    EXPECT_TRUE(terms.EULATextView()->toPlainText().isEmpty());
    // Closes the window, which was shown even though the document was missing.
    terms.closeWindow();
}

// The acknowledgements stay inside the screen's available area: on a small screen (the offscreen one,
// 800x600) there is no room under the button of the panel, so they open above it, never over it.
TEST_F(AboutPanelTest, AcknowledgementsStayOnTheScreenAndOffTheirButton)
{
    WBAboutPanelController about(services());
    about.showAboutPanel();
    QWidget *panel = about.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, kWaitMs));
    // The available geometry excludes the desktop's panels, so the popover must fit inside it.
    const QRect available = panel->screen()->availableGeometry();
    QAbstractButton *button = about.acknowledgementsButton();
    // Recomputed on each use because the panel, and with it the button, moves between cases.
    const auto buttonRect = [&] { return QRect(button->mapToGlobal(QPoint(0, 0)), button->size()); };

    struct Case
    {
        const char *name;
        QPoint panelAt;
        bool above;
    };
    // The first case puts the panel's bottom edge on the available area's bottom edge.
    // QRect::bottom() is top + height − 1, so for an area from 0 to 599 and a panel 400 high, y =
    // 599 + 1 − 400 = 200. The second case passes QPoint() to mean re-centring through
    // showAboutPanel.
    const Case cases[] = {
        {"at the bottom of the screen: above",
         QPoint(available.left(), available.bottom() + 1 - panel->height()), true},
        {"centred (the About panel's place)", QPoint(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QPoint() is (0,0), so a real position at the origin would also be taken as re-centring.
        if (c.panelAt.isNull())
            about.showAboutPanel();
        else
            panel->move(c.panelAt);
        // Moving the window is not applied at once, so the test waits until the panel reports the
        // requested position.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return c.panelAt.isNull() || panel->pos() == c.panelAt; }, kWaitMs));
        about.showAcknowledgementsPanel();
        QFrame *popover = about.acknowledgementsPopover();
        ASSERT_TRUE(popover->isVisible());
        const QRect frame = popover->geometry();
        EXPECT_TRUE(available.contains(frame)) << frame.y() << " " << frame.height();
        EXPECT_FALSE(frame.intersects(buttonRect()));
        // The popover counts as above the button only when its bottom row lies strictly above the
        // button's top row.
        EXPECT_EQ(frame.bottom() < buttonRect().top(), c.above);
        EXPECT_GE(frame.height(), 80);
        // Hidden so the next case opens the popover afresh from the panel's new place.
        popover->hide();
    }
}
