/*
 * Checks the path-string helpers of platform::paths against tables of inputs and expected results.
 * The cases fix the edge rules callers rely on: repeated and trailing separators fold away, the
 * root stays "/", comparisons are made by whole components, and empty input gives an empty result
 * or false.
 */
#include "platform/Paths.h"

#include <QDir>
#include <gtest/gtest.h>

namespace paths = platform::paths;

TEST(PathsTest, ComponentsLastAndFirst)
{
    // The root is a component of its own, "/"; doubled separators add no empty parts, and a
    // trailing one adds nothing.
    EXPECT_EQ(paths::components(QStringLiteral("/a//b/")),
              (QStringList{QStringLiteral("/"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(paths::components(QStringLiteral("a/b")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(paths::components(QString()).isEmpty());
    EXPECT_EQ(paths::firstComponent(QStringLiteral("Item/x/y")), QStringLiteral("Item"));
    // For an absolute path the first component is "/", not "abs".
    EXPECT_EQ(paths::firstComponent(QStringLiteral("/abs")), QStringLiteral("/"));
    EXPECT_EQ(paths::firstComponent(QStringLiteral("name")), QStringLiteral("name"));
    EXPECT_EQ(paths::lastComponent(QStringLiteral("/a/b.txt")), QStringLiteral("b.txt"));
    EXPECT_EQ(paths::lastComponent(QStringLiteral("/a/")), QStringLiteral("a"));
    // Trailing separators are dropped first, so "/a/" gives "a", while "/" and "///" both stay
    // "/".
    EXPECT_EQ(paths::lastComponent(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(paths::lastComponent(QStringLiteral("a//b//")), QStringLiteral("b"));
    EXPECT_EQ(paths::lastComponent(QStringLiteral("name")), QStringLiteral("name"));
    EXPECT_EQ(paths::lastComponent(QStringLiteral("///")), QStringLiteral("/"));
    EXPECT_TRUE(paths::lastComponent(QString()).isEmpty());
}

TEST(PathsTest, WithoutTrailingSeparators)
{
    // Only the trailing run goes; "//" becomes "/" rather than empty, and an inner "//" is left as
    // it is.
    const std::pair<const char *, const char *> cases[] = {{"/a/b//", "/a/b"}, {"/a/b", "/a/b"}, {"/", "/"},
                                                           {"//", "/"},        {"a//b", "a//b"}, {"", ""}};
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(paths::withoutTrailingSeparators(QString::fromUtf8(path)), QString::fromUtf8(expected))
            << path;
}

TEST(PathsTest, ParentJoinAndExtension)
{
    // A bare name has an empty parent and the root is its own parent; in "a//b" the whole run of
    // separators before "b" is dropped.
    const std::pair<const char *, const char *> parents[] = {
        {"/a/b", "/a"}, {"/a", "/"}, {"/a/b/", "/a"}, {"b", ""}, {"/", "/"}, {"x/y", "x"}, {"a//b", "a"}};
    for (const auto &[path, expected] : parents)
        EXPECT_EQ(paths::parent(QString::fromUtf8(path)), QString::fromUtf8(expected)) << path;

    // A separator is added only when the base does not already end with one; an empty base returns
    // the name unchanged.
    EXPECT_EQ(paths::join(QStringLiteral("/a/"), QStringLiteral("c")), QStringLiteral("/a/c"));
    EXPECT_EQ(paths::join(QStringLiteral("/"), QStringLiteral("c")), QStringLiteral("/c"));
    EXPECT_EQ(paths::join(QString(), QStringLiteral("c")), QStringLiteral("c"));

    // Only the text after the last dot of the last component counts: ".profile" has no extension,
    // and the dot in "x.d" belongs to a folder.
    EXPECT_EQ(paths::extension(QStringLiteral("/x/a.tar.gz")), QStringLiteral("gz"));
    EXPECT_EQ(paths::extension(QStringLiteral("/x/.profile")), QString());
    EXPECT_EQ(paths::extension(QStringLiteral("/x.d/name")), QString());
    EXPECT_EQ(paths::deletingExtension(QStringLiteral("/x/Vault.vvault")), QStringLiteral("/x/Vault"));
}

TEST(PathsTest, SubpathsCompareWholeComponents)
{
    struct Case
    {
        const char *path;
        const char *ancestor;
        bool expected;
    };
    // A text prefix is not enough: "/x/ab/..." begins with "/x/a" but its component is "ab". "/"
    // is above everything, and an empty path or ancestor never matches.
    const Case cases[] = {
        {"/a/b", "/a/b", true},
        {"/a/b", "/a", true},
        {"/a/bc", "/a/b", false},
        {"/a/b", "/a/bc", false},
        {"/x/ab/x/a/c", "/x/a", false},
        {"/home/x/Documents/v", "/home/x/Doc", false},
        {"/media/u/Drive 1/a", "/media/u/Drive", false},
        {"/a/b/", "/a", true},
        {"/anything", "/", true},
        {"", "/a", false},
        {"/a", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(paths::isSubpath(QString::fromUtf8(c.path), QString::fromUtf8(c.ancestor)), c.expected)
            << c.path << " under " << c.ancestor;
}

TEST(PathsTest, TildeExpansion)
{
    EXPECT_EQ(paths::expandTilde(QStringLiteral("~")), QDir::homePath());
    EXPECT_EQ(paths::expandTilde(QStringLiteral("~/Docs")), QDir::homePath() + QStringLiteral("/Docs"));
    // "~name" expands to that user's home; an unknown user, or a tilde that is not at the start,
    // is left untouched.
    EXPECT_EQ(paths::expandTilde(QStringLiteral("~root/x")), QStringLiteral("/root/x"));
    EXPECT_EQ(paths::expandTilde(QStringLiteral("~no-such-user-velmo/x")),
              QStringLiteral("~no-such-user-velmo/x"));
    EXPECT_EQ(paths::expandTilde(QStringLiteral("/abs/~x")), QStringLiteral("/abs/~x"));
}

TEST(PathsTest, ContainedRelativePaths)
{
    // Plain relative names pass; absolute, empty, "..", "." or empty components and trailing
    // separators fail, but a component that merely begins with ".." is allowed.
    const std::pair<const char *, bool> cases[] = {
        {"PROTECTOR/name", true}, {"name", true},    {"", false},
        {"/abs", false},          {"a/../b", false}, {"..", false},
        {"a/./b", false},         {"a//b", false},   {"a/", false},
        {"..name/x", true},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(paths::isContainedRelativePath(QString::fromUtf8(path)), expected) << path;
}
