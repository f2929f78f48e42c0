// The alert catalogue shown through the program's real QMessageBox presenter: what Escape and the
// close button answer, and that names reach the screen as plain text.

#include "AlertTestSupport.h"
#include "shared/QXAnalyticsTracker.h"

#include <QCheckBox>
#include <QLabel>
#include <QUrl>

using testsupport::NextMessageBox;

namespace {

// Converts a UTF-8 literal to QString. The expected texts hold typographic characters such as the
// curly apostrophe and the ellipsis, and fromUtf8 keeps them intact.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// SetUp saves the services it replaces and TearDown puts them back, so later tests in the same
// process see the catalogue as it was. Because no presenter is set, each alert a test raises opens
// a real modal box that a NextMessageBox armed beforehand must close.
class VQAlertManagerMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VQAlertManager::Services services; // no presenter: the real message box
        services.folderChooser = &chooser;
        // Every tracked event is appended to events. Cases clear the list before raising, so
        // lastLabel reads the event of the alert just raised and nothing older.
        services.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        // setServices hands back the services it replaced; keeping them in m_previous is what lets
        // TearDown restore them.
        m_previous = VQAlertManager::setServices(services);
    }
    void TearDown() override { VQAlertManager::setServices(m_previous); }

    // Label of the most recent event, or an empty string when none was recorded. The weak-password
    // case expects "" because that alert records no event.
    QString lastLabel() const
    {
        return events.isEmpty() ? QString() : events.constLast().value(kQXAnalyticsEventLabelKey).toString();
    }

    QList<QVariantMap> events;
    // Tests set its answer and read its calls to learn whether a folder was asked for.
    testsupport::ScriptedFolderChooser chooser;

private:
    VQAlertManager::Services m_previous;
};

// Pairs a name for SCOPED_TRACE with the function that closes the next box. kDismissals holds the
// two ways a user can dismiss without choosing a button: Escape and the window's close button.
struct Dismissal
{
    const char *name;
    void (*act)(QMessageBox *);
};
const Dismissal kDismissals[] = {{"Escape", &NextMessageBox::pressEscape},
                                 {"close button", &NextMessageBox::closeWindow}};

} // namespace

// Runs every dismissal against each of the twelve questions, giving 24 runs. Each run must return
// the answer that leaves things as they are and record the safe button's label.
TEST_F(VQAlertManagerMessageBoxTest, EscapeAndCloseGiveTheAnswerThatChangesNothing)
{
    using M = VQAlertManager;
    struct Case
    {
        const char *name;
        std::function<QVariant()> raise;
        // Compared by text form, so bool answers ("true", "false") and int answers ("-1") can
        // share one column.
        QVariant result;
        // Expected event label. It is empty for the weak-password alert, which records nothing.
        const char *label;
    };
    const Case cases[] = {
        {"quit while processing: stay", [] { return QVariant(M::showProcessingOnQuitAlert()); }, false,
         "Return to Velmo"},
        {"delete group: cancel", [] { return QVariant(M::showDeletingCategoryAlert()); }, -1, "Cancel"},
        {"delete note group: cancel", [] { return QVariant(M::showDeletingNotesCategoryAlert()); }, -1,
         "Cancel"},
        {"access question: cancel", [] { return QVariant(M::askForAccessAtPath(u8("/x"))); }, -1, "Cancel"},
        {"assistant: keep running", [] { return QVariant(M::showKeepAssistantAlert()); }, true,
         "Keep Running"},
        {"delete items: cancel", [] { return QVariant(M::showDeletingItemAlertCount(2)); }, false, "Cancel"},
        {"new drive: cancel",
         [] { return QVariant(M::showNewDriveInformationalAlertWithVaultName(u8("USB"), true)); }, false,
         "Cancel"},
        {"weak password: cancel", [] { return QVariant(M::showWeakPasswordAlert()); }, false, ""},
        {"repair: not now", [] { return QVariant(M::repairVaultAlert(u8("Primary Vault"))); }, false,
         "Cancel"},
        {"repair several: not now", [] { return QVariant(M::repairVaultsAlert()); }, false, "Cancel"},
        {"primary vault lost: locate", [] { return QVariant(M::showDefaultVaultLost()); }, false,
         "Locate Vault..."},
        {"satisfaction: no support page", [] { return QVariant(M::showUserEnjoyVelmoAlert()); }, true,
         "Yes, I’m Good!"},
    };
    for (const Dismissal &dismissal : kDismissals) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(dismissal.name) + ": " + c.name);
            events.clear();
            // Armed before raise so it is waiting when the modal box opens. The test requires
            // acted to be true, meaning the dismissal reached the box, and gaveUp to be false.
            NextMessageBox box(dismissal.act);
            const QVariant result = c.raise();
            EXPECT_TRUE(box.acted);
            EXPECT_FALSE(box.gaveUp);
            // Both sides go through toString, so a bool answer is compared as "true" or "false"
            // and an int as its digits.
            EXPECT_EQ(result.toString().toStdString(), c.result.toString().toStdString());
            EXPECT_EQ(lastLabel().toStdString(), c.label);
        }
    }
}

// A question whose default answer deletes never gives it to Return or Enter: keys the user meant for
// another program (a standing question took the keyboard) answered one and removed a group with its
// notes. Return and Enter give the safe answer, as Escape does; the destructive button still answers
// to its own click.
TEST_F(VQAlertManagerMessageBoxTest, ReturnAndEnterNeverGiveAnAnswerThatDeletes)
{
    using M = VQAlertManager;
    // Each case carries both sides of one question: the safe answer and label that keys must give,
    // and the destructive button and answer that only a click may give.
    struct Case
    {
        const char *name;
        std::function<QVariant()> raise;
        QVariant safeResult;
        const char *safeLabel;
        const char *destructiveButton;
        QVariant destructiveResult;
    };
    const Case cases[] = {
        {"remove an item from the list", [] { return QVariant(M::showDeletingItemAlertCount(1)); }, false,
         "Cancel", "OK", true},
        {"remove items from the list", [] { return QVariant(M::showDeletingItemAlertCount(3)); }, false,
         "Cancel", "OK", true},
        {"delete a note", [] { return QVariant(M::showDeletingNoteAlertCount(1)); }, false, "Cancel", "OK",
         true},
        {"delete notes", [] { return QVariant(M::showDeletingNoteAlertCount(2)); }, false, "Cancel", "OK",
         true},
        {"remove a group with its items", [] { return QVariant(M::showDeletingCategoryAlert()); }, -1,
         "Cancel", "Remove Items", 1},
        {"remove a note group with its notes", [] { return QVariant(M::showDeletingNotesCategoryAlert()); },
         -1, "Cancel", "Remove Notes", 1},
    };
    const Dismissal keys[] = {{"Return", &NextMessageBox::pressReturn},
                              {"Enter", &NextMessageBox::pressEnter}};
    for (const Case &c : cases) {
        for (const Dismissal &key : keys) {
            SCOPED_TRACE(std::string(key.name) + ": " + c.name);
            events.clear();
            QString focused;
            // Records the text of the focused button before the key is sent. The test requires
            // focus to start on the safe button, so a stray Return lands on "Cancel" and not on a
            // delete.
            NextMessageBox box([&](QMessageBox *shown) {
                // qobject_cast yields null when focus is not on a button. focused then stays empty
                // and the focus expectation fails.
                if (auto *button = qobject_cast<QAbstractButton *>(shown->focusWidget()))
                    focused = button->text();
                key.act(shown);
            });
            const QVariant result = c.raise();
            EXPECT_TRUE(box.acted);
            EXPECT_FALSE(box.gaveUp);
            EXPECT_EQ(result.toString().toStdString(), c.safeResult.toString().toStdString());
            EXPECT_EQ(lastLabel().toStdString(), c.safeLabel);
            EXPECT_EQ(focused.toStdString(), c.safeLabel) << "the button the keyboard starts on";
        }
        // After both keys, a real click on the destructive button must still work. For example,
        // "Remove Items" on the group question gives 1, and "OK" on item removal gives true.
        SCOPED_TRACE(std::string("a click: ") + c.name);
        NextMessageBox box([&](QMessageBox *shown) {
            // Matches buttons by their visible text. destructiveButton is a char pointer, so it
            // goes through u8 before comparing.
            for (QAbstractButton *button : shown->buttons()) {
                if (button->text() == u8(c.destructiveButton))
                    button->click();
            }
        });
        const QVariant result = c.raise();
        EXPECT_TRUE(box.acted);
        EXPECT_EQ(result.toString().toStdString(), c.destructiveResult.toString().toStdString());
        // The recorded label of a destructive answer is the button text itself, for example
        // "Remove Notes".
        EXPECT_EQ(lastLabel().toStdString(), c.destructiveButton);
    }
}

// Return and Enter answer the other questions with their default button, as before: "Unhide to…"
// (never "Overwrite") and "Return to Velmo".
TEST_F(VQAlertManagerMessageBoxTest, ReturnGivesTheDefaultAnswerOfTheOtherQuestions)
{
    using M = VQAlertManager;
    // With no folder chosen, the Return that picks the unhide-to button leaves path unwritten and
    // overwrite false. The label still records the unhide choice.
    chooser.answer = std::nullopt;
    QString path = u8("unchanged");
    bool overwrite = false;
    {
        // Each box lives in its own block, so it is destroyed before the next one is armed.
        NextMessageBox box(&NextMessageBox::pressReturn);
        M::showFileExistAtOriginLocationAlert(u8("/x/Same"), &path, &overwrite);
        EXPECT_TRUE(box.acted);
    }
    EXPECT_FALSE(overwrite);
    EXPECT_EQ(lastLabel().toStdString(), "Unhide to…");
    {
        NextMessageBox box(&NextMessageBox::pressReturn);
        EXPECT_FALSE(M::showProcessingOnQuitAlert());
        EXPECT_TRUE(box.acted);
    }
    EXPECT_EQ(lastLabel().toStdString(), "Return to Velmo");
}

// For both dismissals it checks three things: the overwrite question, the large-folder warning run
// as its caller runs it, and three prepared quit questions. None of them may change anything.
TEST_F(VQAlertManagerMessageBoxTest, DismissedUnhideAndPreparedAlertsChangeNothing)
{
    for (const Dismissal &dismissal : kDismissals) {
        SCOPED_TRACE(dismissal.name);
        // The chooser is given a folder so that a dismissal that wrongly opened it would show up,
        // through a changed path or a non-zero calls. calls is reset on each pass.
        chooser.answer = u8("/elsewhere");
        chooser.calls = 0;

        // The overwrite question: neither a folder nor an overwrite.
        QString path = u8("unchanged");
        bool overwrite = false;
        {
            NextMessageBox box(dismissal.act);
            VQAlertManager::showFileExistAtOriginLocationAlert(u8("/x/Same"), &path, &overwrite);
            EXPECT_TRUE(box.acted);
        }
        EXPECT_FALSE(overwrite);
        EXPECT_EQ(path.toStdString(), "unchanged");
        EXPECT_EQ(chooser.calls, 0);
        EXPECT_EQ(lastLabel().toStdString(), "Cancel");

        // The large-folder warning, as its caller runs it: "Abort Hiding", checkbox not ticked.
        shared::AlertDescription large = VQAlertManager::hugeFolderHideWarning();
        large.showsSuppressionButton = true;
        {
            NextMessageBox box([&](QMessageBox *shown) {
                // checkBox() is only dereferenced because showsSuppressionButton was set above.
                // The box is ticked before dismissing, but only buttonCode is checked.
                shown->checkBox()->setChecked(true);
                dismissal.act(shown);
            });
            const shared::AlertResponse response = VQAlertManager::runAlert(large);
            EXPECT_TRUE(box.acted);
            EXPECT_EQ(response.buttonCode, shared::kAlertDefaultReturn);
        }

        // The quit questions answer "Cancel".
        for (const shared::AlertDescription &quit :
             {VQAlertManager::autohideAlert(), VQAlertManager::secureEraseProcessingAlert(),
              VQAlertManager::itemMayBeUsedAlertWithFile(u8("a.txt"), u8("Editor"))}) {
            NextMessageBox box(dismissal.act);
            // Each prepared quit question's "Cancel" answers kAlertAlternateReturn. The message
            // text is streamed into any failure because the inner loop has no trace of its own.
            EXPECT_EQ(VQAlertManager::runAlert(quit).buttonCode, shared::kAlertAlternateReturn)
                << quit.messageText.toStdString();
            EXPECT_TRUE(box.acted);
        }
    }
}

TEST_F(VQAlertManagerMessageBoxTest, NamesAreShownAsPlainText)
{
    // Markup that would become a clickable link if the label read it as rich text. It is used as a
    // folder name, a title, an application name, an informative text and a checkbox title.
    const QString link = u8("<a href=\"https://example.com/\">x</a>");
    struct Shown
    {
        QString text;
        Qt::TextFormat format;
        bool opensLinks;
    };
    // Collects the text, format and link flag of each QLabel that has text, plus the checkbox
    // text, then closes the box. It returns both so each test can check what reached the screen.
    auto showAndRead = [](const std::function<void()> &raise) {
        QList<Shown> labels;
        QString checkbox;
        NextMessageBox box([&](QMessageBox *shown) {
            for (QLabel *label : shown->findChildren<QLabel *>()) {
                // Labels without text are skipped, so only shown texts are checked.
                if (!label->text().isEmpty())
                    labels.append({label->text(), label->textFormat(), label->openExternalLinks()});
            }
            if (shown->checkBox())
                checkbox = shown->checkBox()->text();
            NextMessageBox::closeWindow(shown);
        });
        raise();
        EXPECT_TRUE(box.acted);
        return std::pair(labels, checkbox);
    };
    // Every label must be plain text and must not open links. At least one label must equal
    // expected exactly, which proves the markup was shown literally.
    auto expectPlain = [&](const QList<Shown> &labels, const QString &expected) {
        bool found = false;
        for (const Shown &label : labels) {
            SCOPED_TRACE(label.text.toStdString());
            EXPECT_EQ(label.format, Qt::PlainText);
            EXPECT_FALSE(label.opensLinks);
            found = found || label.text == expected;
        }
        EXPECT_TRUE(found) << expected.toStdString();
    };

    // In the informative text: the path of a folder that contains a vault.
    const QString folder = u8("/srv/") + link;
    auto [informative, noCheckbox] =
        showAndRead([&] { VQAlertManager::showContainsVaultAlert(QUrl::fromLocalFile(folder)); });
    // The template puts two spaces on each side of the path, and the expected text keeps them.
    expectPlain(informative, u8("The folder  ") + folder + u8("  contains vault in use. You cant hide it"));
    // This alert has no checkbox, so the text read for it stays empty.
    EXPECT_TRUE(noCheckbox.isEmpty());

    // In the message text: an item's title.
    auto [message, unused] = showAndRead([&] { VQAlertManager::showFileIsMissingAlert(link); });
    expectPlain(message, u8("\"") + link + u8("\" could not be located."));

    // Both texts and the checkbox of a prepared alert.
    shared::AlertDescription alert = VQAlertManager::itemMayBeUsedAlertWithFile(link, link);
    alert.informativeText = link;
    alert.showsSuppressionButton = true;
    alert.suppressionButtonTitle = link;
    auto [prepared, checkbox] = showAndRead([&] { VQAlertManager::runAlert(alert); });
    // Checks the same labels twice: once for the informative text and once for the message built
    // from the names.
    expectPlain(prepared, link);
    expectPlain(prepared, alert.messageText);
    EXPECT_EQ(checkbox.toStdString(), link.toStdString());
}
