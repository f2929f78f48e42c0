/*
 * Checks that store fetches apply predicates, sort descriptors and entity filters as the tests
 * expect. Each FetchCase gives an entity, a predicate built on demand and the expected titles. The
 * two parameterized suites hand their cases to expectSameInSqlAndMemory, which fills a fresh store
 * twice: once it fetches after saving and opening a new root context, once with the objects still
 * unsaved, and both times it requires the same sorted titles and count. FetchTest instead saves
 * the fill() data once in SetUp and checks sort order, limits and refused requests on that
 * context. The last test builds its own store from shapesModel, and every context call runs inside
 * on(context, ...).
 */
#include "StoreFixtures.h"
#include "TestSupport.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

using namespace storetest;
using store::Context;
using store::FetchRequest;
using store::ManagedObject;
using store::Predicate;
using Op = store::Predicate::Operator;

namespace {

// Entity names are passed to insertObject and FetchRequest. kNil is the text titles() puts in
// place of a missing title, and the expected lists use it the same way.
const QString kNote = QStringLiteral("VQNoteManagedObject");
const QString kGroup = QStringLiteral("VQNoteCategoryManagedObject");
const QString kNil = QStringLiteral("<nil>");

// Notes (title, group) filled into a context.
void fill(const std::shared_ptr<Context> &context)
{
    // Inserts two groups, Work and Home, and eight notes: Alpha and 100% go in Work, a_b goes in
    // Home, and the other five get no group.
    on(context, [&] {
        ManagedObject *work = context->insertObject(kGroup);
        work->setValue(QStringLiteral("title"), QStringLiteral("Work"));
        ManagedObject *home = context->insertObject(kGroup);
        home->setValue(QStringLiteral("title"), QStringLiteral("Home"));
        // The titles come in pairs or sets: Alpha and alpha test case, 100%, a_b and star* test
        // wildcards taken literally, axb tests one character standing in for another, and one note
        // has no title and one has non-ASCII text.
        const QList<QPair<QString, ManagedObject *>> notes{{QStringLiteral("Alpha"), work},
                                                           {QStringLiteral("alpha"), nullptr},
                                                           {QStringLiteral("100%"), work},
                                                           {QStringLiteral("a_b"), home},
                                                           {QStringLiteral("axb"), nullptr},
                                                           {QStringLiteral("star*"), nullptr},
                                                           {QString(), nullptr},
                                                           {QStringLiteral("Ünïcode"), nullptr}};
        for (const auto &[title, group] : notes) {
            ManagedObject *n = context->insertObject(kNote);
            // A null title leaves the attribute unset, so value() returns an invalid QVariant and
            // titles() reports kNil; the Nil cases rely on this.
            if (!title.isNull())
                n->setValue(QStringLiteral("title"), title);
            // Notes listed with nullptr get nullptr here; the NoGroup case expects exactly those
            // five notes to match category == nil.
            n->setObject(QStringLiteral("category"), group);
        }
    });
}

// A title as failure messages show it: a very long one by its length.
QString label(const QString &title)
{
    // For example kLong, 60000 'a' plus one 'b', becomes "<60001 characters>". Expected lists must
    // pass long titles through label() too, or they never compare equal.
    return title.size() > 100 ? QStringLiteral("<%1 characters>").arg(title.size()) : title;
}

// Maps fetched objects to their titles in fetch order, with kNil for an unset title and label()
// for long ones; callers sort the list when order does not matter.
QStringList titles(const QList<ManagedObject *> &objects)
{
    QStringList out;
    for (ManagedObject *o : objects) {
        const QVariant t = o->value(QStringLiteral("title"));
        out << (t.isValid() ? label(t.toString()) : kNil);
    }
    return out;
}

// One fetch case. predicate is a factory called inside the test body, so each run builds its own
// Predicate. expected is sorted before the comparison, so its order is free.
struct FetchCase
{
    const char *name;
    QString entity;
    std::function<Predicate()> predicate;
    QStringList expected; // titles, in any order
};

// Test names and failure messages show a case by its name.
void PrintTo(const FetchCase &c, std::ostream *os)
{
    *os << c.name;
}

// Parameterized over FetchCase; its objects come from fill().
class FetchCaseTest : public ::testing::TestWithParam<FetchCase>
{
};

// Fills a context with the objects of one case.
using Filler = std::function<void(const std::shared_ptr<Context> &)>;

// The same predicate answered by the SQL translation (saved rows) and in memory (unsaved rows) must
// give the same objects: `expected` titles, in any order.
void expectSameInSqlAndMemory(const Filler &filler, const QString &entity, const Predicate &predicate,
                              QStringList expected)
{
    // Both passes create their store files in this one temporary directory.
    testsupport::TempDir dir;
    const auto model = notesModel();
    // Sorted once here, and got is sorted below, so the comparison ignores fetch order.
    expected.sort();
    for (bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved rows (SQL)" : "unsaved rows (in memory)");
        // Files a and b keep the two passes apart, so the unsaved pass never starts with rows the
        // saved pass wrote.
        auto s = EncryptedStore::makeUnkeyedStore(dir.file(saved ? QStringLiteral("a") : QStringLiteral("b")),
                                                  model);
        ASSERT_TRUE(s);
        auto context = Context::makeRoot(s);
        filler(context);
        // After the save, a new root context replaces the filling one, so the fetch runs on a
        // context that never held the filled objects.
        if (saved) {
            on(context, [&] { ASSERT_TRUE(context->save()); });
            context = Context::makeRoot(s);
        }
        on(context, [&] {
            FetchRequest request(entity);
            request.predicate = predicate;
            platform::Error error;
            auto result = context->fetch(request, &error);
            ASSERT_TRUE(result) << error.toString().toStdString();
            QStringList got = titles(*result);
            got.sort();
            EXPECT_EQ(got, expected);
            // count() with the same request must agree with the length of the fetched list, so the
            // count path is checked too.
            EXPECT_EQ(context->count(request), expected.size());
        });
    }
}

TEST_P(FetchCaseTest, SqlAndMemoryAgree)
{
    const FetchCase &c = GetParam();
    // Runs one case from the Predicates suite against the fill() data.
    expectSameInSqlAndMemory(fill, c.entity, c.predicate(), c.expected);
}

// Titles of the eight notes fill() inserts, in the same order, with kNil for the one without a
// title; change both together.
const QStringList kAllTitles{QStringLiteral("Alpha"),
                             QStringLiteral("alpha"),
                             QStringLiteral("100%"),
                             QStringLiteral("a_b"),
                             QStringLiteral("axb"),
                             QStringLiteral("star*"),
                             kNil,
                             QStringLiteral("Ünïcode")};

// removeAll drops every copy of each excluded title, so allBut({kNil}) leaves the seven titled
// notes.
QStringList allBut(const QStringList &excluded)
{
    QStringList out = kAllTitles;
    for (const QString &e : excluded)
        out.removeAll(e);
    return out;
}

// Builds a comparison on the title attribute; the cases named CaseInsensitive pass true as the
// last argument.
Predicate title(Op op, const QVariant &value, bool ci = false)
{
    return Predicate::compare(QStringLiteral("title"), op, value, ci);
}

// Wraps the QString in a QVariant for the overload above.
Predicate title(Op op, const QString &value, bool ci = false)
{
    return title(op, QVariant(value), ci);
}

// The expected lists fix the rules both paths share. nil equals nil, NotEqual keeps the untitled
// note, and notOf(BeginsWith "a") keeps it too. Like treats ? and * as wildcards and % and _ as
// plain characters. Matches must cover the whole title. For LessThan "B", "Alpha" and "100%" pass
// because 'A' (0x41) and '1' (0x31) are below 'B' (0x42), while "alpha" fails at 'a' (0x61). The
// last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Predicates, FetchCaseTest,
    ::testing::Values(
        FetchCase{"EqualsNil", kNote, [] { return title(Op::Equal, QVariant()); }, {kNil}},
        FetchCase{"NotEqualsNil", kNote, [] { return title(Op::NotEqual, QVariant()); }, allBut({kNil})},
        // A nil constant before another constant must not shift the bound values.
        FetchCase{"NilThenValue",
                  kNote,
                  [] {
                      return Predicate::orOf(
                          {title(Op::Equal, QVariant()), title(Op::Equal, QStringLiteral("axb"))});
                  },
                  {kNil, QStringLiteral("axb")}},
        FetchCase{"Equals",
                  kNote,
                  [] { return title(Op::Equal, QStringLiteral("Alpha")); },
                  {QStringLiteral("Alpha")}},
        FetchCase{"EqualsCaseInsensitive",
                  kNote,
                  [] { return title(Op::Equal, QStringLiteral("ALPHA"), true); },
                  {QStringLiteral("Alpha"), QStringLiteral("alpha")}},
        FetchCase{"EqualsCaseInsensitiveBeyondAscii",
                  kNote,
                  [] { return title(Op::Equal, QStringLiteral("üNÏCODE"), true); },
                  {QStringLiteral("Ünïcode")}},
        FetchCase{"NotEqualsKeepsNil", kNote, [] { return title(Op::NotEqual, QStringLiteral("Alpha")); },
                  allBut({QStringLiteral("Alpha")})},
        FetchCase{"ContainsPercentIsLiteral",
                  kNote,
                  [] { return title(Op::Contains, QStringLiteral("%")); },
                  {QStringLiteral("100%")}},
        FetchCase{"LikeUnderscoreIsLiteral",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("a_b")); },
                  {QStringLiteral("a_b")}},
        FetchCase{"LikeQuestionMark",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("a?b")); },
                  {QStringLiteral("a_b"), QStringLiteral("axb")}},
        FetchCase{"LikeStar",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("*%")); },
                  {QStringLiteral("100%")}},
        FetchCase{"LikeIsCaseSensitive",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("al*")); },
                  {QStringLiteral("alpha")}},
        FetchCase{"BeginsWith",
                  kNote,
                  [] { return title(Op::BeginsWith, QStringLiteral("a")); },
                  {QStringLiteral("alpha"), QStringLiteral("a_b"), QStringLiteral("axb")}},
        FetchCase{
            "BeginsWithCaseInsensitive",
            kNote,
            [] { return title(Op::BeginsWith, QStringLiteral("A"), true); },
            {QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("a_b"), QStringLiteral("axb")}},
        FetchCase{"EndsWith",
                  kNote,
                  [] { return title(Op::EndsWith, QStringLiteral("*")); },
                  {QStringLiteral("star*")}},
        FetchCase{"MatchesWholeString",
                  kNote,
                  [] { return title(Op::Matches, QStringLiteral("a.b")); },
                  {QStringLiteral("a_b"), QStringLiteral("axb")}},
        FetchCase{
            "MatchesNotPartOfString", kNote, [] { return title(Op::Matches, QStringLiteral("lph")); }, {}},
        FetchCase{"MatchesCaseInsensitive",
                  kNote,
                  [] { return title(Op::Matches, QStringLiteral("ALPHA"), true); },
                  {QStringLiteral("Alpha"), QStringLiteral("alpha")}},
        FetchCase{"In",
                  kNote,
                  [] {
                      // The QVariant() in the list matches nothing: the untitled note is left out,
                      // so only Alpha and axb are returned.
                      return title(Op::In,
                                   QVariantList{QStringLiteral("Alpha"), QVariant(), QStringLiteral("axb")});
                  },
                  {QStringLiteral("Alpha"), QStringLiteral("axb")}},
        FetchCase{"InEmpty", kNote, [] { return title(Op::In, QVariantList{}); }, {}},
        FetchCase{"NotOfUnknownIsTrue", kNote,
                  [] { return Predicate::notOf(title(Op::BeginsWith, QStringLiteral("a"))); },
                  allBut({QStringLiteral("alpha"), QStringLiteral("a_b"), QStringLiteral("axb")})},
        FetchCase{"LessThan",
                  kNote,
                  [] { return title(Op::LessThan, QStringLiteral("B")); },
                  {QStringLiteral("Alpha"), QStringLiteral("100%")}},
        FetchCase{
            "QuoteIsAValue", kNote, [] { return title(Op::Equal, QStringLiteral("x' OR '1'='1")); }, {}},
        FetchCase{"ThroughToOne",
                  kNote,
                  [] {
                      // The key path follows each note's category to the group's title, so only
                      // Work's notes, Alpha and 100%, match.
                      return Predicate::compare(QStringLiteral("category.title"), Op::Equal,
                                                QStringLiteral("Work"));
                  },
                  {QStringLiteral("Alpha"), QStringLiteral("100%")}},
        FetchCase{"NoGroup", kNote,
                  [] { return Predicate::compare(QStringLiteral("category"), Op::Equal, QVariant()); },
                  allBut({QStringLiteral("Alpha"), QStringLiteral("100%"), QStringLiteral("a_b")})},
        FetchCase{
            "AnyThroughToMany",
            kGroup,
            [] { return Predicate::any(QStringLiteral("items.title"), Op::Equal, QStringLiteral("a_b")); },
            {QStringLiteral("Home")}},
        FetchCase{"NotAnyThroughToMany",
                  kGroup,
                  [] {
                      // Work holds Alpha and Home's only note is a_b, so negating any(...) keeps
                      // Home alone, the same group AnyThroughToMany finds through a_b.
                      return Predicate::notOf(
                          Predicate::any(QStringLiteral("items.title"), Op::Equal, QStringLiteral("Alpha")));
                  },
                  {QStringLiteral("Home")}}),
    [](const auto &param) { return std::string(param.param.name); });

// Text patterns on subjects beyond plain ASCII: characters outside the basic plane (one character
// each, not two), NUL inside a title, wildcards and their literal look-alikes, case folding, and a
// pattern longer than the engine's own LIKE accepts.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");        // U+1F600, a surrogate pair
const QString kDeseretUpper = QString::fromUtf8("\xF0\x90\x90\x80"); // U+10400
const QString kDeseretLower = QString::fromUtf8("\xF0\x90\x90\xA8"); // U+10428, its case folding
// The explicit length 3 keeps the NUL. Without it, fromUtf8 would stop at the NUL and give just
// "x", which is already a separate title.
const QString kWithNul = QString::fromUtf8("x\0y", 3);
// 60001 characters; the very long Like patterns below can match it only through its final 'b'.
const QString kLong = QString(60000, QLatin1Char('a')) + QLatin1Char('b');

// Thirteen titles, each set and none in a group. "x" and kWithNul differ only by the NUL and what
// follows it, and the two école spellings differ only in the case of their first letter.
const QStringList kPatternTitles{kEmoji,
                                 QStringLiteral("a") + kEmoji + QStringLiteral("b"),
                                 kEmoji + kEmoji,
                                 kWithNul,
                                 QStringLiteral("x"),
                                 QStringLiteral("100%"),
                                 QStringLiteral("a_b"),
                                 QStringLiteral("axb"),
                                 QStringLiteral("star*"),
                                 QStringLiteral("\u00C9cole"),
                                 QStringLiteral("\u00E9cole"),
                                 kDeseretUpper + QStringLiteral("x"),
                                 kLong};

// Inserts one note per title without saving; expectSameInSqlAndMemory decides whether they get
// saved.
void fillPatternTitles(const std::shared_ptr<Context> &context)
{
    on(context, [&] {
        for (const QString &t : kPatternTitles)
            context->insertObject(kNote)->setValue(QStringLiteral("title"), t);
    });
}

// Parameterized over FetchCase like FetchCaseTest, but filled by fillPatternTitles().
class PatternCaseTest : public ::testing::TestWithParam<FetchCase>
{
};

TEST_P(PatternCaseTest, SqlAndMemoryAgree)
{
    const FetchCase &c = GetParam();
    expectSameInSqlAndMemory(fillPatternTitles, c.entity, c.predicate(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternCaseTest,
    ::testing::Values(
        FetchCase{"LikeQuestionMarkIsOneCharacter",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("a?b")); },
                  {QStringLiteral("a") + kEmoji + QStringLiteral("b"), QStringLiteral("a_b"),
                   QStringLiteral("axb")}},
        FetchCase{"LikeTwoQuestionMarks",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("??")); },
                  {kEmoji + kEmoji, kDeseretUpper + QStringLiteral("x")}},
        FetchCase{"LikeEmojiThenStar",
                  kNote,
                  [] { return title(Op::Like, kEmoji + QStringLiteral("*")); },
                  {kEmoji, kEmoji + kEmoji}},
        FetchCase{"LikeStarEmojiQuestionMark",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("*") + kEmoji + QStringLiteral("?")); },
                  {QStringLiteral("a") + kEmoji + QStringLiteral("b"), kEmoji + kEmoji}},
        FetchCase{"ContainsEmoji",
                  kNote,
                  [] { return title(Op::Contains, kEmoji); },
                  {kEmoji, QStringLiteral("a") + kEmoji + QStringLiteral("b"), kEmoji + kEmoji}},
        FetchCase{"LikeQuestionMarkMatchesNul",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("x?y")); },
                  {kWithNul}},
        FetchCase{"ContainsNul", kNote, [] { return title(Op::Contains, QString(QChar(0))); }, {kWithNul}},
        FetchCase{"EqualsWithNul", kNote, [] { return title(Op::Equal, kWithNul); }, {kWithNul}},
        FetchCase{"BeginsWithPercentIsLiteral",
                  kNote,
                  [] { return title(Op::BeginsWith, QStringLiteral("100%")); },
                  {QStringLiteral("100%")}},
        FetchCase{"EndsWithUnderscoreIsLiteral",
                  kNote,
                  [] { return title(Op::EndsWith, QStringLiteral("_b")); },
                  {QStringLiteral("a_b")}},
        FetchCase{"EndsWithStarIsLiteral",
                  kNote,
                  [] { return title(Op::EndsWith, QStringLiteral("*")); },
                  {QStringLiteral("star*")}},
        FetchCase{"LikeCaseInsensitiveFoldsAccents",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("\u00C9COLE"), true); },
                  {QStringLiteral("\u00C9cole"), QStringLiteral("\u00E9cole")}},
        FetchCase{"LikeIsCaseSensitiveWithoutFolding",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("\u00E9*")); },
                  {QStringLiteral("\u00E9cole")}},
        FetchCase{"BeginsWithCaseInsensitiveBeyondTheBasicPlane",
                  kNote,
                  [] { return title(Op::BeginsWith, kDeseretLower, true); },
                  {kDeseretUpper + QStringLiteral("x")}},
        FetchCase{"LikeCaseInsensitiveBeyondTheBasicPlane",
                  kNote,
                  [] { return title(Op::Like, kDeseretLower + QStringLiteral("?"), true); },
                  {kDeseretUpper + QStringLiteral("x")}},
        FetchCase{"LikeVeryLongPattern",
                  kNote,
                  [] { return title(Op::Like, QString(60000, QLatin1Char('a')) + QStringLiteral("?")); },
                  {label(kLong)}},
        FetchCase{"LikeVeryLongPatternThatFails",
                  kNote,
                  [] { return title(Op::Like, QString(60000, QLatin1Char('a')) + QStringLiteral("c")); },
                  {}},
        FetchCase{"LikeManyStars",
                  kNote,
                  [] { return title(Op::Like, QStringLiteral("*a").repeated(3000) + QStringLiteral("*b")); },
                  {label(kLong)}},
        FetchCase{"MatchesEmojiAsOneCharacter",
                  kNote,
                  [] { return title(Op::Matches, QStringLiteral("a.b")); },
                  {QStringLiteral("a") + kEmoji + QStringLiteral("b"), QStringLiteral("a_b"),
                   QStringLiteral("axb")}},
        FetchCase{"MatchesNul", kNote, [] { return title(Op::Matches, QStringLiteral("x.y")); }, {kWithNul}},
        FetchCase{"MatchesPatternWithNul", kNote, [] { return title(Op::Matches, kWithNul); }, {kWithNul}},
        FetchCase{"MatchesCaseInsensitiveBeyondTheBasicPlane",
                  kNote,
                  [] { return title(Op::Matches, kDeseretLower + QStringLiteral("."), true); },
                  {kDeseretUpper + QStringLiteral("x")}}),
    [](const auto &param) { return std::string(param.param.name); });

// Saves the fill() data once per test into a file named tabula and keeps the root context that
// saved it; each test queries that context.
class FetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = EncryptedStore::makeUnkeyedStore(m_dir.file(QStringLiteral("tabula")), notesModel());
        ASSERT_TRUE(m_store);
        m_context = Context::makeRoot(m_store);
        fill(m_context);
        on(m_context, [&] { ASSERT_TRUE(m_context->save()); });
    }
    // Declared first, so it is destroyed last, after the context and store that use its file.
    testsupport::TempDir m_dir;
    std::shared_ptr<EncryptedStore> m_store;
    std::shared_ptr<Context> m_context;
};

TEST_F(FetchTest, SortingThroughAGroupKeepsNotesWithoutOne)
{
    on(m_context, [&] {
        FetchRequest request(kNote);
        request.sortDescriptors = {{QStringLiteral("category.title"), true},
                                   {QStringLiteral("title"), false}};
        auto result = m_context->fetch(request);
        ASSERT_TRUE(result);
        const QStringList got = titles(*result);
        // All eight notes come back, the five without a group included, so mid(8 - 3) takes the
        // last three: Home's a_b, then Work's titles in descending order, where "Alpha" comes
        // before "100%".
        EXPECT_EQ(got.size(), kAllTitles.size());
        // No group sorts first, then Home, then Work; titles descending inside each.
        EXPECT_EQ(got.mid(got.size() - 3),
                  (QStringList{QStringLiteral("a_b"), QStringLiteral("Alpha"), QStringLiteral("100%")}));
        // The same request with a limit of 2 returns only two of the eight notes.
        request.fetchLimit = 2;
        EXPECT_EQ(m_context->fetch(request)->size(), 2);
    });
}

// Each request below must fail with store::InvalidRequest, and afterwards all notes are still
// counted.
TEST_F(FetchTest, UncheckedKeyPathsAndValuesAreRefused)
{
    struct Case
    {
        const char *name;
        FetchRequest request;
    };
    // A key holding a quote and SQL text, a path to an attribute the related entity lacks, a sort
    // key with a statement appended, and an entity named meta.
    FetchRequest badKey(kNote);
    badKey.predicate =
        Predicate::compare(QStringLiteral("title\" = '' OR 1=1 --"), Op::Equal, QStringLiteral("x"));
    FetchRequest badPath(kNote);
    badPath.predicate = Predicate::compare(QStringLiteral("category.nope"), Op::Equal, QStringLiteral("x"));
    FetchRequest badSort(kNote);
    badSort.sortDescriptors = {{QStringLiteral("title; DROP TABLE meta"), true}};
    FetchRequest badEntity(QStringLiteral("meta"));
    // Like with a number instead of a string, a to-many path compared without any(), and a map as
    // the compared value.
    FetchRequest likeNumber(kNote);
    likeNumber.predicate = Predicate::compare(QStringLiteral("title"), Op::Like, 5);
    FetchRequest manyWithoutAny(kGroup);
    manyWithoutAny.predicate =
        Predicate::compare(QStringLiteral("items.title"), Op::Equal, QStringLiteral("x"));
    FetchRequest unbindable(kNote);
    unbindable.predicate = Predicate::compare(QStringLiteral("title"), Op::Equal, QVariantMap{});
    // Each case gets its own on() call and error object, and its name tags the failure messages.
    for (const Case &c :
         {Case{"key", badKey}, Case{"path", badPath}, Case{"sort", badSort}, Case{"entity", badEntity},
          Case{"like", likeNumber}, Case{"many", manyWithoutAny}, Case{"value", unbindable}}) {
        on(m_context, [&] {
            platform::Error error;
            EXPECT_FALSE(m_context->fetch(c.request, &error)) << c.name;
            EXPECT_EQ(error.code(), store::InvalidRequest) << c.name;
        });
    }
    // Nothing was harmed.
    on(m_context, [&] { EXPECT_EQ(m_context->count(FetchRequest(kNote)), kAllTitles.size()); });
}

// Checks that a Shape fetch returns Circles too, unless includesSubentities is turned off.
TEST_F(FetchTest, SubEntitiesShareTheirRootTable)
{
    testsupport::TempDir dir;
    auto s = EncryptedStore::makeUnkeyedStore(dir.file(QStringLiteral("shapes")), shapesModel());
    ASSERT_TRUE(s);
    auto context = Context::makeRoot(s);
    on(context, [&] {
        // One plain Shape and one Circle, saved together.
        context->insertObject(QStringLiteral("Shape"))->setValue(QStringLiteral("name"), QStringLiteral("s"));
        context->insertObject(QStringLiteral("Circle"))
            ->setValue(QStringLiteral("name"), QStringLiteral("c"));
        ASSERT_TRUE(context->save());
    });
    // A new root context, so the fetch reads the saved objects.
    context = Context::makeRoot(s);
    on(context, [&] {
        FetchRequest shapes(QStringLiteral("Shape"));
        auto all = context->fetch(shapes);
        ASSERT_TRUE(all);
        ASSERT_EQ(all->size(), 2);
        // With no sort descriptors, this expects the Circle, inserted second, at index 1.
        EXPECT_EQ(all->at(1)->entity()->name(), QStringLiteral("Circle"));
        // Turning sub-entities off leaves only the plain Shape, while fetching Circle directly
        // still finds its one object.
        shapes.includesSubentities = false;
        EXPECT_EQ(context->count(shapes), 1);
        EXPECT_EQ(context->count(FetchRequest(QStringLiteral("Circle"))), 1);
    });
}

} // namespace
