// The shell's windows on a small screen: an 800x600 screen at a scale of 1.5 leaves 533x400, less the
// desktop's panels and a title bar. Cut to such a size (down to its minimum), every window keeps each of
// its controls whole inside it, reachable by a click there, and its texts unclipped. Windows offscreen.

#include "platform/timers/Timer.h"
#include "shell/consent/TKGDPRWindow.h"
#include "shell/consent/TKGDPRWindowController.h"
#include "shell/gate/GateWindow.h"
#include "shell/tutorial/WBTutorialPages.h"
#include "shell/tutorial/WBTutorialWindow.h"
#include "shell/tutorial/WBTutorialWindowController.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/spinners/VQSpinnerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;
// 533x400 less room for a panel or a title bar.
constexpr QSize kSmallestScreenRoom{520, 360};
// The sizes each window is cut to (never below its minimum).
const std::vector<QSize> kCuts = {QSize(520, 380), QSize(520, 360), QSize(400, 300)};

QRect rectIn(QWidget *window, QWidget *widget)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// What one window shows at one moment: the controls a user must reach and the texts that must be read.
struct Shown
{
    QWidget *window = nullptr;
    std::vector<QWidget *> controls;
    std::vector<QLabel *> texts;
};

void expectAllReachable(const Shown &shown)
{
    QWidget *window = shown.window;
    for (QWidget *control : shown.controls) {
        SCOPED_TRACE(control->objectName().isEmpty() ? control->metaObject()->className()
                                                     : control->objectName().toStdString());
        ASSERT_TRUE(control->isVisible());
        const QRect area = rectIn(window, control);
        EXPECT_TRUE(window->rect().contains(area))
            << "at " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        // A click on its middle reaches it, not a view over it.
        QWidget *hit = window->childAt(area.center());
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
            << "the click goes to " << (hit ? hit->metaObject()->className() : "nothing");
    }
    for (QLabel *text : shown.texts) {
        SCOPED_TRACE(text->text().left(30).toStdString());
        ASSERT_TRUE(text->isVisible());
        EXPECT_TRUE(window->rect().contains(rectIn(window, text)));
        const int needed = text->wordWrap() ? text->heightForWidth(text->width()) : text->sizeHint().height();
        EXPECT_GE(text->height(), needed) << "the text is cut";
    }
}

// Cuts the window to each size of kCuts (as the screen fit does) and checks what it shows there.
void expectFitsSmallScreens(QWidget *window, const std::function<Shown()> &show)
{
    EXPECT_LE(window->minimumWidth(), kSmallestScreenRoom.width());
    EXPECT_LE(window->minimumHeight(), kSmallestScreenRoom.height());
    EXPECT_GT(window->minimumHeight(), 0);
    for (const QSize &cut : kCuts) {
        const QSize size = cut.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, kWaitMs));
        QCoreApplication::processEvents();
        expectAllReachable(show());
        if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
            window->grab().save(QStringLiteral("%1/%2-%3x%4.png")
                                    .arg(qEnvironmentVariable("VELMO_SCREENSHOT_DIR"), window->objectName())
                                    .arg(size.width())
                                    .arg(size.height()));
    }
}

VQSpinnerView *manualSpinner()
{
    VQSpinnerView::Services services = VQSpinnerView::defaultServices();
    services.timers = [] { return std::make_unique<platform::ManualTimer>(); };
    return new VQSpinnerView(std::move(services));
}

TEST(WindowsFitTest, TheGateKeepsItsFieldAndButtons)
{
    GateWindow window(manualSpinner());
    window.hintButton()->show();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitMs));
    expectFitsSmallScreens(&window, [&] {
        // The dial gives way, yet stays above the field.
        EXPECT_GE(window.spinnerView()->height(), 100);
        EXPECT_LE(rectIn(&window, window.spinnerView()).bottom(), window.fieldContainer()->y());
        return Shown{&window, {window.passwordField(), window.hintButton(), window.unlockButton()}, {}};
    });
}

TEST(WindowsFitTest, TheFirstRunWindowKeepsEachPagesButtonsAndThePasswordPage)
{
    WBTutorialWindowController::Services services;
    services.timers = [] { return std::make_unique<platform::ManualTimer>(); };
    WBTutorialWindowController tutorial(services);
    tutorial.showWindow();
    QWidget *window = tutorial.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    tutorial.finishAnimations();
    WBTutorialPages *pages = tutorial.tutorialView();

    for (int page = 0; page < WBTutorialPages::kPresentationPages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        pages->gotoPage(page);
        tutorial.finishAnimations();
        expectFitsSmallScreens(window, [&] {
            Shown shown{window, {pages->continueButton(), tutorial.closeButton()}, {}};
            if (page < WBTutorialPages::kPresentationPages - 1)
                shown.controls.push_back(pages->skipButton());
            for (QLabel *text : pages->findChildren<QLabel *>()) {
                if (text->isVisible())
                    shown.texts.push_back(text);
            }
            // The buttons stand where the window lets clicks through to them.
            const auto *tutorialWindow = static_cast<WBTutorialWindow *>(window);
            EXPECT_EQ(rectIn(window, pages->continueButton()), tutorialWindow->mousePassArea1());
            EXPECT_EQ(rectIn(window, pages->skipButton()), tutorialWindow->mousePassArea2());
            return shown;
        });
    }

    tutorial.movePagerToLastStep();
    tutorial.finishAnimations();
    expectFitsSmallScreens(window, [&] {
        QWidget *setup = tutorial.setupView();
        EXPECT_EQ(setup->x(), 0) << "the password page stays in place";
        Shown shown{window,
                    {tutorial.setupPasswordTextField(), tutorial.verifyPasswordTextField(),
                     tutorial.hintTextField(), tutorial.backupInKeychain(), tutorial.createVaultButton()},
                    {}};
        for (QLabel *text : setup->findChildren<QLabel *>()) {
            if (text->isVisible())
                shown.texts.push_back(text);
        }
        EXPECT_TRUE(window->rect().contains(rectIn(window, setup)));
        EXPECT_GE(tutorial.spinnerView()->height(), 100);
        return shown;
    });
}

TEST(WindowsFitTest, TheConsentWindowKeepsItsTextsAndButtons)
{
    TKGDPRWindowController consent{QUrl()};
    consent.showWindow();
    QWidget *window = consent.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    expectFitsSmallScreens(window, [&] {
        Shown shown{window, {}, {}};
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            shown.controls.push_back(button);
        EXPECT_EQ(shown.controls.size(), 3U) << "the policy, Quit and Accept";
        for (QLabel *text : window->findChildren<QLabel *>()) {
            if (text->isVisible() && !text->text().isEmpty())
                shown.texts.push_back(text);
        }
        return shown;
    });
}

} // namespace
