// The consent window and its parts, offscreen: texts, buttons' drawing (painted into images), the
// default button and the privacy policy's opener.

#include "shell/consent/TKGDPRWindow.h"

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "shell/consent/PrivacyPolicyTextWindow.h"
#include "shell/consent/TKGDPRAdditions.h"
#include "shell/consent/TKGDPRButton.h"
#include "shell/consent/TKGDPRTintedButton.h"
#include "shell/consent/TKGDPRView.h"
#include "shell/consent/TKGDPRWindowController.h"

#include <QEnterEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Pixels of exactly `colour` (alpha included).
int countPixels(const QImage &image, const QColor &colour)
{
    // Converting to ARGB32 makes each pixel an unpremultiplied QRgb that compares directly with
    // colour.rgba(). Only pixels equal in all four channels count, so blended edges of text and
    // shapes are left out.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb wanted = colour.rgba();
    int count = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            count += line[x] == wanted ? 1 : 0;
    }
    return count;
}

// Renders the widget and its children into a transparent image of the widget's size, so any pixel
// the widget does not paint keeps alpha 0, which the checks read as clear.
QImage paint(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Checks that `rich` shows exactly `text`, every paragraph centred with 3-point line spacing.
void expectCentredWithLineSpacing(const QString &rich, const QString &text)
{
    // Parsing the markup back through QTextDocument checks what a label would show: escaped
    // characters come back as plain text, and each paragraph becomes one block.
    QTextDocument document;
    document.setHtml(rich);
    EXPECT_EQ(document.toPlainText(), text);
    int blocks = 0;
    // The increment counts every block visited, so the final check can compare the count with the
    // number of lines.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++blocks) {
        const QTextBlockFormat format = block.blockFormat();
        EXPECT_EQ(format.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter)
            << block.text().toStdString();
        // LineDistanceHeight makes the line height a distance added between lines, here 3.0.
        EXPECT_EQ(format.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
        EXPECT_DOUBLE_EQ(format.lineHeight(), 3.0);
    }
    // One block per line: "…claim\nsecond line" has one newline and must give exactly 2 blocks.
    EXPECT_EQ(blocks, text.count(QLatin1Char('\n')) + 1);
}

TEST(TKGDPRWindowTest, TheTextsKeepTheirWordingCentredWithTheLineSpacing)
{
    // An empty URL means no policy address; these checks need no services.
    TKGDPRWindowController controller(QUrl{});
    const QString message = QStringLiteral(
        "Before you start, please read our Privacy Policy. It tells what Velmo keeps on this computer "
        "and what it may send, and only with your permission.");
    const QString warning =
        QStringLiteral("Velmo can be used only once you have accepted the Privacy Policy.");
    // Both labels get the same checks, and SCOPED_TRACE tags any failure with the text being
    // checked.
    for (const auto &[field, text] :
         {std::pair{controller.messageField(), message}, std::pair{controller.warningField(), warning}}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(field->textFormat(), Qt::RichText);
        expectCentredWithLineSpacing(field->text(), text);
    }

    // Any text is shown as given: markup characters are text, each line a paragraph of its own.
    const QString special = QStringLiteral("a <b>bold</b> & \"quoted\" claim\nsecond line");
    // "<b>" must come back as literal characters rather than bold, and the "\n" must split the
    // text into two centred paragraphs.
    expectCentredWithLineSpacing(shell::stringWithText(special), special);
}

TEST(TKGDPRWindowTest, TheWindowShowsTheApplicationAndItsButtons)
{
    int terminations = 0;
    TKGDPRWindowController::Services services;
    // Counting calls to terminate, rather than ending the process, shows how often quitting was
    // requested.
    services.terminate = [&] { ++terminations; };
    TKGDPRWindowController controller(QUrl{}, services);
    TKGDPRWindow *window = controller.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmo"));
    // The product's icon in its slot, the one compiled in when no icon theme has it (as here).
    ASSERT_TRUE(QIcon::fromTheme(QStringLiteral("velmo")).isNull());
    const QImage icon = controller.iconView()->pixmap().toImage();
    ASSERT_FALSE(icon.isNull());
    // Counts pixels that are not fully transparent. More than a quarter of the area, e.g. over 256
    // of a 32×32 icon, shows that an image is drawn rather than an empty pixmap.
    int drawn = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x)
            drawn += icon.pixelColor(x, y).alpha() > 0;
    }
    EXPECT_GT(drawn, icon.width() * icon.height() / 4);
    EXPECT_EQ(controller.titleField()->text(), QCoreApplication::applicationName());
    EXPECT_EQ(controller.acceptButton()->text(), QStringLiteral("Accept"));
    EXPECT_EQ(controller.quitButton()->text(), QStringLiteral("Quit"));
    // The default button is the one Return presses when no other button has the focus, as the next
    // case exercises.
    EXPECT_EQ(window->defaultButton(), controller.acceptButton());

    // The white background fills the window, below everything else.
    controller.showWindow();
    // The geometry check runs only once the window is exposed, so window->rect() is the shown
    // size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    TKGDPRView *background = controller.backgroundView();
    ASSERT_TRUE(background);
    EXPECT_EQ(background->fillColor(), QColor(Qt::white));
    EXPECT_EQ(background->geometry(), window->rect());
    // The first direct child in the children list is the lowest in stacking order, so the
    // background lies under every other child.
    EXPECT_EQ(window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).first(), background);

    // The close control quits, as the Quit button does; neither closes the window by itself.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(terminations, 1);
    controller.quitButton()->click();
    EXPECT_EQ(terminations, 2);
    // Neither path hides the window; ending the program is left to terminate.
    EXPECT_TRUE(window->isVisible());
}

// Return presses the button the user moved the focus to, else the default one, Accept: the window goes,
// then the handler runs. Quit with the focus stays Quit.
TEST(TKGDPRWindowTest, ReturnPressesTheFocusedButtonElseAccepts)
{
    // Each case names the key, says whether Quit takes the focus first, and gives the expected
    // number of accept-handler calls and terminate calls.
    struct Case
    {
        const char *name;
        int key;
        bool focusQuit;
        int accepted;
        int terminations;
    };
    const std::vector<Case> cases = {
        {"Return", Qt::Key_Return, false, 1, 0},
        {"Enter", Qt::Key_Enter, false, 1, 0},
        {"Return on Quit", Qt::Key_Return, true, 0, 1},
        {"Enter on Quit", Qt::Key_Enter, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int terminations = 0;
        TKGDPRWindowController::Services services;
        services.terminate = [&] { ++terminations; };
        TKGDPRWindowController controller(QUrl{}, services);
        bool hiddenWhenAccepted = false;
        int accepted = 0;
        // The handler records whether the window was already hidden when it ran, which shows the
        // hide comes before the handler.
        controller.setAcceptHandler([&] {
            ++accepted;
            hiddenWhenAccepted = !controller.window()->isVisible();
        });
        controller.showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        if (c.focusQuit)
            controller.quitButton()->setFocus();
        else
            controller.window()->setFocus();
        // The key goes to whichever widget holds the focus, or to the window itself when none
        // does, as a real key press would.
        QWidget *target =
            controller.window()->focusWidget() ? controller.window()->focusWidget() : controller.window();
        // Qt::Key_Enter is the keypad key, so it is sent with KeypadModifier; Return is sent
        // without modifiers.
        QTest::keyClick(target, Qt::Key(c.key), c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(accepted, c.accepted);
        // hiddenWhenAccepted stays false when the handler never runs, so the Quit cases expect
        // false.
        EXPECT_EQ(hiddenWhenAccepted, c.accepted == 1);
        EXPECT_EQ(terminations, c.terminations);
    }
}

TEST(TKGDPRWindowTest, ThePrivacyPolicyOpensOnlyAValidAddress)
{
    struct Case
    {
        const char *name;
        QUrl url;
        bool openerTakes;
        int opened;
        int infoLines;
    };
    const QUrl policy(QStringLiteral("https://go.example/index.php?7&action=privacypolicy"));
    // "no browser" has the opener refuse the URL: it is still tried once, and one info line about
    // the privacy policy is logged. An empty URL opens nothing and shows the shipped text window
    // instead.
    const std::vector<Case> cases = {
        {"configured", policy, true, 1, 0},
        {"no browser", policy, false, 1, 1},
        {"no redirect base configured", QUrl(), true, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUrl> opened;
        TKGDPRWindowController::Services services;
        services.openURL = [&](const QUrl &url) {
            opened.append(url);
            // The opener's return value tells the controller whether the URL was taken.
            return c.openerTakes;
        };
        TKGDPRWindowController controller(c.url, services);
        EXPECT_EQ(controller.policyURL(), c.url);
        // LogCapture collects the lines logged while it exists, so only lines caused by the click
        // are counted.
        testsupport::LogCapture log;
        controller.privacyPolicyButton()->click();
        EXPECT_EQ(opened.size(), c.opened);
        if (c.opened) {
            EXPECT_EQ(opened.first(), policy);
        }
        // Without an address the policy shipped with the program is shown instead.
        EXPECT_EQ(controller.policyTextWindow() != nullptr, c.opened == 0);
        // Lines are filtered first for "info: ", then for "privacy policy"; the whole log is
        // printed on failure.
        EXPECT_EQ(
            log.lines().filter(QStringLiteral("info: ")).filter(QStringLiteral("privacy policy")).size(),
            c.infoLines)
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// Tab moves through "Read the Privacy Policy", "Quit" and "Accept", each shows the focus, and Space and
// Return press the focused one.
TEST(TKGDPRWindowTest, TheButtonsByKeyboard)
{
    int terminations = 0;
    TKGDPRWindowController::Services services;
    services.terminate = [&] { ++terminations; };
    TKGDPRWindowController controller(QUrl{}, services);
    int accepted = 0;
    controller.setAcceptHandler([&] { ++accepted; });
    controller.showWindow();
    // The window must be active, not just exposed, because hasFocus and Tab handling work only in
    // the active window; the wait allows up to 30000 ms.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window(), 30000));
    QWidget *const chain[] = {controller.privacyPolicyButton(), controller.quitButton(),
                              controller.acceptButton()};
    // TabFocusReason gives the button the same focus reason a real Tab would, and that is the
    // state in which expectShowsFocus checks the focus drawing.
    controller.privacyPolicyButton()->setFocus(Qt::TabFocusReason);
    for (QWidget *button : chain) {
        SCOPED_TRACE(button->objectName().toStdString() +
                     static_cast<QAbstractButton *>(button)->text().toStdString());
        ASSERT_TRUE(button->hasFocus());
        testsupport::expectShowsFocus(button, "consent button");
        // After the third Tab, from Accept, the focus wraps to the policy button, which is checked
        // after the loop.
        QTest::keyClick(button, Qt::Key_Tab);
    }
    EXPECT_TRUE(controller.privacyPolicyButton()->hasFocus()) << "Tab comes round";

    // Space on the policy button shows the shipped policy; Escape closes it and the consent stays.
    QTest::keyClick(controller.privacyPolicyButton(), Qt::Key_Space);
    ASSERT_NE(controller.policyTextWindow(), nullptr);
    // QPointer becomes null when the text window is deleted, so waiting for isNull shows that
    // Escape destroyed the window rather than only hiding it.
    QPointer<PrivacyPolicyTextWindow> text = controller.policyTextWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(text, 30000));
    QTest::keyClick(text, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.isNull(); }, 30000));
    EXPECT_TRUE(controller.window()->isVisible());
    // A sum of zero means neither the accept handler nor terminate ran while the policy window was
    // open.
    EXPECT_EQ(accepted + terminations, 0);

    // keyClick sends both press and release, which together press the focused button.
    QTest::keyClick(controller.quitButton(), Qt::Key_Space);
    EXPECT_EQ(terminations, 1);
    QTest::keyClick(controller.acceptButton(), Qt::Key_Space);
    EXPECT_EQ(accepted, 1);
}

// The policy shipped with the program says what is sent, to whom, and that nothing leaves the machine
// without the user's consent and a configured address.
TEST(TKGDPRWindowTest, TheShippedPolicySaysWhatIsSentAndWhen)
{
    // Built without a controller; its text view holds the policy shipped with the program.
    PrivacyPolicyTextWindow window;
    const QString text = window.textView()->toPlainText();
    // Each phrase is matched case-insensitively anywhere in the plain text, so changes to line
    // breaks or capitalisation do not break the check.
    for (const char *words : {"nothing leaves this computer unless you allow usage statistics",
                              "an address of a statistics service is configured", "Reports never contain",
                              "the size of the screen", "one-way hash", "Only to the statistics service"}) {
        SCOPED_TRACE(words);
        EXPECT_TRUE(text.contains(QString::fromUtf8(words), Qt::CaseInsensitive));
    }
}

TEST(TKGDPRWindowTest, TheTintedButtonBecomesAPillWithWhiteContentWhileThePointerIsOverIt)
{
    // The tint is fully opaque, so countPixels can match it exactly.
    const QColor tint(47, 124, 246);
    TKGDPRTintedButton button;
    button.setText(QStringLiteral("MMMM"));
    QFont font = button.font();
    font.setPixelSize(18);
    font.setBold(true);
    button.setFont(font);
    button.setTintColor(tint);
    // The size matters because pillPoint (12, 16) must fall inside the pill yet away from the
    // title.
    button.resize(200, 30);
    // A point inside the pill, away from the title.
    const QPoint pillPoint(12, 16);

    const QImage idle = paint(button);
    // While idle, the pill point is transparent, the tint appears only in the title, and no white
    // is drawn.
    EXPECT_EQ(qAlpha(idle.pixel(pillPoint)), 0);
    EXPECT_GT(countPixels(idle, tint), 0);
    EXPECT_EQ(countPixels(idle, Qt::white), 0);

    // An enter event with positions inside the button, sent directly, sets the hover state without
    // a real pointer.
    QEnterEvent enter(QPointF(100, 15), QPointF(100, 15), QPointF(100, 15));
    QCoreApplication::sendEvent(&button, &enter);
    ASSERT_TRUE(button.isMouseInside());
    const QImage hovered = paint(button);
    EXPECT_EQ(QColor::fromRgba(hovered.pixel(pillPoint)), tint);
    EXPECT_GT(countPixels(hovered, Qt::white), 0);
    // The pill is one point lower than the button: its top row stays clear.
    EXPECT_EQ(qAlpha(hovered.pixel(100, 0)), 0);
    EXPECT_EQ(QColor::fromRgba(hovered.pixel(100, 1)), tint);

    // A Leave event must bring back the idle drawing, with no pill and no white.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isMouseInside());
    const QImage left = paint(button);
    EXPECT_EQ(qAlpha(left.pixel(pillPoint)), 0);
    EXPECT_EQ(countPixels(left, Qt::white), 0);
}

TEST(TKGDPRWindowTest, AButtonDrawsTheColoursOfItsStateAndADisabledOneAlwaysTheDisabledOnes)
{
    // All six colours are distinct and opaque, so each can be counted exactly and told apart from
    // the others.
    const QColor background(10, 20, 200), pressedBackground(10, 200, 20), disabledBackground(150, 150, 150);
    const QColor title(250, 250, 0), pressedTitle(250, 0, 250), disabledTitle(0, 250, 250);
    struct Case
    {
        const char *name;
        bool enabled;
        bool down;
        QColor background;
        QColor title;
    };
    // Disabled wins over pressed: the last case is down, yet it must draw the disabled colours.
    const std::vector<Case> cases = {
        {"enabled", true, false, background, title},
        {"pressed", true, true, pressedBackground, pressedTitle},
        {"disabled", false, false, disabledBackground, disabledTitle},
        {"disabled and pressed", false, true, disabledBackground, disabledTitle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKGDPRButton button;
        button.setText(QStringLiteral("MMMM"));
        QFont font = button.font();
        font.setPixelSize(24);
        font.setBold(true);
        button.setFont(font);
        // With a radius of 6, pixel (0, 0) lies outside the rounded rectangle, while (8, 20) is
        // inside the background.
        button.setCornerRadius(6);
        button.setBackgroundColor(background);
        button.setHighlightedBackgroundColor(pressedBackground);
        button.setTitleColor(title);
        button.setHighlightedTitleColor(pressedTitle);
        button.setDisabledBackgroundColor(disabledBackground);
        button.setDisabledTitleColor(disabledTitle);
        button.resize(160, 40);
        button.setEnabled(c.enabled);
        // setDown sets the pressed state without a mouse, and the painting must follow it.
        button.setDown(c.down);

        const QImage image = paint(button);
        EXPECT_EQ(QColor::fromRgba(image.pixel(8, 20)), c.background);
        // The rounded corner leaves the very corner clear.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_GT(countPixels(image, c.title), 0);
        // Only the state's own title colour may appear; the other two must be absent.
        for (const QColor &other : {title, pressedTitle, disabledTitle}) {
            if (other != c.title) {
                EXPECT_EQ(countPixels(image, other), 0);
            }
        }
    }
}

TEST(TKGDPRWindowTest, AnEmbeddedViewFillsItsParentBelowOrAboveTheOthers)
{
    QWidget parent;
    parent.resize(200, 100);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto *first = new QWidget(&parent);
    auto *second = new QWidget(&parent);
    // With direct children only, findChildren lists the siblings in stacking order, bottom first,
    // which the expected lists follow.
    const auto order = [&] { return parent.findChildren<QWidget *>(Qt::FindDirectChildrenOnly); };

    auto *below = new QWidget;
    // Without a reference sibling, Below puts the view under every existing child, at the front of
    // the list.
    shell::embedView(&parent, below, shell::ViewOrdering::Below);
    EXPECT_EQ(order(), (QList<QWidget *>{below, first, second}));
    auto *aboveFirst = new QWidget;
    // With a reference sibling, the view goes directly above or below that sibling, and the others
    // keep their order.
    shell::embedView(&parent, aboveFirst, shell::ViewOrdering::Above, first);
    EXPECT_EQ(order(), (QList<QWidget *>{below, first, aboveFirst, second}));
    auto *belowSecond = new QWidget;
    shell::embedView(&parent, belowSecond, shell::ViewOrdering::Below, second);
    EXPECT_EQ(order(), (QList<QWidget *>{below, first, aboveFirst, belowSecond, second}));
    // A null view is accepted and adds nothing, so there are still five children.
    shell::embedView(&parent, nullptr, shell::ViewOrdering::Above);
    EXPECT_EQ(order().size(), 5);

    // Resizing after embedding shows that the views follow the parent's size, not just its size at
    // the time they were embedded.
    parent.resize(320, 240);
    for (QWidget *view : {below, aboveFirst, belowSecond})
        EXPECT_EQ(view->geometry(), QRect(0, 0, 320, 240));
}

} // namespace
