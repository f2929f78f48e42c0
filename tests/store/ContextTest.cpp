/*
 * Tests of store::Context over an EncryptedStore: typed values, row ids and object id texts,
 * relationships and their delete rules, parent and child contexts, failed saves, the store's row
 * cache, reading rows in pieces or with only some properties, and deletion by id. The ContextTest
 * fixture opens a password-keyed store at a temporary path with notesModel and a root context over
 * it. reopen() drops both and opens the file again, so a test can check what really reached the
 * file. Many tests read the store's cached row version through rowForObject: a row that a context
 * holds advances with each saved update, while a row read afresh has version 1.
 */
#include "StoreFixtures.h"
#include "TestSupport.h"
#include "platform/Log.h"
#include "store/StoreError.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace storetest;
using store::Context;
using store::FetchRequest;
using store::ManagedObject;
using store::Predicate;

namespace {

// Entity names of notesModel: a note points at one group through "category", and a group lists its
// notes through "items".
const QString kNote = QStringLiteral("VQNoteManagedObject");
const QString kGroup = QStringLiteral("VQNoteCategoryManagedObject");

// Fixture whose store and root context are rebuilt by reopen(). Tests that need another model open
// their own unkeyed store in a TempDir of their own.
class ContextTest : public ::testing::Test
{
protected:
    // Opens the store before each test, so every TEST_F starts with an empty file and a root
    // context.
    void SetUp() override
    {
        m_path = m_dir.file(QStringLiteral("litera"));
        m_model = notesModel();
        reopen();
    }
    // Drops the context first and then the store, and opens the same path with the same model and
    // password. Anything a test did not save before calling this is gone, and counts read
    // afterwards come from the file.
    void reopen()
    {
        m_context.reset();
        m_store.reset();
        m_store = EncryptedStore::makeStoreWithDatabaseURL(m_path, m_model, QStringLiteral("pw"));
        ASSERT_TRUE(m_store);
        m_context = Context::makeRoot(m_store);
    }
    // Fetches every object of `entity` in `context`. A failed fetch is recorded as a non-fatal
    // failure, and the helper then gives an empty list so the test can go on.
    QList<ManagedObject *> all(const std::shared_ptr<Context> &context, const QString &entity)
    {
        auto r = context->fetch(FetchRequest(entity));
        EXPECT_TRUE(r);
        return r.value_or(QList<ManagedObject *>());
    }

    // Lives as long as the fixture, so the file outlasts every reopen() within a test.
    testsupport::TempDir m_dir;
    QString m_path;
    // One model for the whole test: ids name its entities.
    std::shared_ptr<const store::Model> m_model;
    // Replaced by each reopen(); contexts a test makes from it stay over the old store object.
    std::shared_ptr<EncryptedStore> m_store;
    // Root context over m_store. It is rebuilt by reopen(), so pointers to its objects must not be
    // kept across a reopen.
    std::shared_ptr<Context> m_context;
};

// Each value goes through a save and a second root context, which reads it from the store rather
// than from the context that wrote it.
TEST_F(ContextTest, ValuesOfEveryTypeSurviveASaveAndReopen)
{
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("tabula")), shapesModel());
    ASSERT_TRUE(s);
    // Millisecond precision in UTC: the equality below also checks that the milliseconds and the
    // time zone come back as they went in.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // Values picked to catch lossy storage: non-ASCII text, -(2^53 + 1), which a double cannot
    // hold exactly, 0.1, which has no exact binary form, and a blob with NUL bytes whose length is
    // given explicitly so that it is not cut at the first zero.
    const QVariantMap values{{QStringLiteral("name"), QStringLiteral("żółw ☃")},
                             {QStringLiteral("count"), qlonglong(-9007199254740993LL)},
                             {QStringLiteral("ratio"), 0.1},
                             {QStringLiteral("flag"), true},
                             {QStringLiteral("when"), when},
                             {QStringLiteral("blob"), QByteArray("\0\1\2", 3)}};
    store::ObjectId id;
    {
        auto context = Context::makeRoot(s);
        on(context, [&] {
            ManagedObject *o = context->insertObject(QStringLiteral("Shape"));
            for (auto it = values.begin(); it != values.end(); ++it)
                EXPECT_TRUE(o->setValue(it.key(), it.value())) << it.key().toStdString();
            id = o->objectId();
            ASSERT_TRUE(context->save());
        });
    }
    auto context = Context::makeRoot(s);
    on(context, [&] {
        ManagedObject *o = context->existingObjectWithId(id);
        ASSERT_TRUE(o);
        for (auto it = values.begin(); it != values.end(); ++it)
            EXPECT_EQ(o->value(it.key()), it.value()) << it.key().toStdString();
        // "box" was never set, so it reads back as an invalid QVariant and not as a default value.
        EXPECT_FALSE(o->value(QStringLiteral("box")).isValid());
    });
}

// Each setValue that does not fit the model answers false: an int for the string "title", a string
// for the date "creationDate", an unknown key, and a note's id for "category", which only takes a
// group.
TEST_F(ContextTest, ValuesOfTheWrongTypeAreRefused)
{
    testsupport::LogCapture log;
    on(m_context, [&] {
        ManagedObject *note = m_context->insertObject(kNote);
        EXPECT_FALSE(note->setValue(QStringLiteral("title"), 42));
        EXPECT_FALSE(note->setValue(QStringLiteral("creationDate"), QStringLiteral("yesterday")));
        EXPECT_FALSE(note->setValue(QStringLiteral("nope"), 1));
        ManagedObject *other = m_context->insertObject(kNote);
        EXPECT_FALSE(note->setValue(QStringLiteral("category"), QVariant::fromValue(other->objectId())));
        // The refused int left "title" unset; a refused value is not converted and stored.
        EXPECT_FALSE(note->value(QStringLiteral("title")).isValid());
    });
}

// Each entity counts its own row ids from 1 (note 1, group 1, note 2). After a restart the next
// note gets 3, so the counter is kept in the file and does not restart.
TEST_F(ContextTest, RowIdsCountPerTableAndContinueAfterRestart)
{
    on(m_context, [&] {
        EXPECT_EQ(m_context->insertObject(kNote)->objectId().rowId(), 1);
        EXPECT_EQ(m_context->insertObject(kGroup)->objectId().rowId(), 1);
        EXPECT_EQ(m_context->insertObject(kNote)->objectId().rowId(), 2);
        ASSERT_TRUE(m_context->save());
    });
    reopen();
    on(m_context, [&] { EXPECT_EQ(m_context->insertObject(kNote)->objectId().rowId(), 3); });
}

// The id text carries the store's identity. A text naming the store "other", a valid text with one
// character added, and text without the scheme all give a null id instead of an object of this
// store.
TEST_F(ContextTest, ObjectIdTextRoundTrips)
{
    on(m_context, [&] {
        ManagedObject *note = m_context->insertObject(kNote);
        const QString text = note->objectId().toString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("x-velmo-store://")));
        EXPECT_EQ(m_context->objectIdForUri(text), note->objectId());
        EXPECT_TRUE(m_context->objectIdForUri(QStringLiteral("x-velmo-store://other/VQNoteManagedObject/p1"))
                        .isNull());
        EXPECT_TRUE(m_context->objectIdForUri(text + QStringLiteral("x")).isNull());
        EXPECT_TRUE(m_context->objectIdForUri(QStringLiteral("garbage")).isNull());
    });
}

// The note leaves the group as soon as the group is deleted in the context, before any save. The
// reopen then shows that the cleared reference was written as well.
TEST_F(ContextTest, DeletingAGroupNullifiesItsNotes)
{
    store::ObjectId noteId;
    on(m_context, [&] {
        ManagedObject *group = m_context->insertObject(kGroup);
        ManagedObject *note = m_context->insertObject(kNote);
        note->setObject(QStringLiteral("category"), group);
        // The inverse "items" follows setObject at once, without a save.
        EXPECT_EQ(group->objects(QStringLiteral("items")), QList<ManagedObject *>{note});
        ASSERT_TRUE(m_context->save());
        noteId = note->objectId();
        m_context->deleteObject(group);
        EXPECT_EQ(note->object(QStringLiteral("category")), nullptr);
        ASSERT_TRUE(m_context->save());
    });
    reopen();
    on(m_context, [&] {
        EXPECT_TRUE(all(m_context, kGroup).isEmpty());
        ManagedObject *note = m_context->existingObjectWithId(noteId);
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->value(QStringLiteral("category")).isValid());
    });
}

// A child's save goes only into its parent. A third root context over the same store still counts
// no notes until the parent saves.
TEST_F(ContextTest, ChildSavePushesIntoTheParentOnly)
{
    auto child = Context::makeChild(m_context);
    store::ObjectId id;
    on(child, [&] {
        ManagedObject *note = child->insertObject(kNote);
        note->setValue(QStringLiteral("title"), QStringLiteral("draft"));
        id = note->objectId();
        ASSERT_TRUE(child->save());
        EXPECT_FALSE(child->hasChanges());
    });
    on(m_context, [&] {
        EXPECT_TRUE(m_context->hasChanges());
        ManagedObject *note = m_context->existingObjectWithId(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->value(QStringLiteral("title")).toString(), QStringLiteral("draft"));
    });
    // Nothing reached the file yet.
    {
        auto other = Context::makeRoot(m_store);
        on(other, [&] { EXPECT_EQ(other->count(FetchRequest(kNote)), 0); });
    }
    on(m_context, [&] { ASSERT_TRUE(m_context->save()); });
    reopen();
    on(m_context, [&] { EXPECT_EQ(m_context->count(FetchRequest(kNote)), 1); });
}

// One value read as the context sees it: a child's unsaved change, else the stored value; a missing
// object or property is an error.
TEST_F(ContextTest, ReadValueSeesTheValueAsTheContextDoes)
{
    store::ObjectId id;
    on(m_context, [&] {
        ManagedObject *note = m_context->insertObject(kNote);
        note->setValue(QStringLiteral("title"), QStringLiteral("stored"));
        id = note->objectId();
        ASSERT_TRUE(m_context->save());
    });
    reopen();
    auto child = Context::makeChild(m_context);
    on(child, [&] {
        EXPECT_EQ(child->readValue(id, QStringLiteral("title")), QVariant(QStringLiteral("stored")));
        EXPECT_EQ(child->readValue(id, QStringLiteral("title")), QVariant(QStringLiteral("stored")));
    });
    on(m_context, [&] {
        EXPECT_EQ(m_context->readValue(id, QStringLiteral("title")), QVariant(QStringLiteral("stored")));
        // Reading a value through the parent leaves the parent without changes.
        EXPECT_FALSE(m_context->hasChanges());
    });
    on(child, [&] {
        child->existingObjectWithId(id)->setValue(QStringLiteral("title"), QStringLiteral("changed"));
        EXPECT_EQ(child->readValue(id, QStringLiteral("title")), QVariant(QStringLiteral("changed")));
        platform::Error error;
        // An unknown key answers nothing and sets the error.
        EXPECT_FALSE(child->readValue(id, QStringLiteral("no such key"), &error));
        EXPECT_FALSE(error.isNull());
        // Same entity and store, with a row id 100 above the only note, so no such row exists.
        const store::ObjectId missing(id.entity(), id.rowId() + 100, id.storeId());
        EXPECT_FALSE(child->readValue(missing, QStringLiteral("title")));
    });
    // The child's "changed" stays in the child because the child never saved; the parent still
    // reads the stored title.
    on(m_context, [&] {
        EXPECT_EQ(m_context->readValue(id, QStringLiteral("title")), QVariant(QStringLiteral("stored")));
    });
}

// The parent saves "v1" and keeps "v2" unsaved; the child sees v2, and its own v3 goes up through
// the parent's save into the file.
TEST_F(ContextTest, ChildSeesParentChangesAndUpdatesFlowUp)
{
    store::ObjectId id;
    on(m_context, [&] {
        ManagedObject *note = m_context->insertObject(kNote);
        note->setValue(QStringLiteral("title"), QStringLiteral("v1"));
        ASSERT_TRUE(m_context->save());
        id = note->objectId();
        note->setValue(QStringLiteral("title"), QStringLiteral("v2")); // unsaved in the parent
    });
    auto child = Context::makeChild(m_context);
    on(child, [&] {
        ManagedObject *note = child->existingObjectWithId(id);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->value(QStringLiteral("title")).toString(), QStringLiteral("v2"));
        note->setValue(QStringLiteral("title"), QStringLiteral("v3"));
        ASSERT_TRUE(child->save());
    });
    on(m_context, [&] {
        EXPECT_EQ(m_context->existingObjectWithId(id)->value(QStringLiteral("title")).toString(),
                  QStringLiteral("v3"));
        ASSERT_TRUE(m_context->save());
    });
    reopen();
    on(m_context, [&] {
        EXPECT_EQ(m_context->existingObjectWithId(id)->value(QStringLiteral("title")).toString(),
                  QStringLiteral("v3"));
    });
}

// Inside the child, fetches, predicates and counts combine the stored rows with the child's
// unsaved update, delete and insert.
TEST_F(ContextTest, FetchesIncludeUnsavedChanges)
{
    on(m_context, [&] {
        for (const char *t : {"a", "b", "c"}) {
            ManagedObject *n = m_context->insertObject(kNote);
            n->setValue(QStringLiteral("title"), QString::fromLatin1(t));
        }
        ASSERT_TRUE(m_context->save());
    });
    auto child = Context::makeChild(m_context);
    on(child, [&] {
        // The expectations below rely on this unsorted fetch giving insertion order, so notes[0]
        // is "a" (renamed to "z") and notes[1] is "b" (deleted).
        auto notes = *child->fetch(FetchRequest(kNote));
        ASSERT_EQ(notes.size(), 3);
        notes[0]->setValue(QStringLiteral("title"), QStringLiteral("z"));
        child->deleteObject(notes[1]);
        child->insertObject(kNote)->setValue(QStringLiteral("title"), QStringLiteral("b2"));
        FetchRequest sorted(kNote);
        sorted.sortDescriptors = {{QStringLiteral("title"), false}};
        QStringList titles;
        const QList<ManagedObject *> sortedNotes = child->fetch(sorted).value();
        for (ManagedObject *n : sortedNotes)
            titles << n->value(QStringLiteral("title")).toString();
        // The sort is descending by title over z, c and b2; the deleted "b" takes no place in it.
        EXPECT_EQ(titles, (QStringList{QStringLiteral("z"), QStringLiteral("c"), QStringLiteral("b2")}));
        FetchRequest filtered(kNote);
        filtered.predicate =
            Predicate::compare(QStringLiteral("title"), Predicate::Operator::BeginsWith, QStringLiteral("b"));
        // Only "b2" begins with "b", because the stored "b" is deleted in the child.
        EXPECT_EQ(child->fetch(filtered)->size(), 1);
        filtered.predicate =
            Predicate::compare(QStringLiteral("title"), Predicate::Operator::Equal, QStringLiteral("a"));
        // "a" was renamed to "z", so the stored value "a" no longer matches.
        EXPECT_TRUE(child->fetch(filtered)->isEmpty());
        // Three notes: z, c and b2.
        EXPECT_EQ(child->count(FetchRequest(kNote)), 3);
    });
}

// Two cases: a batch handed straight to executeSave that the store refuses, and a root save that
// fails because the store was detached. In both, nothing of the failed save may show up
// afterwards.
TEST_F(ContextTest, FailedSaveKeepsChangesPendingAndCacheIntact)
{
    store::ObjectId id;
    on(m_context, [&] {
        ManagedObject *n = m_context->insertObject(kNote);
        n->setValue(QStringLiteral("title"), QStringLiteral("old"));
        ASSERT_TRUE(m_context->save());
        id = n->objectId();
    });
    // A second context holds the object's cached row while the first one fails to save.
    auto reader = Context::makeRoot(m_store);
    // The reader holds the object, so the store keeps its row cached while the broken batch runs.
    on(reader, [&] { ASSERT_TRUE(reader->existingObjectWithId(id)); });
    // One batch mixing a valid update, an insert at row 50, and a delete of an id that belongs to
    // another store. The whole batch fails, so the valid update must not be applied either.
    store::SaveChanges broken;
    const int titleIndex = id.entity()->propertyIndex(QStringLiteral("title"));
    // A change carries one value slot per property of the entity, and only the listed indices
    // count as changed; here only "title" is set.
    QList<QVariant> values(id.entity()->propertyCount());
    values[titleIndex] = QStringLiteral("new");
    broken.updated.append(store::ObjectChange{id, values, {titleIndex}});
    QList<QVariant> fresh(id.entity()->propertyCount());
    fresh[titleIndex] = QStringLiteral("inserted");
    broken.inserted.append(
        store::ObjectChange{store::ObjectId(id.entity(), 50, m_store->identifier()), fresh, {}});
    broken.deleted.append(store::ObjectId(id.entity(), 5, QStringLiteral("another store")));
    platform::Error error;
    EXPECT_FALSE(m_store->executeSave(broken, &error));
    EXPECT_FALSE(error.isNull());
    auto after = Context::makeRoot(m_store);
    on(after, [&] {
        // A new root context still reads "old": the update of the failed batch did not reach the
        // file or the cache.
        EXPECT_EQ(after->existingObjectWithId(id)->value(QStringLiteral("title")).toString(),
                  QStringLiteral("old"));
        EXPECT_EQ(after->count(FetchRequest(kNote)), 1); // the insert of the failed save is not there
    });
    // The cached row of the reader kept its values and version.
    EXPECT_EQ(m_store->rowForObject(id)->version, 1u);

    // A failed root save leaves the context's changes pending for the next try.
    on(m_context, [&] {
        m_context->existingObjectWithId(id)->setValue(QStringLiteral("title"), QStringLiteral("pending"));
    });
    // After detachStore the context has no store to save into, so the save below fails with
    // StoreClosed and the pending title stays a change.
    m_context->detachStore();
    on(m_context, [&] {
        EXPECT_FALSE(m_context->save(&error));
        EXPECT_EQ(error.code(), store::StoreClosed);
        EXPECT_TRUE(m_context->hasChanges());
    });
}

// Another context holding the object keeps its row cached, and a save from the first context moves
// that cached row to version 2 with the new title.
TEST_F(ContextTest, SavedUpdateAdvancesTheCachedRow)
{
    store::ObjectId id;
    on(m_context, [&] {
        ManagedObject *n = m_context->insertObject(kNote);
        n->setValue(QStringLiteral("title"), QStringLiteral("first"));
        n->setValue(QStringLiteral("content"), QByteArray("body"));
        ASSERT_TRUE(m_context->save());
        id = n->objectId();
    });
    auto reader = Context::makeRoot(m_store);
    // Until a context holds the object, the store has no cached row to advance.
    on(reader, [&] { ASSERT_TRUE(reader->existingObjectWithId(id)); }); // caches the row
    EXPECT_EQ(m_store->rowForObject(id)->version, 1u);
    on(m_context, [&] {
        m_context->existingObjectWithId(id)->setValue(QStringLiteral("title"), QStringLiteral("second"));
        ASSERT_TRUE(m_context->save());
    });
    const auto row = m_store->rowForObject(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->version, 2u);
    EXPECT_EQ(row->values.value(id.entity()->propertyIndex(QStringLiteral("title"))).toString(),
              QStringLiteral("second"));
    // Only "title" was updated; the cached row still carries "content" from the first save.
    EXPECT_EQ(row->values.value(id.entity()->propertyIndex(QStringLiteral("content"))).toByteArray(),
              QByteArray("body"));
    // Once no context holds the object, the row is read afresh (version 1 again).
    reader.reset();
    // No context holds the object any more, so rowForObject reads it anew, and a fresh row starts
    // at version 1.
    EXPECT_EQ(m_store->rowForObject(id)->version, 1u);
}

// A performAndWait inside a perform block on the same context runs the inner block instead of
// waiting for its own queue.
TEST_F(ContextTest, PerformAndWaitInsidePerformDoesNotDeadlock)
{
    // Atomic, because the perform block may run on another thread than the test.
    std::atomic<int> steps{0};
    m_context->perform([&] {
        m_context->performAndWait([&] { ++steps; });
        ++steps;
    });
    // Queued behind the perform, so by the time it returns all three increments have run.
    m_context->performAndWait([&] { ++steps; });
    EXPECT_EQ(steps, 3);
}

// Row id 99 never existed: the lookup gives null and reports ObjectNotFound instead of making an
// empty object.
TEST_F(ContextTest, MissingObjectIsNotFound)
{
    on(m_context, [&] {
        platform::Error error;
        const store::ObjectId ghost(m_store->model()->entity(kNote), 99, m_store->identifier());
        EXPECT_EQ(m_context->existingObjectWithId(ghost, &error), nullptr);
        EXPECT_EQ(error.code(), store::ObjectNotFound);
    });
}

// --- Two contexts over one store: changes and references to rows another context deleted.

struct StaleChangeCase
{
    // Names the case in test output and in the generated test names ("Update", "Delete").
    const char *name;
    // Changes the group that the other context has deleted meanwhile.
    std::function<void(Context *, ManagedObject *group)> change;
};

// gtest calls this to print a parameter, so a failure shows the case's name rather than the
// struct's bytes.
void PrintTo(const StaleChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Runs with the ContextTest fixture once for each StaleChangeCase.
class StaleChangeTest : public ContextTest, public ::testing::WithParamInterface<StaleChangeCase>
{
};

// Saving a change of a row that is gone fails and names the object; nothing is written, and the
// change stays pending.
TEST_P(StaleChangeTest, ChangeOfARowDeletedElsewhereIsAnError)
{
    // Two contexts: the stale one loads the group, m_context deletes and saves it, and the stale
    // one then changes its copy.
    store::ObjectId groupId;
    on(m_context, [&] {
        ManagedObject *group = m_context->insertObject(kGroup);
        group->setValue(QStringLiteral("title"), QStringLiteral("Work"));
        ASSERT_TRUE(m_context->save());
        groupId = group->objectId();
    });
    auto stale = Context::makeRoot(m_store);
    // Loading the group here gives the stale context an object that stays in it after the row is
    // deleted.
    on(stale, [&] { ASSERT_TRUE(stale->existingObjectWithId(groupId)); });
    on(m_context, [&] {
        m_context->deleteObject(m_context->existingObjectWithId(groupId));
        ASSERT_TRUE(m_context->save());
    });
    on(stale, [&] {
        ManagedObject *group = stale->existingObjectWithId(groupId);
        ASSERT_TRUE(group);
        GetParam().change(stale.get(), group);
        platform::Error error;
        EXPECT_FALSE(stale->save(&error));
        EXPECT_EQ(error.code(), store::ObjectNotFound) << error.toString().toStdString();
        // The error names the object by its id text, so a caller can tell which object failed.
        EXPECT_TRUE(error.description().contains(groupId.toString())) << error.toString().toStdString();
        EXPECT_TRUE(stale->hasChanges());
    });
    stale.reset();
    reopen();
    // Neither the update nor the second delete wrote anything: the file has no group.
    on(m_context, [&] { EXPECT_EQ(m_context->count(FetchRequest(kGroup)), 0); });
}

// Both ways of touching a deleted row, an update and a second delete, must fail in the same way.
INSTANTIATE_TEST_SUITE_P(DeletedElsewhere, StaleChangeTest,
                         ::testing::Values(StaleChangeCase{"Update",
                                                           [](Context *, ManagedObject *group) {
                                                               group->setValue(QStringLiteral("title"),
                                                                               QStringLiteral("Play"));
                                                           }},
                                           StaleChangeCase{"Delete",
                                                           [](Context *context, ManagedObject *group) {
                                                               context->deleteObject(group);
                                                           }}),
                         [](const auto &param) { return std::string(param.param.name); });

// A context that still holds a group deleted elsewhere puts a note into it: the note is saved
// without a group (the group's notes lose it when it is deleted), and the group's id is never
// handed out again, not even after a restart, so the note cannot join a new group.
TEST_F(ContextTest, StaleReferenceToADeletedGroupIsClearedAndItsIdNeverReturns)
{
    // "Work" is kept, and "Home" becomes the one deleted elsewhere.
    store::ObjectId noteId, homeId;
    on(m_context, [&] {
        m_context->insertObject(kGroup)->setValue(QStringLiteral("title"), QStringLiteral("Work"));
        // Inserted after "Work", so its row id is the highest; an id handed out again would show
        // up as the next group's id.
        ManagedObject *home = m_context->insertObject(kGroup); // the largest group id
        home->setValue(QStringLiteral("title"), QStringLiteral("Home"));
        ManagedObject *note = m_context->insertObject(kNote);
        ASSERT_TRUE(m_context->save());
        noteId = note->objectId();
        homeId = home->objectId();
    });
    auto stale = Context::makeRoot(m_store);
    on(stale, [&] {
        ASSERT_TRUE(stale->existingObjectWithId(noteId));
        ASSERT_TRUE(stale->existingObjectWithId(homeId));
    });
    on(m_context, [&] {
        m_context->deleteObject(m_context->existingObjectWithId(homeId));
        ASSERT_TRUE(m_context->save());
    });
    testsupport::LogCapture log;
    on(stale, [&] {
        ManagedObject *note = stale->existingObjectWithId(noteId);
        // The stale context still has Home, so setting it succeeds; the save then drops the
        // reference instead of failing, because the relationship has an inverse.
        ASSERT_TRUE(note->setObject(QStringLiteral("category"), stale->existingObjectWithId(homeId)));
        platform::Error error;
        ASSERT_TRUE(stale->save(&error)) << error.toString().toStdString();
        EXPECT_FALSE(note->value(QStringLiteral("category")).isValid());
    });
    stale.reset();
    reopen();
    on(m_context, [&] {
        ManagedObject *group = m_context->insertObject(kGroup);
        // After a restart the new group's id still lies above the deleted Home's, so the note's
        // old reference cannot point at it.
        EXPECT_GT(group->objectId().rowId(), homeId.rowId());
        group->setValue(QStringLiteral("title"), QStringLiteral("New"));
        ASSERT_TRUE(m_context->save());
    });
    reopen();
    on(m_context, [&] {
        ManagedObject *note = m_context->existingObjectWithId(noteId);
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->value(QStringLiteral("category")).isValid());
        FetchRequest ungrouped(kNote);
        ungrouped.predicate =
            Predicate::compare(QStringLiteral("category"), Predicate::Operator::Equal, QVariant());
        EXPECT_EQ(m_context->count(ungrouped), 1);
        // No group lists the note, neither Work nor New.
        for (ManagedObject *group : all(m_context, kGroup))
            EXPECT_TRUE(group->objects(QStringLiteral("items")).isEmpty())
                << group->value(QStringLiteral("title")).toString().toStdString();
        // Deleting the newest group and starting again does not bring its id back either.
        const QList<ManagedObject *> groups = all(m_context, kGroup);
        // Work and New. The code takes last() to be New, the group inserted last.
        ASSERT_EQ(groups.size(), 2);
        homeId = groups.last()->objectId();
        m_context->deleteObject(groups.last());
        ASSERT_TRUE(m_context->save());
    });
    reopen();
    // The deleted New's id is not handed out after a restart either.
    on(m_context, [&] { EXPECT_GT(m_context->insertObject(kGroup)->objectId().rowId(), homeId.rowId()); });
}

// A group is deleted by a context that never saw the note another context put into it meanwhile:
// the note loses its group in the file and for every context that reads it afterwards.
TEST_F(ContextTest, DeletingARowClearsStoredReferencesTheDeletingContextDidNotSee)
{
    // The deleting context marks the group deleted before the note refers to it, and saves only
    // after the note has been saved with that reference.
    store::ObjectId groupId, noteId;
    on(m_context, [&] {
        ManagedObject *group = m_context->insertObject(kGroup);
        ASSERT_TRUE(m_context->save());
        groupId = group->objectId();
    });
    auto deleter = Context::makeRoot(m_store);
    // Marked deleted but not saved yet, so m_context can still put a note into the group.
    on(deleter, [&] { deleter->deleteObject(deleter->existingObjectWithId(groupId)); });
    on(m_context, [&] {
        ManagedObject *note = m_context->insertObject(kNote);
        note->setObject(QStringLiteral("category"), m_context->existingObjectWithId(groupId));
        ASSERT_TRUE(m_context->save());
        noteId = note->objectId();
    });
    // While the reader holds the note, its row stays cached with the old category; the later
    // delete must clear it there as well as in the file.
    auto reader = Context::makeRoot(m_store); // keeps the note's row cached in the store
    on(reader, [&] {
        EXPECT_EQ(reader->existingObjectWithId(noteId)->value(QStringLiteral("category")),
                  QVariant::fromValue(groupId));
    });
    // The deleter never saw the note, yet its save clears the note's category.
    on(deleter, [&] { ASSERT_TRUE(deleter->save()); });
    auto fresh = Context::makeRoot(m_store);
    on(fresh, [&] {
        // A fresh context reads the note without its group, from the cached row the reader still
        // holds.
        EXPECT_FALSE(fresh->existingObjectWithId(noteId)->value(QStringLiteral("category")).isValid());
    });
    fresh.reset();
    reader.reset();
    deleter.reset();
    // With every context gone and the store reopened, the file itself has the note without a
    // group.
    reopen();
    on(m_context, [&] {
        EXPECT_FALSE(m_context->existingObjectWithId(noteId)->value(QStringLiteral("category")).isValid());
    });
}

// A to-one relationship without an inverse has no rule for a target that is gone: a save that
// points it at a row deleted elsewhere is refused, and nothing of it is written.
TEST(ContextReferenceTest, ReferenceWithoutInverseToADeletedRowIsRefused)
{
    // A builder given no version number. "cover" has no inverse, so there is no rule for clearing
    // it when the picture goes.
    store::Model::Builder builder;
    builder.entity(QStringLiteral("Item"))
        .attribute(QStringLiteral("name"), QMetaType::QString)
        .toOne(QStringLiteral("cover"), QStringLiteral("Picture"));
    builder.entity(QStringLiteral("Picture")).attribute(QStringLiteral("name"), QMetaType::QString);
    const auto model = builder.build();
    ASSERT_TRUE(model);
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("tabula")), model);
    ASSERT_TRUE(s);
    store::ObjectId pictureId;
    auto writer = Context::makeRoot(s);
    on(writer, [&] {
        ManagedObject *picture = writer->insertObject(QStringLiteral("Picture"));
        ASSERT_TRUE(writer->save());
        pictureId = picture->objectId();
    });
    auto stale = Context::makeRoot(s);
    on(stale, [&] { ASSERT_TRUE(stale->existingObjectWithId(pictureId)); });
    on(writer, [&] {
        writer->deleteObject(writer->existingObjectWithId(pictureId));
        ASSERT_TRUE(writer->save());
    });
    on(stale, [&] {
        ManagedObject *item = stale->insertObject(QStringLiteral("Item"));
        item->setValue(QStringLiteral("name"), QStringLiteral("orphan"));
        // Setting the reference succeeds in the stale context; only the save checks the target
        // against the store.
        ASSERT_TRUE(item->setObject(QStringLiteral("cover"), stale->existingObjectWithId(pictureId)));
        platform::Error error;
        EXPECT_FALSE(stale->save(&error));
        EXPECT_EQ(error.code(), store::ObjectNotFound) << error.toString().toStdString();
        EXPECT_TRUE(error.description().contains(pictureId.toString())) << error.toString().toStdString();
    });
    auto reader = Context::makeRoot(s);
    // The refused save wrote nothing: not even the Item, whose own values were fine.
    on(reader, [&] { EXPECT_EQ(reader->count(FetchRequest(QStringLiteral("Item"))), 0); });
}

} // namespace

namespace {

// Four children over one parent, each on its own queue, each doing 50 insert-and-save blocks.
// Every child save goes into the same parent while the others run.
TEST(ContextThreadsTest, ChildrenOnTheirOwnQueuesSaveIntoOneParent)
{
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("tabula")), notesModel());
    ASSERT_TRUE(s);
    auto parent = Context::makeRoot(s);
    constexpr int kChildren = 4;
    constexpr int kNotes = 50;
    std::vector<std::shared_ptr<Context>> children;
    std::atomic<int> failures{0};
    for (int c = 0; c < kChildren; ++c) {
        children.push_back(Context::makeChild(parent));
        auto child = children.back();
        for (int n = 0; n < kNotes; ++n) {
            // Captures the child by shared_ptr so the block keeps it alive. Failures are counted
            // atomically because the blocks of different children may run at once.
            child->perform([child, c, n, &failures] {
                ManagedObject *note = child->insertObject(kNote);
                note->setValue(QStringLiteral("title"), QStringLiteral("%1-%2").arg(c).arg(n));
                if (!child->save())
                    ++failures;
            });
        }
    }
    // An empty performAndWait is queued behind each child's 50 blocks, so once these return every
    // block has run.
    for (auto &child : children)
        child->performAndWait([] {});
    on(parent, [&] {
        EXPECT_EQ(failures, 0);
        // 4 × 50 = 200 notes reached the parent before it saves anything.
        EXPECT_EQ(parent->count(FetchRequest(kNote)), kChildren * kNotes);
        ASSERT_TRUE(parent->save());
    });
    auto fresh = Context::makeRoot(s);
    on(fresh, [&] {
        EXPECT_EQ(fresh->count(FetchRequest(kNote)), kChildren * kNotes);
        // A limit bounds the count as it bounds a fetch.
        for (const int limit : {1, 3, kChildren * kNotes + 1}) {
            FetchRequest limited(kNote);
            limited.fetchLimit = limit;
            // Limits 1, 3 and 201 give counts 1, 3 and 200: a limit above the number of rows does
            // not raise the count.
            EXPECT_EQ(fresh->count(limited), std::min(limit, kChildren * kNotes)) << limit;
        }
    });
}

// With SQL debug on, the statement texts are logged but not the values bound into them: neither
// the inserted title nor the predicate's constant.
TEST(SqlDebugTest, StatementTextsAreLoggedWithoutValues)
{
    testsupport::LogCapture log;
    EncryptedStore::configureSqlDebug(true);
    // Turning debug off again has no effect, since only the first call is taken.
    EncryptedStore::configureSqlDebug(false); // only the first call counts
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("tabula")), notesModel());
    ASSERT_TRUE(s);
    auto context = Context::makeRoot(s);
    on(context, [&] {
        context->insertObject(kNote)->setValue(QStringLiteral("title"), QStringLiteral("very secret title"));
        ASSERT_TRUE(context->save());
        FetchRequest request(kNote);
        request.predicate = Predicate::compare(QStringLiteral("title"), Predicate::Operator::Equal,
                                               QStringLiteral("another secret"));
        ASSERT_TRUE(context->fetch(request));
    });
    // Flushed first, so every logged line has reached the capture before the checks.
    platform::Log::flush();
    EXPECT_TRUE(log.contains(QStringLiteral("SQL DEBUG: INSERT INTO \"VQNoteManagedObject\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("SQL DEBUG: SELECT")));
    // Both secret strings contain "secret", so a single check covers the insert and the fetch.
    EXPECT_FALSE(log.contains(QStringLiteral("secret")));
}

} // namespace

// Objects a caller wrote or read once can be let go: the store stops caching their rows, and the
// next lookup reads them anew. Objects with unsaved changes stay as they are.
TEST_F(ContextTest, ForgottenObjectsAreReadAgainFromTheStore)
{
    // Three saved notes held by the reader: one updated elsewhere, one changed and unsaved in the
    // reader, one deleted elsewhere.
    QList<store::ObjectId> ids;
    on(m_context, [&] {
        for (const char *title : {"kept", "changed", "deleted"}) {
            ManagedObject *n = m_context->insertObject(kNote);
            n->setValue(QStringLiteral("title"), QString::fromLatin1(title));
            ids.append(n->objectId());
        }
        ASSERT_TRUE(m_context->save());
    });
    auto reader = Context::makeRoot(m_store);
    ManagedObject *pending = nullptr;
    on(reader, [&] {
        for (const store::ObjectId &id : ids)
            ASSERT_TRUE(reader->existingObjectWithId(id)); // the store caches their rows
        pending = reader->existingObjectWithId(ids[1]);
        pending->setValue(QStringLiteral("title"), QStringLiteral("unsaved"));
    });
    on(m_context, [&] {
        m_context->existingObjectWithId(ids[0])->setValue(QStringLiteral("title"), QStringLiteral("saved"));
        m_context->deleteObject(m_context->existingObjectWithId(ids[2]));
        ASSERT_TRUE(m_context->save());
    });
    // Updated elsewhere while the reader held it, so the store advanced the cached row to version
    // 2.
    EXPECT_EQ(m_store->rowForObject(ids[0])->version, 2u); // cached for the reader
    on(reader, [&] { reader->forgetObjects(ids); });
    // After the reader forgets the ids, nobody holds ids[0], and the row is read anew at version
    // 1.
    EXPECT_EQ(m_store->rowForObject(ids[0])->version, 1u); // no longer cached
    on(reader, [&] {
        ManagedObject *kept = reader->existingObjectWithId(ids[0]);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->value(QStringLiteral("title")).toString(), QStringLiteral("saved"));
        // forgetObjects leaves an object with unsaved changes in place: the same pointer, still
        // with "unsaved".
        EXPECT_EQ(reader->existingObjectWithId(ids[1]), pending); // unsaved: still the same object
        EXPECT_EQ(pending->value(QStringLiteral("title")).toString(), QStringLiteral("unsaved"));
        // The deleted note cannot be found again once it is forgotten.
        EXPECT_FALSE(reader->existingObjectWithId(ids[2]));
        // The pending change of ids[1] saves; its row still exists.
        EXPECT_TRUE(reader->save());
    });
}

// A row a child reads through its parent is not kept by the parent or the store for the parent's life.
TEST_F(ContextTest, RowsReadThroughAParentAreNotCachedForIt)
{
    // A child reads through a fresh root parent, then forgets the object; neither the parent nor
    // the store may keep the row afterwards.
    store::ObjectId id;
    on(m_context, [&] {
        ManagedObject *n = m_context->insertObject(kNote);
        n->setValue(QStringLiteral("title"), QStringLiteral("first"));
        ASSERT_TRUE(m_context->save());
        id = n->objectId();
    });
    auto parent = Context::makeRoot(m_store);
    auto child = Context::makeChild(parent);
    on(child, [&] {
        ManagedObject *n = child->existingObjectWithId(id);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->value(QStringLiteral("title")).toString(), QStringLiteral("first"));
        // A fetch through the parent as well as a lookup by id.
        ASSERT_EQ(all(child, kNote).size(), 1);
        child->forgetObjects({id});
    });
    on(m_context, [&] {
        m_context->existingObjectWithId(id)->setValue(QStringLiteral("title"), QStringLiteral("second"));
        ASSERT_TRUE(m_context->save());
    });
    // If the parent had kept the row, the update from m_context would have moved it to version 2;
    // version 1 means it was read anew.
    EXPECT_EQ(m_store->rowForObject(id)->version, 1u); // nobody held it: read afresh
    on(child, [&] {
        // The child sees the new title, so no stale row was kept on its behalf.
        EXPECT_EQ(all(child, kNote).first()->value(QStringLiteral("title")).toString(),
                  QStringLiteral("second"));
    });
}

// Rows handed out one by one are what a fetch would give, unsaved changes of the chain included.
TEST_F(ContextTest, VisitedRowsAreWhatAFetchSees)
{
    // Fetch and visitRows must agree, first over stored rows, then over an unsaved insert in the
    // parent and an unsaved update in the child.
    on(m_context, [&] {
        for (const char *title : {"a", "b"})
            m_context->insertObject(kNote)->setValue(QStringLiteral("title"), QString::fromLatin1(title));
        ASSERT_TRUE(m_context->save());
    });
    auto child = Context::makeChild(m_context);
    // Collects the titles both ways in the child and compares them after sorting, since the two
    // need not hand them out in the same order.
    const auto titles = [&] {
        QStringList fetched;
        QStringList visited;
        on(child, [&] {
            for (ManagedObject *n : all(child, kNote))
                fetched << n->value(QStringLiteral("title")).toString();
            // Rows carry their values by property index, not by name.
            const int title = m_model->entity(kNote)->propertyIndex(QStringLiteral("title"));
            EXPECT_TRUE(
                child->visitRows(FetchRequest(kNote), [&](const store::ObjectId &, const store::Row &row) {
                    visited << row.values.value(title).toString();
                }));
        });
        fetched.sort();
        visited.sort();
        EXPECT_EQ(visited, fetched);
        return visited;
    };
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    on(m_context,
       [&] { m_context->insertObject(kNote)->setValue(QStringLiteral("title"), QStringLiteral("c")); });
    // One of the three notes is renamed in the child; which one depends on the fetch order, so the
    // checks below only look for "z".
    on(child, [&] { all(child, kNote).first()->setValue(QStringLiteral("title"), QStringLiteral("z")); });
    EXPECT_EQ(titles().size(), 3);
    EXPECT_TRUE(titles().contains(QStringLiteral("z")));
}

// A reader goes through many rows in pieces: sorted by identity, each piece starting after the last
// identity of the one before, it meets every row once and in the order of insertion, whether the rows
// come from the file or the context holds unsaved objects; the last identity is one descending row.
TEST_F(ContextTest, RowsReadInPiecesByIdentityMeetEveryRowOnceInOrder)
{
    // Seven saved notes n0 to n6, read in pieces of 3 and of 7, then again with an eighth note
    // that is not saved.
    const int title = m_model->entity(kNote)->propertyIndex(QStringLiteral("title"));
    on(m_context, [&] {
        for (int i = 0; i < 7; ++i)
            m_context->insertObject(kNote)->setValue(QStringLiteral("title"), QStringLiteral("n%1").arg(i));
        ASSERT_TRUE(m_context->save());
    });
    // Each piece asks for `piece` rows sorted by identity that come after the last id seen. A
    // piece shorter than the limit ends the loop: 7 rows in pieces of 3 give 3, 3, 1; pieces of 7
    // give 7, then an empty piece; 8 rows in pieces of 3 give 3, 3, 2.
    const auto inPieces = [&](int piece) {
        QStringList seen;
        store::ObjectId last;
        for (bool more = true; more;) {
            FetchRequest request(kNote);
            // An empty key sorts by the object's identity, here ascending.
            request.sortDescriptors = {store::SortDescriptor{QString(), true}};
            request.fetchLimit = piece;
            // The first piece has no lower bound; later ones need id > last.
            if (!last.isNull())
                request.predicate =
                    Predicate::comparison(store::Expression::self(), Predicate::Operator::GreaterThan,
                                          store::Expression::constant(QVariant::fromValue(last)));
            int rows = 0;
            EXPECT_TRUE(m_context->visitRows(request, [&](const store::ObjectId &id, const store::Row &row) {
                seen << row.values.value(title).toString();
                last = id;
                ++rows;
            }));
            more = rows == piece;
        }
        return seen;
    };
    // The largest identity: identity sorted descending, limited to one row.
    const auto lastTitle = [&] {
        FetchRequest request(kNote);
        request.sortDescriptors = {store::SortDescriptor{QString(), false}};
        request.fetchLimit = 1;
        const QList<ManagedObject *> objects = m_context->fetch(request).value_or(QList<ManagedObject *>());
        return objects.isEmpty() ? QString() : objects.first()->value(QStringLiteral("title")).toString();
    };
    QStringList expected;
    for (int i = 0; i < 7; ++i)
        expected << QStringLiteral("n%1").arg(i);
    on(m_context, [&] {
        EXPECT_EQ(inPieces(3), expected);
        EXPECT_EQ(inPieces(7), expected);
        EXPECT_EQ(lastTitle(), QStringLiteral("n6"));
        // Unsaved: a new row and a changed one.
        m_context->insertObject(kNote)->setValue(QStringLiteral("title"), QStringLiteral("n7"));
        expected << QStringLiteral("n7");
        EXPECT_EQ(inPieces(3), expected);
        EXPECT_EQ(lastTitle(), QStringLiteral("n7"));
    });
}

// A reader naming the properties it needs gets only those, and the other columns are not read from
// the file: a large value stays on disk whether the row comes from the file, from the store's cache
// (another context holds the object) or from unsaved objects of the chain.
TEST_F(ContextTest, VisitedRowsCarryOnlyThePropertiesAskedFor)
{
    // A Shape store with four 1 MiB blobs. Rows asked for "name" and "box" must not carry the
    // blob, whether they come from the file, the store's cache or a chain with unsaved objects.
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("tabula")), shapesModel());
    ASSERT_TRUE(s);
    const QString shape = QStringLiteral("Shape");
    const QByteArray large(1 << 20, 'x');
    auto root = Context::makeRoot(s);
    on(root, [&] {
        for (int i = 0; i < 4; ++i) {
            ManagedObject *o = root->insertObject(shape);
            o->setValue(QStringLiteral("name"), QStringLiteral("s%1").arg(i));
            o->setValue(QStringLiteral("blob"), large);
        }
        ASSERT_TRUE(root->save());
    });
    const store::Entity *entity = root->model().entity(shape);
    const int name = entity->propertyIndex(QStringLiteral("name"));
    const int blob = entity->propertyIndex(QStringLiteral("blob"));
    // "box" is asked for but was never set, so it comes back invalid like a column that was not
    // fetched.
    const int box = entity->propertyIndex(QStringLiteral("box"));

    // Cache: the holder fetches all four shapes, so their rows are cached. UnsavedChain: the
    // reader holds an unsaved Box.
    enum class Source { File, Cache, UnsavedChain };
    for (const Source source : {Source::File, Source::Cache, Source::UnsavedChain}) {
        SCOPED_TRACE(int(source));
        auto reader = Context::makeRoot(s);
        auto holder = Context::makeRoot(s);
        if (source == Source::Cache)
            on(holder, [&] { ASSERT_EQ(all(holder, shape).size(), 4); });
        if (source == Source::UnsavedChain)
            on(reader, [&] { reader->insertObject(QStringLiteral("Box")); });
        FetchRequest request(shape);
        request.propertiesToFetch = {QStringLiteral("name"), QStringLiteral("box")};
        QStringList names;
        // Byte counter of the store. Only the file case is checked, below 1 KiB, which four 1 MiB
        // blobs could not pass if they were read.
        const quint64 before = s->valueBytesRead();
        on(reader, [&] {
            ASSERT_TRUE(reader->visitRows(request, [&](const store::ObjectId &, const store::Row &row) {
                names << row.values.value(name).toString();
                EXPECT_FALSE(row.values.value(blob).isValid());
                EXPECT_FALSE(row.values.value(box).isValid());
            }));
        });
        names.sort();
        EXPECT_EQ(names, (QStringList{QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2"),
                                      QStringLiteral("s3")}));
        if (source == Source::File)
            EXPECT_LT(s->valueBytesRead() - before, 1024u);
    }
    // Control: without a list every value comes, the large one read from the file.
    auto reader = Context::makeRoot(s);
    const quint64 before = s->valueBytesRead();
    on(reader, [&] {
        ASSERT_TRUE(
            reader->visitRows(FetchRequest(shape), [&](const store::ObjectId &, const store::Row &row) {
                EXPECT_EQ(row.values.value(blob).toByteArray().size(), large.size());
            }));
    });
    // The control reads the four blobs in full, at least 4 MiB.
    EXPECT_GE(s->valueBytesRead() - before, 4u * quint64(large.size()));

    // Only values of the entity can be named: a to-many relationship or an unknown name is refused,
    // by the store and by a chain with unsaved changes alike.
    for (const QString &wrong : {QStringLiteral("shapes"), QStringLiteral("nothing")}) {
        // Each wrong name is tried once without and once with an unsaved Box in the context.
        for (const bool unsaved : {false, true}) {
            auto context = Context::makeRoot(s);
            if (unsaved)
                on(context, [&] { context->insertObject(QStringLiteral("Box")); });
            FetchRequest request(QStringLiteral("Box"));
            // "label" alone would be valid; the second name makes the whole request fail.
            request.propertiesToFetch = {QStringLiteral("label"), wrong};
            platform::Error error;
            on(context, [&] {
                EXPECT_FALSE(context->visitRows(
                    request, [](const store::ObjectId &, const store::Row &) {}, &error));
            });
            EXPECT_EQ(error.code(), store::InvalidRequest) << wrong.toStdString() << unsaved;
        }
    }
}

// Many objects deleted by id, without loading them: gone from fetches and lookups at once, from the
// store once saved; an entity with a to-many relationship still lets its members go.
TEST_F(ContextTest, ObjectsDeletedByIdAreGoneBeforeAndAfterTheSave)
{
    // A fresh context deletes two notes and the group by id without loading them; the third note
    // is left.
    QList<store::ObjectId> notes;
    store::ObjectId group;
    on(m_context, [&] {
        ManagedObject *g = m_context->insertObject(kGroup);
        group = g->objectId();
        for (int i = 0; i < 3; ++i) {
            ManagedObject *n = m_context->insertObject(kNote);
            n->setObject(QStringLiteral("category"), g);
            notes.append(n->objectId());
        }
        ASSERT_TRUE(m_context->save());
    });
    auto context = Context::makeRoot(m_store);
    on(context, [&] {
        // Gone at once, before any save: the fetch, the count and the lookup all leave them out,
        // and the remaining note has already lost its group.
        context->deleteObjectsWithIds({notes[0], notes[1], group});
        ASSERT_EQ(all(context, kNote).size(), 1);
        EXPECT_EQ(context->count(FetchRequest(kNote)).value_or(-1), 1);
        EXPECT_FALSE(context->existingObjectWithId(notes[1]));
        EXPECT_TRUE(all(context, kGroup).isEmpty());
        EXPECT_FALSE(context->existingObjectWithId(notes[2])->value(QStringLiteral("category")).isValid());
        ASSERT_TRUE(context->save());
        EXPECT_FALSE(context->hasChanges());
    });
    on(m_context, [&] {
        // m_context still holds the notes it inserted; forgetting them makes it read their rows
        // from the store again.
        m_context->forgetObjects(notes);
        EXPECT_EQ(m_context->count(FetchRequest(kNote)).value_or(-1), 1);
        EXPECT_FALSE(m_context->existingObjectWithId(notes[0]));
        ManagedObject *kept = m_context->existingObjectWithId(notes[2]);
        ASSERT_TRUE(kept);
        EXPECT_FALSE(kept->value(QStringLiteral("category")).isValid());
    });
}

// Ids are deleted a run of consecutive rows at a time: a run with a row already gone deletes none
// of it; scattered ids delete exactly themselves.
TEST_F(ContextTest, DeletionByIdTakesExactlyTheGivenRows)
{
    // Six notes; another context deletes notes[2] first.
    QList<store::ObjectId> notes;
    on(m_context, [&] {
        for (int i = 0; i < 6; ++i)
            notes.append(m_context->insertObject(kNote)->objectId());
        ASSERT_TRUE(m_context->save());
    });
    auto other = Context::makeRoot(m_store);
    on(other, [&] {
        other->deleteObjectsWithIds({notes[2]});
        ASSERT_TRUE(other->save());
    });
    auto context = Context::makeRoot(m_store);
    on(context, [&] {
        // The ids 0 to 4 form one run that contains the gone notes[2]. The save fails with
        // ObjectNotFound, and none of 0, 1, 3 or 4 is deleted.
        context->deleteObjectsWithIds({notes[4], notes[0], notes[1], notes[2], notes[3]});
        platform::Error error;
        EXPECT_FALSE(context->save(&error));
        EXPECT_EQ(error.code(), store::ObjectNotFound) << error.toString().toStdString();
    });
    // The failed context is dropped together with its pending deletes.
    context.reset();
    auto second = Context::makeRoot(m_store);
    on(second, [&] {
        // Five notes are left, so the failed save deleted nothing.
        EXPECT_EQ(second->count(FetchRequest(kNote)).value_or(-1), 5);
        // Scattered ids 5, 1 and 3, none of them gone, leave notes 0 and 4.
        second->deleteObjectsWithIds({notes[5], notes[1], notes[3]});
        ASSERT_TRUE(second->save());
    });
    auto fresh = Context::makeRoot(m_store);
    on(fresh, [&] {
        for (int i : {0, 4})
            EXPECT_TRUE(fresh->existingObjectWithId(notes[i])) << i;
        EXPECT_EQ(fresh->count(FetchRequest(kNote)).value_or(-1), 2);
    });
}
