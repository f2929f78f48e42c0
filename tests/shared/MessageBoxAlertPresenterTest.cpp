/*
 * Drives shared::MessageBoxAlertPresenter through real QMessageBox windows. A polling timer, or
 * testsupport::NextMessageBox, finds the active modal box while presenter.run() is blocked in it,
 * inspects it and answers it. The tests check that button titles map to codes 1, 0 and -1, and
 * that the text is shown as plain text. They also check that a ticked suppression checkbox is
 * reported, that Escape and the close button give the alert's safe answer, and that
 * closeAlertsGivingWayToLock closes every alert except one declared LockComesOver.
 */
#include "shared/MessageBoxAlertPresenter.h"

#include "AlertTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Answers the next modal message box by clicking the button titled `title`.
void answerNextMessageBox(const QString &title, bool checkSuppression,
                          std::function<void(QMessageBox *)> inspect)
{
    // Allocated on the heap because it must outlive this function: run() shows the box only after
    // this returns, and the timer deletes itself once it has found a box.
    auto *timer = new QTimer;
    timer->setInterval(5);
    // Captures by value, because it runs after this function has returned. The inspect callback
    // still refers to the test's locals, which stay alive during run().
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before anything else, so the box is answered only once.
        timer->stop();
        timer->deleteLater();
        inspect(box);
        if (checkSuppression && box->checkBox())
            box->checkBox()->setChecked(true);
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        // When no button has that title, rejecting the box still ends run(), so the test does not
        // hang.
        box->reject();
    });
    timer->start();
}

} // namespace

TEST(MessageBoxAlertPresenterTest, ButtonsAnswerWithTheirCodes)
{
    shared::AlertDescription alert(shared::AlertAtLock::GivesWay);
    alert.messageText = QStringLiteral("Remove <b>%1</b> group?");
    alert.informativeText = QStringLiteral("Keep & stay");
    alert.defaultButton = QStringLiteral("Remove Items");
    alert.alternateButton = QStringLiteral("Keep Items");
    alert.otherButton = QStringLiteral("Cancel");

    shared::MessageBoxAlertPresenter presenter;
    // The default, alternate and other buttons answer 1, 0 and -1 respectively.
    const std::pair<const char *, int> answers[] = {{"Remove Items", 1}, {"Keep Items", 0}, {"Cancel", -1}};
    for (const auto &[title, code] : answers) {
        QString shownText;
        Qt::TextFormat format = Qt::AutoText;
        QStringList titles;
        answerNextMessageBox(QString::fromUtf8(title), false, [&](QMessageBox *box) {
            shownText = box->text();
            format = box->textFormat();
            for (QAbstractButton *button : box->buttons())
                titles.append(button->text());
        });
        const shared::AlertResponse response = presenter.run(alert);
        EXPECT_EQ(response.buttonCode, code) << title;
        EXPECT_FALSE(response.suppressionChecked);
        // The markup and ampersand in the text must reach the box unchanged and be shown as plain
        // text, not rendered.
        EXPECT_EQ(shownText, alert.messageText);
        EXPECT_EQ(format, Qt::PlainText);
        // All three configured buttons appear, and no others.
        EXPECT_EQ(titles.size(), 3);
    }
}

TEST(MessageBoxAlertPresenterTest, SuppressionCheckbox)
{
    shared::AlertDescription alert(shared::AlertAtLock::GivesWay);
    alert.messageText = QStringLiteral("Large folder");
    alert.defaultButton = QStringLiteral("Abort Hiding");
    alert.alternateButton = QStringLiteral("Hide Anyway");
    alert.showsSuppressionButton = true;

    shared::MessageBoxAlertPresenter presenter;
    QString checkboxTitle;
    answerNextMessageBox(QStringLiteral("Hide Anyway"), true, [&](QMessageBox *box) {
        if (box->checkBox())
            checkboxTitle = box->checkBox()->text();
    });
    const shared::AlertResponse response = presenter.run(alert);
    EXPECT_EQ(response.buttonCode, 0);
    // The helper ticked the checkbox before clicking, and the response must report it.
    EXPECT_TRUE(response.suppressionChecked);
    EXPECT_EQ(checkboxTitle, QStringLiteral("Do not show this message again"));
}

// Escape and the close button answer with the alert's safe answer: whichever button carries it, and
// also when none does (declining the only button offered).
TEST(MessageBoxAlertPresenterTest, EscapeAndCloseGiveTheSafeAnswer)
{
    // Each case lists the default, alternate and other titles (nullptr for none) and the
    // safeButton code expected back.
    struct Case
    {
        const char *name;
        const char *buttons[3];
        int safe;
    };
    // In "only button" the safe answer is 1, the default's code. In "no button carries it" the
    // safe answer 0 names the absent alternate, and it must still come back.
    const Case cases[] = {
        {"safe default, alternate present", {"Return to Velmo", "Force Quit", nullptr}, 1},
        {"safe alternate", {"OK", "Cancel", nullptr}, 0},
        {"safe other, alternate present", {"Remove Items", "Keep Items", "Cancel"}, -1},
        {"safe other, no alternate", {"Grant Access", nullptr, "Cancel"}, -1},
        {"only button", {"OK", nullptr, nullptr}, 1},
        {"no button carries it", {"Repair", nullptr, nullptr}, 0},
    };
    const std::pair<const char *, void (*)(QMessageBox *)> dismissals[] = {
        {"Escape", &testsupport::NextMessageBox::pressEscape},
        {"close button", &testsupport::NextMessageBox::closeWindow}};
    shared::MessageBoxAlertPresenter presenter;
    for (const auto &[how, dismiss] : dismissals) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(how) + ": " + c.name);
            shared::AlertDescription alert(shared::AlertAtLock::GivesWay);
            alert.messageText = QString::fromUtf8(c.name);
            alert.defaultButton = QString::fromUtf8(c.buttons[0]);
            alert.alternateButton = QString::fromUtf8(c.buttons[1]);
            alert.otherButton = QString::fromUtf8(c.buttons[2]);
            alert.safeButton = c.safe;
            // The checkbox is shown but never ticked, so suppressionChecked must stay false after
            // either dismissal.
            alert.showsSuppressionButton = true;
            // Created before run() so that it can act on the box once run() shows it.
            testsupport::NextMessageBox box(dismiss);
            const shared::AlertResponse response = presenter.run(alert);
            EXPECT_TRUE(box.acted);
            EXPECT_FALSE(box.gaveUp);
            EXPECT_EQ(response.buttonCode, c.safe);
            EXPECT_FALSE(response.suppressionChecked);
        }
    }
}

// Every alert is known in front (none holds a lock off); a lock closes it unanswered, with its safe
// answer, unless the lock comes over it (shown while locked), which it leaves up. One that says
// nothing gives way.
TEST(MessageBoxAlertPresenterTest, ALockClosesEveryAlertButThoseItComesOver)
{
    using shared::AlertAtLock;
    const std::pair<const char *, AlertAtLock> cases[] = {
        {"gives way", AlertAtLock::GivesWay},
        {"shown again", AlertAtLock::GivesWayShownAgain},
        {"undeclared", AlertAtLock::Undeclared},
        {"the lock comes over it", AlertAtLock::LockComesOver},
    };
    for (const auto &[name, atLock] : cases) {
        SCOPED_TRACE(name);
        // Only LockComesOver keeps its alert up under a lock; the other three values, Undeclared
        // included, give way.
        const bool givesWay = atLock != AlertAtLock::LockComesOver;
        shared::AlertDescription alert(atLock);
        alert.messageText = QStringLiteral("Your Stick is broken and needs to be repaired.");
        alert.defaultButton = QStringLiteral("Repair");
        // The safe answer is the alternate return even though only a default button exists, so
        // buttonCode tells it apart from pressing Repair.
        alert.safeButton = shared::kAlertAlternateReturn;
        shared::MessageBoxAlertPresenter presenter;
        bool inFront = false;
        bool closed = false;
        testsupport::NextMessageBox next([&](QMessageBox *box) {
            inFront = presenter.isAlertInFront();
            // Called from inside run()'s modal loop while the box is up. A box that gives way must
            // be hidden when this returns.
            presenter.closeAlertsGivingWayToLock();
            closed = !box->isVisible();
            if (!closed)
                box->reject();
        });
        const shared::AlertResponse response = presenter.run(alert);
        ASSERT_TRUE(next.acted);
        EXPECT_TRUE(inFront);
        EXPECT_EQ(closed, givesWay);
        EXPECT_EQ(response.closedForLock, givesWay);
        EXPECT_EQ(response.buttonCode, shared::kAlertAlternateReturn);
        // Once run() has returned, no alert counts as in front.
        EXPECT_FALSE(presenter.isAlertInFront());
    }
}
