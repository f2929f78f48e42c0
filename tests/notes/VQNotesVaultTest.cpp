/*
 * Checks VQNotesVault against its database file through the NotesFixture helpers. open() and
 * reopen() hand back a vault loaded from the fixture folder with kPass. Database opens the same
 * file with the same passphrase, either to query tables with SQL or to hold a write lock that
 * makes the vault's writes fail. Announcements records the vault's change notifications, and
 * LogCapture collects logged errors. The cases cover what a fresh vault reads back and in which
 * order, refiling and deleting groups, changing the passphrase, loads that are refused, removed
 * notes, saves that fail and are retried, and the file's permission bits.
 */
#include "notes/VQNotesVault.h"

#include "NotesTestSupport.h"
#include "vault/VQVaultReflectorDelegate.h"

#include <QFile>
#include <QSignalSpy>
#include <QTextDocument>
#include <sys/stat.h>

using namespace notestest;
using Kind = platform::ObservableObject::ChangeKind;
using Indexes = platform::ObservableObject::Indexes;

namespace {

// Records in call order each note category the notes vault reports as added or removed. The
// VQVault/VQCategory overloads do nothing, so only the notes-vault callbacks are collected.
struct RecordingReflector : VQVaultReflectorDelegate
{
    void didAddCategory(VQVault *, VQCategory *) override {}
    void didRemoveCategory(VQVault *, VQCategory *) override {}
    void didAddCategory(VQNotesVault *, VQNoteCategory *category) override { added.append(category); }
    void didRemoveCategory(VQNotesVault *, VQNoteCategory *category) override { removed.append(category); }
    QList<VQNoteCategory *> added;
    QList<VQNoteCategory *> removed;
};

using VQNotesVaultTest = NotesFixture;

} // namespace

TEST_F(VQNotesVaultTest, EverythingSavedIsReadBackByANewVaultInLoadOrder)
{
    auto vault = open();
    EXPECT_EQ(vault->indexURL(), databasePath());
    const VQNoteCategory::Ptr work = vault->addCategoryWithTitle(QStringLiteral("Work"));
    const VQNoteCategory::Ptr home = vault->addCategoryWithTitle(QStringLiteral("Home"));
    ASSERT_TRUE(work && home);
    const VQNote::Ptr w1 = vault->addNoteWithTitle(QStringLiteral("w1"), work);
    const VQNote::Ptr loose1 = vault->addNoteWithTitle(QStringLiteral("loose1"));
    const VQNote::Ptr h1 = vault->addNoteWithTitle(QStringLiteral("h1"), home);
    const VQNote::Ptr w2 = vault->addNoteWithTitle(QStringLiteral("w2"), work);
    const VQNote::Ptr loose2 = vault->addNoteWithTitle(QStringLiteral("loose2"));
    ASSERT_TRUE(w1 && loose1 && h1 && w2 && loose2);
    // In memory the vault's list keeps creation order whatever group a note is in; a reload orders
    // it differently.
    EXPECT_EQ(titles(vault->items()), words("w1 loose1 h1 w2 loose2"));
    EXPECT_EQ(work->items(), (QList<VQNote::Ptr>{w1, w2}));

    // The spies exist before the saves so that a signal sent early is not lost; the wait below
    // runs only when a spy has seen nothing yet.
    QSignalSpy w1Used(w1.get(), &VQNote::lastUsedDateChanged);
    QSignalSpy loose1Used(loose1.get(), &VQNote::lastUsedDateChanged);
    QSignalSpy loose2Used(loose2.get(), &VQNote::lastUsedDateChanged);
    w1->setContent(documentWithText(QStringLiteral("first body")));
    w1->save();
    loose2->setContent(documentWithText(QStringLiteral("second body")));
    loose2->save();
    loose1->save(); // no body: stored without content
    // The date each background save wrote reaches its note on the main thread.
    for (QSignalSpy *spy : {&w1Used, &loose1Used, &loose2Used})
        ASSERT_TRUE(spy->count() > 0 || spy->wait(30000));
    // The commit comes after every background save has delivered its date, so the stored dates
    // match the ones collected next.
    ASSERT_TRUE(vault->commit());

    // Creation and last-used dates are kept per title in milliseconds so they can be compared with
    // the reloaded notes.
    QMap<QString, QPair<qint64, qint64>> dates;
    for (const VQNote::Ptr &note : vault->items())
        dates.insert(note->title(),
                     {note->creationDate().toMSecsSinceEpoch(), note->lastUsedDate().toMSecsSinceEpoch()});
    vault->unload();
    EXPECT_FALSE(vault->isLoaded());
    EXPECT_TRUE(vault->items().isEmpty());
    EXPECT_TRUE(vault->categories().isEmpty());

    VQNotesVault reloaded(folder());
    Announcements announced(&reloaded);
    ASSERT_TRUE(reloaded.loadWithPassword(kPass));
    // Notes without group in store order, then each group's notes, group after group.
    EXPECT_EQ(titles(reloaded.items()), words("loose1 loose2 w1 w2 h1"));
    EXPECT_EQ(titles(reloaded.categories()), words("Work Home"));
    // Each loose note is announced alone, then each group's notes as one batch: Work inserts
    // indexes 2 and 3 together and Home inserts index 4.
    EXPECT_EQ(announced.of(Kind::Insertion, "items"),
              (QList<Indexes>{Indexes{0}, Indexes{1}, Indexes{2, 3}, Indexes{4}}));
    EXPECT_EQ(announced.of(Kind::Insertion, "categories"), (QList<Indexes>{Indexes{0}, Indexes{1}}));

    const VQNoteCategory::Ptr loadedWork = reloaded.categories().at(0);
    const VQNoteCategory::Ptr loadedHome = reloaded.categories().at(1);
    EXPECT_EQ(titles(loadedWork->items()), words("w1 w2"));
    EXPECT_EQ(titles(loadedHome->items()), words("h1"));
    for (const VQNote::Ptr &note : reloaded.items()) {
        SCOPED_TRACE(note->title().toStdString());
        // The title's first letter gives the expected group: "w" for Work, "h" for Home, and no
        // group for the loose notes.
        const VQNoteCategory::Ptr expected = note->title().startsWith(u'w')   ? loadedWork
                                             : note->title().startsWith(u'h') ? loadedHome
                                                                              : nullptr;
        EXPECT_EQ(note->category(), expected);
        EXPECT_EQ(note->creationDate().toMSecsSinceEpoch(), dates.value(note->title()).first);
        EXPECT_EQ(note->lastUsedDate().toMSecsSinceEpoch(), dates.value(note->title()).second);
        EXPECT_FALSE(note->haveUnsavedChanges());
    }
    // In the load order "loose1 loose2 w1 w2 h1", index 1 is loose2 and index 2 is w1, which both
    // have saved bodies. Index 0 is loose1, saved without a body, and index 3 is w2, never saved.
    const QList<VQNote::Ptr> items = reloaded.items();
    ASSERT_TRUE(items.at(1)->content());
    EXPECT_EQ(items.at(1)->content()->toPlainText(), QStringLiteral("second body"));
    ASSERT_TRUE(items.at(2)->content());
    EXPECT_EQ(items.at(2)->content()->toPlainText(), QStringLiteral("first body"));
    EXPECT_EQ(items.at(0)->content(), nullptr);
    EXPECT_EQ(items.at(3)->content(), nullptr);

    // Loading again reads and announces nothing.
    announced.entries.clear();
    EXPECT_TRUE(reloaded.loadWithPassword(kPass));
    EXPECT_TRUE(announced.entries.isEmpty());
    // The second load keeps the same note objects and does not build new ones.
    EXPECT_EQ(reloaded.items(), items);
}

TEST_F(VQNotesVaultTest, DeletingAGroupLeavesItsNotesWithoutGroup)
{
    auto vault = open();
    RecordingReflector reflector;
    // The reflector is set before any group is added, so both additions are recorded.
    vault->setReflector(&reflector);
    const VQNoteCategory::Ptr work = vault->addCategoryWithTitle(QStringLiteral("Work"));
    const VQNoteCategory::Ptr home = vault->addCategoryWithTitle(QStringLiteral("Home"));
    EXPECT_EQ(reflector.added, (QList<VQNoteCategory *>{work.get(), home.get()}));
    const VQNote::Ptr a = vault->addNoteWithTitle(QStringLiteral("a"), work);
    const VQNote::Ptr b = vault->addNoteWithTitle(QStringLiteral("b"), work);
    const VQNote::Ptr c = vault->addNoteWithTitle(QStringLiteral("c"), work);
    const QList<VQNote::Ptr> items = vault->items();

    // Refiling changes the groups, never the vault's list.
    vault->moveNote(b, home);
    vault->moveNote(c, nullptr);
    EXPECT_EQ(vault->items(), items);
    EXPECT_EQ(work->items(), QList<VQNote::Ptr>{a});
    EXPECT_EQ(home->items(), QList<VQNote::Ptr>{b});
    EXPECT_EQ(b->category(), home);
    EXPECT_EQ(c->category(), nullptr);

    // Deleting a group drops it from the categories but keeps all three notes in the vault's list,
    // in the same order.
    vault->removeCategory(work);
    EXPECT_EQ(vault->categories(), QList<VQNoteCategory::Ptr>{home});
    EXPECT_EQ(vault->items(), items);
    EXPECT_EQ(reflector.removed, QList<VQNoteCategory *>{work.get()});
    // A group that is not listed any more is deleted again without telling anyone.
    vault->removeCategory(work);
    EXPECT_EQ(reflector.removed, QList<VQNoteCategory *>{work.get()});
    // Cleared so the vault holds no pointer to the local reflector once the block is left.
    vault->setReflector(nullptr);

    vault->unload();
    // Reads the stored rows directly: a and c have a NULL category_id, and only the Home group row
    // is left.
    Database database(databasePath(), kPass);
    EXPECT_EQ(database.query(QStringLiteral("SELECT title FROM VQNoteManagedObject WHERE category_id IS NULL "
                                            "ORDER BY title;")),
              words("a c"));
    EXPECT_EQ(database.query(QStringLiteral("SELECT title FROM VQNoteCategoryManagedObject;")),
              words("Home"));

    vault = open();
    // After reopening, the loose notes a and c come first in store order, then b as Home's only
    // note.
    EXPECT_EQ(titles(vault->items()), words("a c b"));
    EXPECT_EQ(titles(vault->categories()), words("Home"));
    EXPECT_EQ(vault->items().at(0)->category(), nullptr);
    EXPECT_EQ(vault->items().at(2)->category(), vault->categories().at(0));
}

TEST_F(VQNotesVaultTest, ReKeyingOpensWithTheNewPassphraseOnly)
{
    const QString newPass = QStringLiteral("new lantern 43");
    auto vault = open();
    vault->addNoteWithTitle(QStringLiteral("before"));
    // Changing the passphrase keeps the vault loaded, so "after" is written under the new
    // passphrase.
    ASSERT_TRUE(vault->setNewPassword(newPass));
    EXPECT_TRUE(vault->isLoaded());
    vault->addNoteWithTitle(QStringLiteral("after"));
    vault->unload();

    VQNotesVault withOld(folder());
    // The old passphrase no longer opens the file, and the vault stays unloaded.
    EXPECT_FALSE(withOld.loadWithPassword(kPass));
    EXPECT_FALSE(withOld.isLoaded());
    VQNotesVault withNew(folder());
    ASSERT_TRUE(withNew.loadWithPassword(newPass));
    EXPECT_EQ(titles(withNew.items()), words("before after"));
}

TEST_F(VQNotesVaultTest, ARefusedReKeyAnswersFalseAndTheOldPassphraseStillOpens)
{
    auto vault = open();
    vault->addNoteWithTitle(QStringLiteral("kept"));
    // An empty passphrase is refused before the database is touched.
    EXPECT_FALSE(vault->setNewPassword(QString()));
    {
        // Another connection holds the write lock: the engine cannot rewrite the pages.
        Database other(databasePath(), kPass);
        ASSERT_TRUE(other.holdWriteLock());
        EXPECT_FALSE(vault->setNewPassword(QStringLiteral("never applied")));
        // The lock is released before reopening, or the reopen could fail on it.
        other.rollback();
    }
    EXPECT_TRUE(vault->isLoaded());
    // reopen uses kPass, so the contents still open with the old passphrase.
    vault = reopen(std::move(vault));
    EXPECT_EQ(titles(vault->items()), words("kept"));
}

TEST_F(VQNotesVaultTest, AWrongPassphraseOrAnUnloadedVaultChangesNothingOnDisk)
{
    auto vault = open();
    vault->addCategoryWithTitle(QStringLiteral("Group"));
    vault->addNoteWithTitle(QStringLiteral("note"));
    vault->unload();
    // An unloaded vault refuses to change the passphrase.
    EXPECT_FALSE(vault->setNewPassword(QStringLiteral("after unload")));
    // The snapshot is taken once the vault is unloaded; both refused operations below must leave
    // the folder exactly like this.
    const auto before = folderSnapshot(folder());
    ASSERT_TRUE(before.contains(VQNotesVault::kIndexFileName));

    VQNotesVault wrong(folder());
    Announcements announced(&wrong);
    EXPECT_FALSE(wrong.loadWithPassword(QStringLiteral("not the passphrase")));
    EXPECT_FALSE(wrong.isLoaded());
    // A refused load creates no context and announces nothing.
    EXPECT_EQ(wrong.context(), nullptr);
    EXPECT_TRUE(wrong.items().isEmpty());
    EXPECT_TRUE(wrong.categories().isEmpty());
    EXPECT_TRUE(announced.entries.isEmpty());
    EXPECT_FALSE(wrong.setNewPassword(QStringLiteral("new")));
    EXPECT_EQ(folderSnapshot(folder()), before);

    // A vault that was never loaded does not create the database either.
    testsupport::TempDir empty;
    // Points at an empty temporary folder; the refused change must not create any file in it.
    VQNotesVault unopened(empty.path());
    EXPECT_FALSE(unopened.setNewPassword(kPass));
    EXPECT_TRUE(folderSnapshot(empty.path()).isEmpty());
}

TEST_F(VQNotesVaultTest, UnloadingClosesTheDatabaseWhileNotesAreStillHeld)
{
    auto vault = open();
    const VQNote::Ptr held = vault->addNoteWithTitle(QStringLiteral("held"));
    vault->unload();
    // The held note keeps its context after unload, but that context has no store any more.
    ASSERT_TRUE(held->context());
    EXPECT_FALSE(held->context()->hasStore());
    testsupport::LogCapture log;
    held->setTitle(QStringLiteral("too late"));
    // The empty block makes the test wait until the context has run it, after the title write, so
    // the logged error is there to be checked.
    held->context()->performAndWait([] {});
    EXPECT_TRUE(log.contains(QStringLiteral("Error saving note title = ")));

    vault = open();
    // The title written after unload was never stored, so the reopened vault still shows "held".
    EXPECT_EQ(titles(vault->items()), words("held"));
}

TEST_F(VQNotesVaultTest, ARemovedNoteIsFoundNoMore)
{
    auto vault = open();
    const VQNoteCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("Group"));
    const VQNote::Ptr kept = vault->addNoteWithTitle(QStringLiteral("kept"));
    const VQNote::Ptr removed = vault->addNoteWithTitle(QStringLiteral("removed"), group);
    // The URI is taken before removal so the lookup can be repeated afterwards and after
    // reopening.
    const QString uri = removed->objectID().toString();
    EXPECT_EQ(vault->noteWithObjectID(uri), removed);

    Announcements announced(vault.get());
    vault->removeNotes({removed});
    // The removal is announced at index 1, the position of "removed" after "kept".
    EXPECT_EQ(announced.of(Kind::Removal, "items"), QList<Indexes>{Indexes{1}});
    EXPECT_EQ(vault->noteWithObjectID(uri), nullptr);
    EXPECT_EQ(vault->noteWithObjectID(kept->objectID().toString()), kept);
    EXPECT_TRUE(group->items().isEmpty());
    EXPECT_EQ(removed->category(), nullptr);
    // Writes of a removed note's holder touch nothing stored.
    removed->setTitle(QStringLiteral("late title"));
    EXPECT_TRUE(vault->commit());

    // Reopening shows that the removal and the late title reached the store only as a deleted row.
    vault = reopen(std::move(vault));
    EXPECT_EQ(titles(vault->items()), words("kept"));
    EXPECT_EQ(vault->noteWithObjectID(uri), nullptr);
}

TEST_F(VQNotesVaultTest, AFailedSaveIsWrittenByTheNextSuccessfulOne)
{
    auto vault = open();
    const VQNote::Ptr note = vault->addNoteWithTitle(QStringLiteral("draft"));
    testsupport::LogCapture log;
    // A second connection holds the write lock from here on, so every write of the vault fails
    // until the rollback.
    Database other(databasePath(), kPass);
    ASSERT_TRUE(other.holdWriteLock());

    note->setContent(documentWithText(QStringLiteral("kept in memory")));
    note->save();
    note->setTitle(QStringLiteral("final"));
    // drain lets the queued save and title write run against the locked database before the log is
    // checked.
    drain(*vault);
    EXPECT_TRUE(log.contains(QStringLiteral("Error saving note = ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error saving note title = ")));
    EXPECT_FALSE(vault->commit());
    EXPECT_TRUE(log.contains(QStringLiteral("Warning db save failed: ")));
    // Even though nothing was stored, the note reports no unsaved changes and keeps its body and
    // title in memory.
    EXPECT_FALSE(note->haveUnsavedChanges());
    EXPECT_EQ(note->content()->toPlainText(), QStringLiteral("kept in memory"));
    EXPECT_EQ(note->title(), QStringLiteral("final"));

    // With the lock released, the next commit stores both the body and the title, as the reload
    // shows.
    other.rollback();
    EXPECT_TRUE(vault->commit());
    vault = reopen(std::move(vault));
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().at(0)->title(), QStringLiteral("final"));
    ASSERT_TRUE(vault->items().at(0)->content());
    EXPECT_EQ(vault->items().at(0)->content()->toPlainText(), QStringLiteral("kept in memory"));
}

TEST_F(VQNotesVaultTest, TheDatabaseIsPrivateToTheUser)
{
    // Returns the permission bits of the path itself, without following links, or -1 when lstat
    // fails.
    const auto modeOf = [](const QString &path) {
        struct stat st = {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    // Whatever the process's mask lets through, the notes are the user's alone.
    const mode_t mask = ::umask(022);
    auto vault = open();
    vault->addNoteWithTitle(QStringLiteral("note"));
    EXPECT_EQ(modeOf(databasePath()), 0600);

    // A database left readable by others is tightened when it is opened.
    vault->unload();
    // Loosens the mode by hand so the next open has to tighten it again.
    ASSERT_EQ(::chmod(QFile::encodeName(databasePath()).constData(), 0644), 0);
    vault = open();
    EXPECT_EQ(modeOf(databasePath()), 0600);
    EXPECT_EQ(titles(vault->items()), words("note"));
    ::umask(mask);
}
