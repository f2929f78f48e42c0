// The drive-vault password prompt, shown offscreen and answered by code: wrong passwords keep it
// open with the hint, the right one closes it, cancel gives up; the typed text does not outlive the
// prompt, and each answer is recorded as a usage event.

#include "engine/drives/VQVaultPasswordController.h"

#include "shared/QXAnalyticsTracker.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs `steps` one after the other while the prompt is shown, each once the prompt is visible.
class PromptDriver
{
public:
    PromptDriver(VQVaultPasswordController &prompt, QList<std::function<void()>> steps)
        : m_prompt(prompt)
        , m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_prompt.isVisible() && !m_steps.isEmpty())
                m_steps.takeFirst()();
        });
        m_timer.start(0);
    }
    bool finished() const { return m_steps.isEmpty(); }

private:
    VQVaultPasswordController &m_prompt;
    QList<std::function<void()>> m_steps;
    QTimer m_timer;
};

class VaultPasswordPromptTest : public ::testing::Test
{
protected:
    std::function<void()> type(const QString &text)
    {
        return [this, text] {
            prompt.passwordTextField()->setFocus();
            QTest::keyClicks(prompt.passwordTextField(), text);
        };
    }
    std::function<void()> click(QAbstractButton *button)
    {
        return [button] { QTest::mouseClick(button, Qt::LeftButton); };
    }
    QStringList labels() const
    {
        QStringList found;
        for (const QVariantMap &event : events) {
            EXPECT_EQ(event.value(kQXAnalyticsEventCategoryKey).toString(), QStringLiteral("Alert"));
            EXPECT_EQ(event.value(kQXAnalyticsEventActionKey).toString(),
                      QStringLiteral("Vault \u2013 Open"));
            EXPECT_EQ(event.value(kQXAnalyticsEventValueKey).toInt(), 1);
            found.append(event.value(kQXAnalyticsEventLabelKey).toString());
        }
        return found;
    }

    QList<QVariantMap> events;
    VQVaultPasswordController prompt{[this](const QVariantMap &event) { events.append(event); }};
    QStringList tried;
    QList<bool> adopt;
    std::function<bool(const QString &, bool)> connect = [this](const QString &password, bool inherit) {
        // Kept in characters of its own: the prompt overwrites what was typed once it closes.
        QString kept = password;
        kept.detach();
        tried.append(kept);
        adopt.append(inherit);
        // The hint, once shown, stays while the next attempt runs.
        if (tried.size() > 1) {
            EXPECT_TRUE(prompt.wrongPasswordHint()->isVisible());
        }
        return password == QStringLiteral("open sesame");
    };
};

TEST_F(VaultPasswordPromptTest, WrongPasswordsKeepItOpenWithTheHintUntilTheRightOne)
{
    QList<std::function<void()>> steps;
    for (const QString &wrong : {QStringLiteral("one"), QStringLiteral("two"), QString()}) {
        steps << type(wrong) << click(prompt.connectButton()) << [this] {
            EXPECT_TRUE(prompt.wrongPasswordHint()->isVisible());
            // The typed text stays for the next attempt: cleared here by the user.
            prompt.passwordTextField()->selectAll();
            QTest::keyClick(prompt.passwordTextField(), Qt::Key_Backspace);
        };
    }
    steps << type(QStringLiteral("open sesame")) << click(prompt.connectButton());
    PromptDriver driver(prompt, steps);

    EXPECT_TRUE(prompt.runForVault(QStringLiteral("Backup"), connect));
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(tried, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QString(),
                                  QStringLiteral("open sesame")}));
    EXPECT_EQ(adopt, (QList<bool>{false, false, false, false}));
    EXPECT_EQ(labels(), QStringList(4, QStringLiteral("Connect Vault")));
    EXPECT_FALSE(prompt.isVisible());
}

TEST_F(VaultPasswordPromptTest, ShowsTheVaultAndHidesWhatIsTypedAndForgetsIt)
{
    bool checked = false;
    PromptDriver driver(
        prompt, {[&] {
                     EXPECT_EQ(prompt.passwordTextField()->echoMode(), QLineEdit::Password);
                     EXPECT_TRUE(prompt.passwordTextField()->text().isEmpty());
                     EXPECT_FALSE(prompt.wrongPasswordHint()->isVisible());
                     EXPECT_FALSE(prompt.inheritPasswordCheckbox()->isChecked());
                     EXPECT_EQ(prompt.passwordTitle()->text(),
                               VQVaultPasswordController::titleText(QStringLiteral("Backup")));
                     EXPECT_TRUE(prompt.passwordTitle()->text().contains(QStringLiteral("Backup")));
                     EXPECT_EQ(prompt.wrongPasswordHint()->text(),
                               QStringLiteral("Wrong password. Please try again."));
                     EXPECT_EQ(prompt.inheritPasswordCheckbox()->text(),
                               QStringLiteral("Use my Velmo password for this vault from now on"));
                     checked = true;
                 },
                 type(QStringLiteral("wrong")), click(prompt.connectButton()), click(prompt.cancelButton())});

    EXPECT_FALSE(prompt.runForVault(QStringLiteral("Backup"), connect));
    EXPECT_TRUE(checked);
    EXPECT_EQ(tried, QStringList{QStringLiteral("wrong")});
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("Connect Vault"), QStringLiteral("Cancel")}));
    // Nothing of the typed text is left in the field, nor in its undo history.
    EXPECT_TRUE(prompt.passwordTextField()->text().isEmpty());
    EXPECT_FALSE(prompt.passwordTextField()->isUndoAvailable());
    prompt.passwordTextField()->undo();
    EXPECT_TRUE(prompt.passwordTextField()->text().isEmpty());
}

TEST_F(VaultPasswordPromptTest, TheCheckboxAsksToAdoptTheMainPasswordAndEscapeCancels)
{
    PromptDriver driver(prompt, {click(prompt.inheritPasswordCheckbox()), type(QStringLiteral("wrong")),
                                 click(prompt.connectButton()), [this] {
                                     prompt.passwordTextField()->clear();
                                     QTest::keyClicks(prompt.passwordTextField(),
                                                      QStringLiteral("open sesame"));
                                     QTest::keyClick(prompt.passwordTextField(), Qt::Key_Return);
                                 }});
    EXPECT_TRUE(prompt.runForVault(QStringLiteral("Backup"), connect));
    EXPECT_EQ(adopt, (QList<bool>{true, true}));
    EXPECT_EQ(labels(), QStringList(2, QStringLiteral("Connect Vault(Change password)")));

    // A new prompt starts afresh; Escape gives up.
    events.clear();
    tried.clear();
    PromptDriver escape(prompt, {[this] {
                            EXPECT_FALSE(prompt.wrongPasswordHint()->isVisible());
                            EXPECT_FALSE(prompt.inheritPasswordCheckbox()->isChecked());
                            QTest::keyClick(prompt.passwordTextField(), Qt::Key_Escape);
                        }});
    EXPECT_FALSE(prompt.runForVault(QStringLiteral("Backup"), connect));
    EXPECT_TRUE(tried.isEmpty());
    EXPECT_EQ(labels(), QStringList{QStringLiteral("Cancel")});
}

} // namespace

TEST_F(VaultPasswordPromptTest, WaitsUntilNoOtherModalWindowIsUpAndALockEndsTheWait)
{
    // Another modal question is up when the drive's prompt is due.
    QDialog question;
    question.setModal(true);
    question.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &question; }, 30000));
    // The prompt runs nested event loops: what the user does comes from timers inside them.
    bool questionClosed = false;
    bool shownOverTheQuestion = false;
    bool shownAfter = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!prompt.isVisible())
            return;
        if (!questionClosed) {
            shownOverTheQuestion = true;
            question.close();
            questionClosed = true;
        }
        shownAfter = true;
        prompt.cancelPrompt();
    });
    watch.start(10);
    QTimer::singleShot(1000, &question, [&] {
        questionClosed = true;
        question.close();
    });
    EXPECT_FALSE(prompt.runForVault(QStringLiteral("Backup"), connect));
    EXPECT_FALSE(shownOverTheQuestion);
    EXPECT_TRUE(shownAfter);
    EXPECT_TRUE(tried.isEmpty());

    // A lock while it waits: the prompt never shows.
    question.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &question; }, 30000));
    shownAfter = false;
    QTimer::singleShot(0, &prompt, [&] { prompt.cancelPrompt(); });
    EXPECT_FALSE(prompt.runForVault(QStringLiteral("Backup"), connect));
    EXPECT_FALSE(shownAfter);
    EXPECT_FALSE(prompt.isVisible());
    watch.stop();
    question.close();
}

// Whether a lock may close it at once: only while it is shown and nothing modal stands in front of it.
// What was typed is overwritten where the field kept it when it closes.
TEST_F(VaultPasswordPromptTest, IsInFrontOnlyWhileShownWithNothingModalOverItAndLeavesNothingTyped)
{
    EXPECT_FALSE(prompt.isInFront());
    bool alone = false;
    bool underAQuestion = true;
    bool afterTheQuestion = false;
    QString typed;
    PromptDriver driver(prompt, {type(QStringLiteral("secret")), [&] {
                                     alone = prompt.isInFront();
                                     typed = prompt.passwordTextField()->text();
                                     QDialog question;
                                     question.setWindowModality(Qt::ApplicationModal);
                                     question.show();
                                     underAQuestion = prompt.isInFront();
                                     question.close();
                                     afterTheQuestion =
                                         QTest::qWaitFor([&] { return prompt.isInFront(); }, 30000);
                                     prompt.cancelPrompt();
                                 }});
    EXPECT_FALSE(prompt.runForVault(QStringLiteral("Backup"), connect));
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(alone);
    EXPECT_FALSE(underAQuestion);
    EXPECT_TRUE(afterTheQuestion);
    EXPECT_FALSE(prompt.isInFront());
    ASSERT_EQ(typed.size(), 6);
    EXPECT_TRUE(std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isNull(); }))
        << "the typed password is still in the field's memory";
}
