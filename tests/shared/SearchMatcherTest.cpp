#include "shared/search/SearchMatcher.h"

#include <QString>
#include <gtest/gtest.h>

using shared::SearchMatcher;

namespace {

QString text(const char16_t *characters, qsizetype size)
{
    return QString(reinterpret_cast<const QChar *>(characters), size);
}

struct Case
{
    QString search;
    QString subject; // an item's origin path, a note's title or a note's body
    bool found;
};

} // namespace

// The typed text is data: every character but `*` and `?` stands for itself, folded for case and
// diacritics, and may occur anywhere in the subject.
TEST(SearchMatcherTest, TypedTextIsMatchedLiterallyWithOnlyTwoWildcards)
{
    const QString nul = text(u"ab\0cd", 5);
    const Case cases[] = {
        // Empty text and texts of wildcards only.
        {QString(), QStringLiteral("/home/ann/report.pdf"), true},
        {QString(), QString(), true},
        {QStringLiteral("*"), QString(), true},
        {QStringLiteral("***"), QStringLiteral("x"), true},
        {QStringLiteral("?"), QString(), false},
        {QStringLiteral("??"), QStringLiteral("a"), false},
        {QStringLiteral("?*?"), QStringLiteral("ab"), true},
        // Substring, case and diacritics.
        {QStringLiteral("REPORT"), QStringLiteral("/home/ann/report.pdf"), true},
        {QStringLiteral("cafe"), QStringLiteral("/home/ann/Café au lait.txt"), true},
        {QStringLiteral("CAFÉ"), QStringLiteral("Cafe\u0301 notes"), true},
        {QStringLiteral("ﬁle"), QStringLiteral("/home/ann/FILE.txt"), true},
        {QStringLiteral("Ångström"), QStringLiteral("shopping list: angstrom units"), true},
        // The apostrophe is matched as typed, never as a space.
        {QStringLiteral("it's"), QStringLiteral("/home/ann/it's mine.txt"), true},
        {QStringLiteral("it's"), QStringLiteral("/home/ann/it s mine.txt"), false},
        {QStringLiteral("O'Brien"), QStringLiteral("Letter to o'brien"), true},
        // Backslashes, format specifiers, quotes and regular-expression characters are literal.
        {QStringLiteral("a\\b"), QStringLiteral("/home/ann/a\\b.txt"), true},
        {QStringLiteral("\\"), QStringLiteral("/home/ann/plain.txt"), false},
        {QStringLiteral("a\\*"), QStringLiteral("/home/ann/a*"), false},
        {QStringLiteral("a\\*"), QStringLiteral("/home/ann/a\\z"), true},
        {QStringLiteral("%@"), QStringLiteral("/home/ann/%@.txt"), true},
        {QStringLiteral("%@"), QStringLiteral("/home/ann/anything"), false},
        {QStringLiteral("%K"), QStringLiteral("/home/ann/name"), false},
        {QStringLiteral("100%"), QStringLiteral("/home/ann/100% done"), true},
        {QStringLiteral("%%"), QStringLiteral("/home/ann/50%"), false},
        {QStringLiteral("\"quoted\""), QStringLiteral("/home/ann/\"quoted\".txt"), true},
        {QStringLiteral("' OR 1=1"), QStringLiteral("/home/ann/report.pdf"), false},
        {QStringLiteral(".*"), QStringLiteral("/home/ann/abc"), false},
        {QStringLiteral(".*"), QStringLiteral("/home/ann/a.txt"), true},
        {QStringLiteral("[a]"), QStringLiteral("/home/ann/a"), false},
        {QStringLiteral("(a|b)"), QStringLiteral("/home/ann/b"), false},
        // NUL is an ordinary character: it neither ends the text nor matches everything.
        {nul, QStringLiteral("/home/ann/ab"), false},
        {nul, QString(QStringLiteral("/x/") + nul + QStringLiteral(".txt")), true},
        {text(u"\0", 1), QStringLiteral("/home/ann/abc"), false},
        // Wildcards: `*` any run, `?` exactly one character (one outside the basic plane too).
        {QStringLiteral("r*t.p"), QStringLiteral("/home/ann/report.pdf"), true},
        {QStringLiteral("r?p"), QStringLiteral("/home/ann/report"), true},
        {QStringLiteral("r?p"), QStringLiteral("/home/ann/rp"), false},
        {QStringLiteral("a?b"), QStringLiteral("a\U0001F600b"), true},
        {QStringLiteral("aab"), QStringLiteral("xaaab"), true},
        {QStringLiteral("a?ab"), QStringLiteral("aaaab"), true},
        {QStringLiteral("re*re*re"), QStringLiteral("/re/re"), false},
        // A full-width asterisk is a character, not a wildcard.
        {QStringLiteral("a＊b"), QStringLiteral("/home/ann/a*b"), true},
        {QStringLiteral("a＊b"), QStringLiteral("/home/ann/axyzb"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SearchMatcher(c.search).matches(c.subject), c.found)
            << "search \"" << c.search.toStdString() << "\" in \"" << c.subject.toStdString() << "\"";
    }
}

// Long texts on either side are matched in one pass, across the 64-character words of the
// wildcard matcher too, and never change the answer.
TEST(SearchMatcherTest, VeryLongTextsAreMatchedInOnePass)
{
    const QString body = QString(1000000, u'a') + QStringLiteral("needle");
    EXPECT_TRUE(SearchMatcher(QStringLiteral("NEEDLE")).matches(body));
    EXPECT_TRUE(SearchMatcher(QString(5000, u'a') + QStringLiteral("n??dle")).matches(body));
    EXPECT_FALSE(SearchMatcher(QString(5000, u'a') + QStringLiteral("?b")).matches(body));
    EXPECT_FALSE(SearchMatcher(QString(2000000, u'a')).matches(body));

    QString pattern;
    for (int i = 0; i < 500; ++i)
        pattern += QStringLiteral("a?");
    EXPECT_FALSE(SearchMatcher(pattern + QStringLiteral("b")).matches(body));
    EXPECT_TRUE(SearchMatcher(pattern + QStringLiteral("n")).matches(body));

    const QString across = QString(70, u'x') + QStringLiteral("?y");
    EXPECT_TRUE(SearchMatcher(across).matches(
        QString(QStringLiteral("-") + QString(70, u'x') + QStringLiteral("Zy-"))));
    EXPECT_FALSE(SearchMatcher(across).matches(QString(QString(70, u'x') + QStringLiteral("Z-y"))));
}
