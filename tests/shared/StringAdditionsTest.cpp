/*
 * Checks the shared string helpers used for paths, digests, trimming, query strings, placeholder
 * formatting and list flattening. Each test feeds edge cases (empty input, whole versus partial
 * path components, characters that need escaping, placeholders inside arguments, early stopping)
 * and compares exact outputs.
 */
#include "shared/StringAdditions.h"

#include <gtest/gtest.h>

using namespace shared;

TEST(StringAdditionsTest, SubpathComparesWholeComponents)
{
    struct Case
    {
        const char *path;
        const char *other;
        bool expected;
    };
    // Components compare whole and case-sensitively: "/a/bc" is not under "/a/b", and "/A/b" is
    // not under "/a". "/" contains any path with a slash, even the relative "a/b", but not "name".
    // An empty other never contains anything, and a longer path is never under a shorter one's
    // child.
    const Case cases[] = {
        {"/a/b", "/a/b", true},     {"/a/b", "/a", true},           {"/a/b", "/a/bc", false},
        {"/a/bc", "/a/b", false},   {"/x/ab/x/a/c", "/x/a", false}, {"/a/b", "/", true},
        {"a/b", "/", true},         {"name", "/", false},           {"/a/b", "", false},
        {"/A/b", "/a", false},      {"/a/b/c", "/a/b", true},       {"Item/x", "Item", true},
        {"/a/b%1", "/a/b%1", true}, {"/a", "/a/b", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isSubpathOf(QString::fromUtf8(c.path), QString::fromUtf8(c.other)), c.expected)
            << c.path << " under " << c.other;
    }
}

TEST(StringAdditionsTest, FirstPathComponent)
{
    EXPECT_EQ(firstPathComponent(QStringLiteral("Item/x/y")), QStringLiteral("Item"));
    // An absolute path's first component is the root slash itself, and an empty path gives an
    // empty string.
    EXPECT_EQ(firstPathComponent(QStringLiteral("/a/b")), QStringLiteral("/"));
    EXPECT_EQ(firstPathComponent(QStringLiteral("name")), QStringLiteral("name"));
    EXPECT_EQ(firstPathComponent(QString()), QString());
}

TEST(StringAdditionsTest, Md5HashIsLowerCaseHexOfUtf8)
{
    // These expected digests pin the exact lower-case hex output. For non-ASCII input, only the
    // length and the lower case are checked.
    EXPECT_EQ(md5Hash(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5Hash(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    const QString digest = md5Hash(QStringLiteral("Grüße"));
    EXPECT_EQ(digest.size(), 32);
    EXPECT_EQ(digest, digest.toLower());
}

TEST(StringAdditionsTest, TrimWhiteSpaceAndLineEnds)
{
    // Tabs, CR, LF and the U+2028 line separator are removed at both ends, while the comma and
    // space inside are kept; a text of white space alone becomes empty.
    EXPECT_EQ(trimWhiteSpace(QStringLiteral(" \t abc, def\r\n\u2028")), QStringLiteral("abc, def"));
    EXPECT_EQ(trimWhiteSpace(QStringLiteral(" \n ")), QString());
}

TEST(StringAdditionsTest, QueryStringEscapesWhatCannotStandInAURL)
{
    EXPECT_EQ(URLParamsStringWithDictionary(QList<QPair<QString, QString>>()), QString());
    const QList<QPair<QString, QString>> params = {
        {QStringLiteral("a b"), QStringLiteral("x&y=z+/?:")},
        {QStringLiteral("p"), QStringLiteral("100% \"q\" #frag ü")},
    };
    // Spaces, %, quotes, # and non-ASCII characters (as UTF-8 bytes, ü to %C3%BC) are escaped,
    // while & = + / ? : inside a value are written unchanged.
    EXPECT_EQ(URLParamsStringWithDictionary(params),
              QStringLiteral("a%20b=x&y=z+/?:&p=100%25%20%22q%22%20%23frag%20%C3%BC"));

    QVariantMap map;
    map.insert(QStringLiteral("n"), 1);
    map.insert(QStringLiteral("b"), true);
    // A QVariantMap iterates in key order, so b comes before n, and true is written as 1.
    EXPECT_EQ(URLParamsStringWithDictionary(map), QStringLiteral("b=1&n=1"));
}

TEST(StringAdditionsTest, PlaceholdersAreFilledInOnePass)
{
    // Placeholders are filled in one pass: a %@ or %1 inside an argument is not expanded again. A
    // %@ without an argument becomes "(null)", %% becomes %, and %1 is left untouched.
    EXPECT_EQ(formatWithArguments(QStringLiteral("\"%@\" may be in use by the %@ application."),
                                  {QStringLiteral("a %@ b %1"), QStringLiteral("App %@")}),
              QStringLiteral("\"a %@ b %1\" may be in use by the App %@ application."));
    EXPECT_EQ(formatWithArguments(QStringLiteral("%@ and %@"), {QStringLiteral("one")}),
              QStringLiteral("one and (null)"));
    EXPECT_EQ(formatWithArguments(QStringLiteral("100%% %1"), {}), QStringLiteral("100% %1"));
}

TEST(StringAdditionsTest, FlatMapConcatenatesInOrderAndStops)
{
    const QList<int> empty;
    EXPECT_TRUE(
        flatMap(empty, [](int, qsizetype, bool *) { return QStringList{QStringLiteral("x")}; }).isEmpty());

    const QList<int> numbers = {1, 2, 3, 4};
    const QStringList none = flatMap(numbers, [](int, qsizetype, bool *) { return QStringList(); });
    EXPECT_TRUE(none.isEmpty());

    // Each number yields n % 3 copies of itself: 1 gives one, 2 gives two, 3 gives none and 4
    // gives one, hence {1, 2, 2, 4}.
    const QList<int> repeated =
        flatMap(numbers, [](int n, qsizetype, bool *) { return QList<int>(n % 3, n); });
    EXPECT_EQ(repeated, (QList<int>{1, 2, 2, 4}));

    QList<qsizetype> seen;
    // Setting stop at index 1 still keeps that element's result but ends the walk, so only indexes
    // 0 and 1 are ever visited.
    const QList<int> stopped = flatMap(numbers, [&seen](int n, qsizetype index, bool *stop) {
        seen.append(index);
        *stop = n == 2;
        return QList<int>{n};
    });
    EXPECT_EQ(stopped, (QList<int>{1, 2}));
    EXPECT_EQ(seen, (QList<qsizetype>{0, 1}));
}
