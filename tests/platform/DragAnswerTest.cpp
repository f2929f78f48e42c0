// Another program's answer for its drag's files, as the X11 reader gathers and reads it: within its
// bound, in one value or in parts, and only files that are absolute paths of this machine.

#include "platform/desktop/DragAnswer.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::DragAnswer;
using Step = DragAnswer::Step;

DragAnswer::Part bytes(QByteArrayView value, uint32_t bytesAfter = 0)
{
    DragAnswer::Part part;
    part.value = value;
    part.bytesAfter = bytesAfter;
    return part;
}

DragAnswer::Part incremental()
{
    DragAnswer::Part part;
    part.incremental = true;
    part.format = 32;
    part.value = QByteArrayView("\x10\0\0\0", 4);
    return part;
}

// A list is read line by line, with CR LF or LF line ends; lines beginning with # are skipped and
// percent escapes are decoded. A non-file URI or a bare path is dropped but sets othersToo. One
// relative file URI, an empty one, one naming another host, or one decoding to a NUL byte refuses
// the whole list, even when other lines are good.
TEST(DragAnswerTest, ReadsOnlyAbsolutePathsOfThisMachine)
{
    struct Case
    {
        const char *list;
        std::optional<std::vector<const char *>> paths; // none: the list is refused
        bool othersToo = false;
    };
    const Case cases[] = {
        {"file:///tmp/a\r\n# comment\r\nfile:///tmp/b%20c\r\n",
         std::vector<const char *>{"/tmp/a", "/tmp/b c"}},
        {"file://localhost/tmp/a\n", std::vector<const char *>{"/tmp/a"}},
        {"https://example.org/a\nfile:///tmp/a", std::vector<const char *>{"/tmp/a"}, true},
        {"/tmp/a\n", std::vector<const char *>{}, true},
        {"\n\n", std::vector<const char *>{}},
        {"file:relative/a\n", std::nullopt},
        {"file:\n", std::nullopt},
        {"file:///tmp/a\nfile://otherhost/tmp/b\n", std::nullopt},
        {"file:///tmp/a%00b\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        const std::optional<platform::DragFiles> files = DragAnswer::parseUriList(c.list);
        // ASSERT rather than EXPECT, so a refused list is never dereferenced below.
        ASSERT_EQ(files.has_value(), c.paths.has_value());
        if (!files)
            continue;
        QStringList expected;
        for (const char *path : *c.paths)
            expected.append(QString::fromUtf8(path));
        EXPECT_EQ(files->paths, expected);
        EXPECT_EQ(files->othersToo, c.othersToo);
    }
}

// The plain file URLs are read without QUrl; every file URL still gives the path QUrl gives.
TEST(DragAnswerTest, ReadsEachFileUrlAsQUrlDoes)
{
    // Each URL is checked against QUrl. The cases cover scheme and host case, the one-slash form,
    // and encoded slashes and percents. They also cover dot segments, reserved characters, valid
    // and broken UTF-8 escapes, cut-off escapes, spaces, ?, #, backslash, brackets and control
    // bytes.
    const char *const urls[] = {
        "file:///tmp/plain-name_1.txt",
        "file://localhost/tmp/a",
        "File://LOCALHOST/tmp/a",
        "FILE:///tmp/a",
        "file:/tmp/a",
        "file:///a%2Fb",
        "file:///a%2fb",
        "file:///a%25b",
        "file:///%2e%2e/x",
        "file:///a/./b",
        "file:///a/../b",
        "file:///a/..",
        "file:///a;b=c,d@e:f",
        "file:///~u/!$&'()*+",
        "file:///a%C3%A9",
        "file:///a%c3%a9",
        "file:///\xc3\xa9t\xc3\xa9",
        "file:///a%FF",
        "file:///a%c3",
        "file:///a%C3%28",
        "file:///a%2",
        "file:///a%zz",
        "file:///a%",
        "file:///a b",
        "file:///a?b",
        "file:///a#b",
        "file:///a\\b",
        "file:///a[b]",
        "file:///a{b}|c^d`e\"f<g>",
        "file:///",
        "file:///a\tb",
        "file:///a\x01"
        "b",
        "file:///a%7F",
        "file:///a%0A",
    };
    for (const char *line : urls) {
        SCOPED_TRACE(line);
        QUrl url(QString::fromUtf8(line));
        // Each sample must be a local file URL that QUrl accepts. Its localhost host is then
        // cleared, so every case compares against an empty host.
        ASSERT_TRUE(url.isValid() && url.isLocalFile());
        if (url.host() == QLatin1String("localhost"))
            url.setHost(QString());
        ASSERT_TRUE(url.host().isEmpty());
        const std::optional<platform::DragFiles> files =
            DragAnswer::parseUriList(QByteArray(QByteArray(line) + "\r\n"));
        ASSERT_TRUE(files);
        EXPECT_EQ(files->paths, QStringList{url.toLocalFile()});
        EXPECT_FALSE(files->othersToo);
    }
}

TEST(DragAnswerTest, GathersPartsWithinTheBound)
{
    // The bound is 16 bytes, and 5 words are asked, one more than the 4 words those bytes fill.
    DragAnswer whole(16);
    EXPECT_EQ(whole.wordsToAsk(), 5u);
    EXPECT_EQ(whole.take(bytes("file:///tmp/a\n")), Step::Done);
    EXPECT_EQ(whole.files()->paths.size(), 1);
    // Once the answer is Done, any further part is an error, even an empty one.
    EXPECT_EQ(whole.take(bytes("")), Step::Failed) << "nothing follows the end";

    DragAnswer parts(16);
    // The incremental announcement begins the parts. Each non-empty part returns More, and the
    // first empty part ends the answer.
    EXPECT_EQ(parts.take(incremental()), Step::More);
    EXPECT_EQ(parts.take(bytes("file:///tmp")), Step::More);
    // 11 of the 16 bytes are taken, which leaves 5 bytes; 2 words are asked for them.
    EXPECT_EQ(parts.wordsToAsk(), 2u);
    EXPECT_EQ(parts.take(bytes("/a\n")), Step::More);
    EXPECT_EQ(parts.take(bytes("")), Step::Done);
    EXPECT_EQ(parts.files()->paths.value(0), QStringLiteral("/tmp/a"));

    DragAnswer tooLarge(16);
    // 16 bytes in hand plus 1 byte still after makes 17, over the bound of 16.
    EXPECT_EQ(tooLarge.take(bytes("file:///tmp/a123", 1)), Step::Failed);
    DragAnswer tooManyParts(16);
    EXPECT_EQ(tooManyParts.take(incremental()), Step::More);
    EXPECT_EQ(tooManyParts.take(bytes("file:///tmp/")), Step::More);
    // 12 bytes gathered plus 5 more makes 17, over the bound. The failure also drops what was
    // gathered, so size() is 0.
    EXPECT_EQ(tooManyParts.take(bytes("a1234")), Step::Failed);
    EXPECT_EQ(tooManyParts.size(), 0);
    DragAnswer words(16);
    DragAnswer::Part wide = bytes("ab");
    // A part of 16-bit items is refused, even within the bound.
    wide.format = 16;
    EXPECT_EQ(words.take(wide), Step::Failed);
}

} // namespace
