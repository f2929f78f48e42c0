// Another program's answer for its drag's files, as the X11 reader gathers and reads it: within its
// bound, in one value or in parts, and only files that are absolute paths of this machine.

#include "platform/desktop/DragAnswer.h"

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

TEST(DragAnswerTest, ReadsOnlyAbsolutePathsOfThisMachine)
{
    struct Case
    {
        const char *list;
        std::optional<std::vector<const char *>> urls; // none: the list is refused
    };
    const Case cases[] = {
        {"file:///tmp/a\r\n# comment\r\nfile:///tmp/b%20c\r\n",
         std::vector<const char *>{"file:///tmp/a", "file:///tmp/b%20c"}},
        {"file://localhost/tmp/a\n", std::vector<const char *>{"file:///tmp/a"}},
        {"https://example.org/a\n", std::vector<const char *>{"https://example.org/a"}},
        {"\n\n", std::vector<const char *>{}},
        {"file:relative/a\n", std::nullopt},
        {"file:\n", std::nullopt},
        {"file:///tmp/a\nfile://otherhost/tmp/b\n", std::nullopt},
        {"file:///tmp/a%00b\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        const std::optional<QList<QUrl>> urls = DragAnswer::parseUriList(c.list);
        ASSERT_EQ(urls.has_value(), c.urls.has_value());
        if (!urls)
            continue;
        ASSERT_EQ(urls->size(), qsizetype(c.urls->size()));
        for (qsizetype i = 0; i < urls->size(); ++i)
            EXPECT_EQ(urls->at(i).toString(QUrl::FullyEncoded).toStdString(), c.urls->at(size_t(i)));
    }
}

TEST(DragAnswerTest, GathersPartsWithinTheBound)
{
    DragAnswer whole(16);
    EXPECT_EQ(whole.wordsToAsk(), 5u);
    EXPECT_EQ(whole.take(bytes("file:///tmp/a\n")), Step::Done);
    EXPECT_EQ(whole.urls()->size(), 1);
    EXPECT_EQ(whole.take(bytes("")), Step::Failed) << "nothing follows the end";

    DragAnswer parts(16);
    EXPECT_EQ(parts.take(incremental()), Step::More);
    EXPECT_EQ(parts.take(bytes("file:///tmp")), Step::More);
    EXPECT_EQ(parts.wordsToAsk(), 2u);
    EXPECT_EQ(parts.take(bytes("/a\n")), Step::More);
    EXPECT_EQ(parts.take(bytes("")), Step::Done);
    EXPECT_EQ(parts.urls()->value(0).toLocalFile(), QStringLiteral("/tmp/a"));

    DragAnswer tooLarge(16);
    EXPECT_EQ(tooLarge.take(bytes("file:///tmp/a123", 1)), Step::Failed);
    DragAnswer tooManyParts(16);
    EXPECT_EQ(tooManyParts.take(incremental()), Step::More);
    EXPECT_EQ(tooManyParts.take(bytes("file:///tmp/")), Step::More);
    EXPECT_EQ(tooManyParts.take(bytes("a1234")), Step::Failed);
    EXPECT_EQ(tooManyParts.size(), 0);
    DragAnswer words(16);
    DragAnswer::Part wide = bytes("ab");
    wide.format = 16;
    EXPECT_EQ(words.take(wide), Step::Failed);
}

} // namespace
