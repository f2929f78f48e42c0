#include "mainwindow/notes/VQNotesEditController.h"

#include "../../notes/NotesTestSupport.h"
#include "mainwindow/notes/VQClickableTextView.h"
#include "platform/timers/Timer.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>
#include <map>

using namespace notestest;
using namespace std::chrono_literals;

namespace {

// A window with the editor's title field and text view and one more field to take the focus, an
// editor over them with a timer and a vault check the test drives, over a real notes vault.
class NotesEditorTest : public NotesFixture
{
protected:
    void SetUp() override
    {
        vault = open();
        auto *layout = new QVBoxLayout(&window);
        titleField = new QLineEdit;
        textView = new VQClickableTextView;
        elsewhere = new QLineEdit;
        layout->addWidget(titleField);
        layout->addWidget(textView);
        layout->addWidget(elsewhere);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window, 30000))
            GTEST_SKIP() << "the test window could not be made active, so focus changes cannot be made";

        VQNotesEditController::Services services;
        services.timerFactory = [this] {
            auto made = std::make_unique<platform::ManualTimer>();
            timer = made.get();
            return made;
        };
        services.checkPrimaryVault = [this] {
            ++checks;
            if (firesInsideCheck > 0) {
                --firesInsideCheck;
                timer->fire();
            }
            return primaryVaultThere;
        };
        editor = std::make_unique<VQNotesEditController>(titleField, textView, services);
        ASSERT_NE(timer, nullptr);
    }
    void TearDown() override
    {
        editor.reset();
        savesOf.clear();
    }

    // A new note of the vault whose saves are counted (each save sets its last-used date).
    VQNote::Ptr addNote(const QString &title)
    {
        VQNote::Ptr note = vault->addNoteWithTitle(title);
        int *count = &savesOf[note.get()];
        QObject::connect(note.get(), &VQNote::lastUsedDateChanged, note.get(), [count] { ++*count; });
        return note;
    }
    // Saves of the note written so far: waits for the writes handed to the vault's queue and for
    // their announcements on the main thread.
    int saves(const VQNote::Ptr &note)
    {
        drain(*vault);
        QCoreApplication::sendPostedEvents();
        const auto found = savesOf.find(note.get());
        return found == savesOf.end() ? 0 : found->second;
    }
    // The plain text of the body stored for the note with this title, read by a second connection;
    // "NULL" for none.
    QString storedText(const QString &title)
    {
        drain(*vault);
        Database database(databasePath(), kPass);
        const QStringList bodies = database.query(
            QStringLiteral("SELECT content FROM VQNoteManagedObject WHERE title = '%1'").arg(title));
        if (bodies.size() != 1)
            return QStringLiteral("<%1 rows>").arg(bodies.size());
        if (bodies.first() == QStringLiteral("NULL"))
            return bodies.first();
        QTextDocument document;
        document.setHtml(bodies.first());
        return document.toPlainText();
    }
    // The note of the reopened vault with this title.
    static VQNote::Ptr noteTitled(const VQNotesVault &vault, const QString &title)
    {
        for (const VQNote::Ptr &note : vault.items()) {
            if (note->title() == title)
                return note;
        }
        ADD_FAILURE() << "no note titled " << title.toStdString();
        return nullptr;
    }

    std::unique_ptr<VQNotesVault> vault;
    QWidget window;
    QLineEdit *titleField = nullptr;
    VQClickableTextView *textView = nullptr;
    QLineEdit *elsewhere = nullptr;
    platform::ManualTimer *timer = nullptr;
    int checks = 0;
    bool primaryVaultThere = true;
    int firesInsideCheck = 0; // ticks of the timer that come while a check runs
    std::unique_ptr<VQNotesEditController> editor;
    std::map<const VQNote *, int> savesOf; // nodes stay where they are
};

} // namespace

TEST_F(NotesEditorTest, TypingSavesAtTheStartAtEachTickWithChangesAndWhenTheViewLosesTheFocus)
{
    const VQNote::Ptr note = addNote(QStringLiteral("Diary"));
    editor->setSelectedNote(note);
    EXPECT_EQ(titleField->text(), QStringLiteral("Diary"));
    EXPECT_TRUE(textView->isEnabled());
    // Showing a note changes nothing of it.
    EXPECT_FALSE(note->haveUnsavedChanges());
    EXPECT_EQ(saves(note), 0);
    EXPECT_FALSE(timer->isActive());

    textView->setFocus();
    QTest::keyClicks(textView, QStringLiteral("Dear"));
    // The first keystroke began the editing: checked, saved at once, autosave every 2 s.
    EXPECT_TRUE(editor->isEditing());
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(saves(note), 1);
    EXPECT_EQ(storedText(QStringLiteral("Diary")), QStringLiteral("D"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000ms);

    ASSERT_TRUE(timer->fire());
    EXPECT_EQ(saves(note), 2);
    EXPECT_EQ(storedText(QStringLiteral("Diary")), QStringLiteral("Dear"));
    // A tick without changes since the last save writes nothing.
    ASSERT_TRUE(timer->fire());
    EXPECT_EQ(saves(note), 2);
    EXPECT_EQ(checks, 3);

    textView->setFontWeight(QFont::Bold);
    QTest::keyClicks(textView, QStringLiteral(" diary"));
    // A context menu or another window leaves the view editing.
    for (const Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        QFocusEvent focusOut(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(textView, &focusOut);
        EXPECT_TRUE(editor->isEditing());
        EXPECT_TRUE(timer->isActive());
    }
    EXPECT_EQ(saves(note), 2);
    elsewhere->setFocus();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(saves(note), 3);
    // Visiting the view without typing writes nothing.
    textView->setFocus();
    elsewhere->setFocus();
    EXPECT_EQ(saves(note), 3);

    editor.reset();
    vault = reopen(std::move(vault));
    const VQNote::Ptr loaded = noteTitled(*vault, QStringLiteral("Diary"));
    ASSERT_TRUE(loaded && loaded->content());
    EXPECT_EQ(loaded->content()->toPlainText(), QStringLiteral("Dear diary"));
    const QTextBlock block = loaded->content()->begin();
    ASSERT_TRUE(block.isValid());
    bool boldSeen = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const bool bold = it.fragment().charFormat().fontWeight() == QFont::Bold;
        EXPECT_EQ(bold, it.fragment().text().contains(QStringLiteral("diary")))
            << it.fragment().text().toStdString();
        boldSeen = boldSeen || bold;
    }
    EXPECT_TRUE(boldSeen);
}

TEST_F(NotesEditorTest, WithoutThePrimaryVaultThereIsNoAutosaveButTheEndOfEditingStillSaves)
{
    const VQNote::Ptr note = addNote(QStringLiteral("Lost"));
    editor->setSelectedNote(note);
    textView->setFocus();

    // Checked at the beginning: missing, so neither a save nor a timer.
    primaryVaultThere = false;
    QTest::keyClicks(textView, QStringLiteral("one"));
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(saves(note), 0);
    elsewhere->setFocus();
    EXPECT_EQ(saves(note), 1);
    EXPECT_EQ(storedText(QStringLiteral("Lost")), QStringLiteral("one"));

    // Missing at a tick: that tick is skipped, the next one saves.
    primaryVaultThere = true;
    textView->setFocus();
    QTest::keyClicks(textView, QStringLiteral(" two"));
    EXPECT_EQ(saves(note), 2);
    primaryVaultThere = false;
    ASSERT_TRUE(timer->fire());
    EXPECT_EQ(saves(note), 2);
    primaryVaultThere = true;
    // The check of a tick may show an alert, in whose event loop the timer fires again: that tick
    // neither checks again nor saves.
    firesInsideCheck = 1;
    ASSERT_TRUE(timer->fire());
    EXPECT_EQ(checks, 4);
    EXPECT_EQ(saves(note), 3);
    EXPECT_EQ(storedText(QStringLiteral("Lost")), QStringLiteral("one two"));

    // Dropped while editing (the window goes at lock): what is unsaved is saved, and the view no
    // longer shows the note's body.
    QTest::keyClicks(textView, QStringLiteral(" three"));
    editor.reset();
    EXPECT_EQ(saves(note), 4);
    EXPECT_EQ(storedText(QStringLiteral("Lost")), QStringLiteral("one two three"));
    EXPECT_NE(textView->document(), note->content());
}

TEST_F(NotesEditorTest, TheTitleFieldFollowsTheNoteAndStoresWhatIsTypedAnEmptyTitleBecomingUntitled)
{
    const VQNote::Ptr note = addNote(QStringLiteral("Groceries"));
    editor->setSelectedNote(note);
    EXPECT_EQ(titleField->text(), QStringLiteral("Groceries"));
    note->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(titleField->text(), QStringLiteral("Renamed"));

    titleField->setFocus();
    titleField->selectAll();
    QTest::keyClick(titleField, Qt::Key_Backspace);
    QTest::keyClick(titleField, Qt::Key_Return);
    EXPECT_EQ(titleField->text(), VQNote::untitledTitle());
    EXPECT_EQ(note->title(), VQNote::untitledTitle());

    titleField->selectAll();
    QTest::keyClicks(titleField, QStringLiteral("Shopping"));
    EXPECT_EQ(note->title(), VQNote::untitledTitle());
    // Leaving the field ends its editing.
    textView->setFocus();
    EXPECT_EQ(note->title(), QStringLiteral("Shopping"));
    // A title is no change of the body.
    EXPECT_EQ(saves(note), 0);

    editor.reset();
    vault = reopen(std::move(vault));
    EXPECT_EQ(titles(vault->items()), QStringList{QStringLiteral("Shopping")});
}

TEST_F(NotesEditorTest, SwitchingToAnotherNoteSavesWhatIsPendingForThePreviousOneFirst)
{
    const VQNote::Ptr first = addNote(QStringLiteral("First"));
    const VQNote::Ptr second = addNote(QStringLiteral("Second"));
    editor->setSelectedNote(first);
    textView->setFocus();
    QTest::keyClicks(textView, QStringLiteral("alpha"));
    EXPECT_EQ(saves(first), 1);
    ASSERT_TRUE(first->haveUnsavedChanges());

    // Switched while the view keeps the focus (a new note, a search): the first note is saved.
    editor->setSelectedNote(second);
    EXPECT_EQ(saves(first), 2);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(storedText(QStringLiteral("First")), QStringLiteral("alpha"));
    EXPECT_EQ(titleField->text(), QStringLiteral("Second"));
    EXPECT_TRUE(textView->document()->isEmpty());
    EXPECT_EQ(storedText(QStringLiteral("Second")), QStringLiteral("NULL"));

    // Typing now edits the second note only.
    QTest::keyClicks(textView, QStringLiteral("beta"));
    EXPECT_EQ(saves(second), 1);
    EXPECT_EQ(first->content()->toPlainText(), QStringLiteral("alpha"));
    ASSERT_TRUE(second->content());
    EXPECT_EQ(second->content()->toPlainText(), QStringLiteral("beta"));

    // A title being typed goes to the note it was typed for.
    titleField->setFocus();
    titleField->end(false);
    QTest::keyClicks(titleField, QStringLiteral(" draft"));
    editor->setSelectedNote(first);
    EXPECT_EQ(second->title(), QStringLiteral("Second draft"));
    EXPECT_EQ(titleField->text(), QStringLiteral("First"));
    EXPECT_EQ(textView->document(), first->content());

    editor.reset();
    vault = reopen(std::move(vault));
    const VQNote::Ptr loadedFirst = noteTitled(*vault, QStringLiteral("First"));
    ASSERT_TRUE(loadedFirst && loadedFirst->content());
    EXPECT_EQ(loadedFirst->content()->toPlainText(), QStringLiteral("alpha"));
    const VQNote::Ptr loadedSecond = noteTitled(*vault, QStringLiteral("Second draft"));
    ASSERT_TRUE(loadedSecond && loadedSecond->content());
    EXPECT_EQ(loadedSecond->content()->toPlainText(), QStringLiteral("beta"));
}

TEST_F(NotesEditorTest, WithNoNoteSelectedTheEditorIsDisabledAndNothingIsWritten)
{
    const VQNote::Ptr note = addNote(QStringLiteral("Only"));
    drain(*vault);
    const auto before = folderSnapshot(folder());
    const auto typeIntoTheEditor = [this] {
        textView->setFocus();
        QTest::keyClicks(textView, QStringLiteral("lost"));
        titleField->setFocus();
        QTest::keyClicks(titleField, QStringLiteral("lost"));
        QTest::keyClick(titleField, Qt::Key_Return);
        elsewhere->setFocus();
    };

    // Before any note is selected.
    EXPECT_FALSE(textView->isEnabled());
    EXPECT_FALSE(titleField->isEnabled());
    typeIntoTheEditor();
    EXPECT_TRUE(textView->document()->isEmpty());
    EXPECT_TRUE(titleField->text().isEmpty());
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(timer->isActive());

    // After the selection went away in the middle of editing: what was typed is saved first.
    editor->setSelectedNote(note);
    textView->setFocus();
    QTest::keyClicks(textView, QStringLiteral("kept"));
    editor->setSelectedNote(nullptr);
    EXPECT_EQ(saves(note), 2);
    EXPECT_EQ(storedText(QStringLiteral("Only")), QStringLiteral("kept"));
    const auto afterSelection = folderSnapshot(folder());
    EXPECT_FALSE(textView->isEnabled());
    EXPECT_TRUE(textView->document()->isEmpty());
    EXPECT_TRUE(titleField->text().isEmpty());
    typeIntoTheEditor();
    EXPECT_FALSE(timer->fire());
    EXPECT_EQ(saves(note), 2);
    EXPECT_EQ(note->content()->toPlainText(), QStringLiteral("kept"));
    EXPECT_EQ(note->title(), QStringLiteral("Only"));
    EXPECT_EQ(folderSnapshot(folder()), afterSelection);
    EXPECT_NE(before, afterSelection);
}

TEST_F(NotesEditorTest, AFailedSaveIsLoggedOnceByTheNoteAndItsTextIsWrittenByTheNextSave)
{
    const VQNote::Ptr note = addNote(QStringLiteral("Locked"));
    const VQNote::Ptr other = addNote(QStringLiteral("Other"));
    editor->setSelectedNote(note);
    testsupport::LogCapture log;
    {
        Database holder(databasePath(), kPass);
        ASSERT_TRUE(holder.holdWriteLock());
        textView->setFocus();
        QTest::keyClicks(textView, QStringLiteral("kept"));
        elsewhere->setFocus();
        // Two saves (at the start, at the end), each failing and reported once.
        EXPECT_EQ(saves(note), 2);
        int reported = 0;
        for (const QString &line : log.lines())
            reported += line.startsWith(QStringLiteral("error:")) ? 1 : 0;
        EXPECT_EQ(reported, 2) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(log.lines().filter(QStringLiteral("Error saving note = ")).size(), 2);
        EXPECT_EQ(textView->toPlainText(), QStringLiteral("kept"));
        // Not written: the note still has changes to save.
        EXPECT_TRUE(QTest::qWaitFor([&] { return note->haveUnsavedChanges(); }, 30000));
        holder.rollback();
    }

    // The next save of any note writes the text kept in the notes context.
    editor->setSelectedNote(other);
    textView->setFocus();
    QTest::keyClicks(textView, QStringLiteral("next"));
    elsewhere->setFocus();
    EXPECT_EQ(storedText(QStringLiteral("Locked")), QStringLiteral("kept"));

    editor.reset();
    vault = reopen(std::move(vault));
    const VQNote::Ptr loaded = noteTitled(*vault, QStringLiteral("Locked"));
    ASSERT_TRUE(loaded && loaded->content());
    EXPECT_EQ(loaded->content()->toPlainText(), QStringLiteral("kept"));
}
