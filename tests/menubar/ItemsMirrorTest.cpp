/*
 * Tests menubar::ItemsMirror's insertion and removal rules and recentItems' choice of items, over
 * real items of a temporary vault. Seven items with origin paths ending in a to g let each list be
 * written as a string of letters: named turns letters into items, names turns items back into
 * letters. Each case runs on a fresh mirror under its own log capture, checking the returned flag,
 * the resulting order and whether the out-of-range message was logged.
 */
#include "menubar/ItemsMirror.h"

#include "TestSupport.h"
#include "shared/search/SearchMatcher.h"
#include "vault/VQVault.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Indexes = platform::ObservableObject::Indexes;

class ItemsMirrorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A real vault supplies the context, owner and value cryptor each item is created with.
        vault =
            VQVault::createVaultAtURL(dir.file(QStringLiteral("M.vvault")), QStringLiteral("pw"), nullptr);
        ASSERT_TRUE(vault);
        for (const char *name : {"a", "b", "c", "d", "e", "f", "g"})
            byName.append(VQItem::itemWithOriginPath(QStringLiteral("/h/") + QLatin1String(name), 1, false,
                                                     vault->context(), vault.get(), {},
                                                     vault->valueCryptor()));
    }
    void TearDown() override
    {
        byName.clear();
        if (vault)
            vault->unload();
    }
    QList<VQItem::Ptr> named(const QString &names) const
    {
        QList<VQItem::Ptr> list;
        // The letter's distance from 'a' picks the item, so only letters a to g are allowed.
        for (QChar name : names)
            list.append(byName[name.unicode() - u'a']);
        return list;
    }
    static QString names(const QList<VQItem::Ptr> &items)
    {
        QString text;
        for (const VQItem::Ptr &item : items)
            text += item->originPath().back();
        return text;
    }

    testsupport::TempDir dir;
    VQVault::Ptr vault;
    QList<VQItem::Ptr> byName;
};

TEST_F(ItemsMirrorTest, ChangesFollowTheRulesOfTheirKind)
{
    struct Case
    {
        const char *name;
        const char *before;
        bool insertion;
        Indexes indexes;
        const char *objects;
        bool applied;
        const char *after;
        bool logged;
    };
    // "ac" with b at 1 and d at 3 gives "abcd". Because index 5 lies beyond "ab", c and d are both
    // appended rather than placed at their indexes. An out-of-range or negative removal index
    // skips the whole removal, "abc" staying intact, and is logged; empty index sets change
    // nothing and log nothing.
    const std::vector<Case> cases = {
        {"insertion at its indexes", "ac", true, {1, 3}, "bd", true, "abcd", false},
        {"insertion at the end", "ab", true, {2}, "c", true, "abc", false},
        {"insertion beyond the end is appended", "ab", true, {0, 5}, "cd", true, "abcd", false},
        {"insertion without indexes is ignored", "ab", true, {}, "", false, "ab", false},
        {"removal inside", "abcd", false, {0, 2}, "", true, "bd", false},
        {"removal out of range is logged and skipped", "abc", false, {1, 3}, "", false, "abc", true},
        {"removal of a negative index is skipped", "abc", false, {-1}, "", false, "abc", true},
        {"removal without indexes is ignored", "abc", false, {}, "", false, "abc", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        menubar::ItemsMirror mirror;
        mirror.set(named(QString::fromLatin1(c.before)));
        const bool applied = c.insertion ? mirror.insert(c.indexes, named(QString::fromLatin1(c.objects)))
                                         : mirror.remove(c.indexes);
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(names(mirror.items()), QString::fromLatin1(c.after));
        EXPECT_EQ(log.contains(
                      QStringLiteral("Menu App: Error observing items. Removed items indexes out of range.")),
                  c.logged);
    }
}

TEST_F(ItemsMirrorTest, RecentItemsAreTheFiveUsedLastOrTheFirstFiveHits)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Minutes ago per item; -1 never used.
    const std::vector<int> minutes = {50, 5, -1, 1, 30, 10, 5};
    for (size_t i = 0; i < minutes.size(); ++i) {
        if (minutes[i] >= 0)
            byName[qsizetype(i)]->setLastUsedDate(now.addSecs(-60 * minutes[i]));
    }
    struct Case
    {
        const char *name;
        const char *items;
        const char *filter; // nullptr: no search
        const char *shown;
    };
    // For "abcdefg", d (1 min) comes first, then b and g tied at 5 minutes in list order, then f
    // (10) and e (30); a (50) and c (never used) fall outside the five. A search instead keeps the
    // first five hits in list order: both patterns match every path, giving "gfedc" and "abcde".
    const std::vector<Case> cases = {
        {"nothing", "", nullptr, ""},
        {"seven: the five newest, ties in list order", "abcdefg", nullptr, "dbgfe"},
        {"never used come last", "ca", nullptr, "ac"},
        {"a search keeps the list order", "gfedcba", "/h/", "gfedc"},
        {"a search with no hit", "abc", "zz", ""},
        {"a search with wildcards", "abcdefg", "h/?", "abcde"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<shared::SearchMatcher> filter;
        if (c.filter)
            filter.emplace(QString::fromLatin1(c.filter));
        EXPECT_EQ(
            names(menubar::recentItems(named(QString::fromLatin1(c.items)), filter ? &*filter : nullptr)),
            QString::fromLatin1(c.shown));
    }
}

} // namespace
