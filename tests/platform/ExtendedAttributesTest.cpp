/*
 * Tests reading and writing one named extended attribute of a file, against raw lgetxattr and
 * lsetxattr calls. The fixture writes a file in a temporary folder and skips when a user attribute
 * cannot be set there. Values may hold NUL bytes and can be replaced. A missing or empty attribute
 * reads as an empty array, and writing an empty value leaves the attribute untouched. A failed
 * write reports its errno and logs once, and symbolic links are not followed. An injected getter
 * changes the attribute between the size query and the read.
 */
#include "platform/fs/ExtendedAttributes.h"

#include "TestSupport.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr char kName[] = "user.velmo.test";

class ExtendedAttributesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = tmp.file(QStringLiteral("file"));
        ASSERT_TRUE(testsupport::writeFile(file, "content"));
        // The probe uses another name, so kName is absent when each test begins.
        if (::lsetxattr(native(file).constData(), "user.velmo.probe", "x", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder's file system takes no user attributes: "
                         << std::strerror(errno);
    }

    // Paths are encoded with QFile::encodeName, so the raw calls see the same bytes as the code
    // under test.
    static QByteArray native(const QString &path) { return QFile::encodeName(path); }

    bool setRaw(const QString &path, const QByteArray &value)
    {
        return ::lsetxattr(native(path).constData(), kName, value.constData(), size_t(value.size()), 0) == 0;
    }

    // lgetxattr acts on the link itself, not its target. A failure, including a value over 256
    // bytes, gives an empty array, so here a missing attribute looks like an empty one.
    QByteArray getRaw(const QString &path)
    {
        char buffer[256];
        const ssize_t n = ::lgetxattr(native(path).constData(), kName, buffer, sizeof buffer);
        return n < 0 ? QByteArray() : QByteArray(buffer, n);
    }

    testsupport::TempDir tmp;
    QString file;
};

TEST_F(ExtendedAttributesTest, WriteThenRead)
{
    // The value is 16 bytes with a NUL inside, so a read or write that stopped at the NUL would
    // show.
    const QByteArray value("tag1,tag2\0binary", 16);
    EXPECT_TRUE(platform::setExternalAttributeValue(file, kName, value));
    EXPECT_EQ(getRaw(file), value);
    EXPECT_EQ(platform::externalAttributeValue(file, kName), value);
    // Replacing works too.
    EXPECT_TRUE(platform::setExternalAttributeValue(file, kName, "other"));
    EXPECT_EQ(platform::externalAttributeValue(file, kName), QByteArray("other"));
}

TEST_F(ExtendedAttributesTest, MissingOrEmptyAttributeReadsAsNothing)
{
    EXPECT_TRUE(platform::externalAttributeValue(file, kName).isEmpty());
    ASSERT_TRUE(setRaw(file, QByteArray()));
    EXPECT_TRUE(platform::externalAttributeValue(file, kName).isEmpty());
    EXPECT_TRUE(platform::externalAttributeValue(tmp.file(QStringLiteral("missing")), kName).isEmpty());
    // An empty path and an empty name both read as nothing, not as a failure.
    EXPECT_TRUE(platform::externalAttributeValue(QString(), kName).isEmpty());
    EXPECT_TRUE(platform::externalAttributeValue(file, "").isEmpty());
}

TEST_F(ExtendedAttributesTest, EmptyValueLeavesTheAttributeAlone)
{
    ASSERT_TRUE(setRaw(file, "kept"));
    testsupport::LogCapture log;
    // Writing an empty value succeeds without writing or removing anything. "kept" stays, and no
    // log line is written.
    EXPECT_TRUE(platform::setExternalAttributeValue(file, kName, QByteArray()));
    EXPECT_EQ(getRaw(file), QByteArray("kept"));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ExtendedAttributesTest, FailedWriteIsReportedAndLogged)
{
    testsupport::LogCapture log;
    platform::Error error;
    const QString missing = tmp.file(QStringLiteral("missing"));
    EXPECT_FALSE(platform::setExternalAttributeValue(missing, kName, "x", &error));
    // The errno is kept, and exactly one log line names the missing path.
    EXPECT_EQ(error.posixErrno(), ENOENT);
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.contains(missing));
}

TEST_F(ExtendedAttributesTest, FinalSymbolicLinkIsNeverFollowed)
{
    const QString link = tmp.file(QStringLiteral("link"));
    ASSERT_EQ(::symlink("file", native(link).constData()), 0);
    ASSERT_TRUE(setRaw(file, "target's"));
    // The target has a value, but the link reads as empty, because the read does not follow the
    // link.
    EXPECT_TRUE(platform::externalAttributeValue(link, kName).isEmpty());

    testsupport::LogCapture log;
    // Linux refuses user attributes on links; the target must stay as it was.
    EXPECT_FALSE(platform::setExternalAttributeValue(link, kName, "through the link"));
    EXPECT_EQ(getRaw(file), QByteArray("target's"));
    // Exactly one log line is written for the refused write.
    EXPECT_EQ(log.lines().size(), 1);
}

// The attribute changes on disk between the size query and the read.
TEST_F(ExtendedAttributesTest, AttributeChangingBetweenTheTwoReads)
{
    // The getter changes the attribute after the first call, which is the size query. A value that
    // shrinks is read in its new form. A value that grows past the first size, or one that
    // vanishes, reads as nothing. An unchanged value reads as itself.
    struct Case
    {
        const char *name;
        QByteArray before;
        QByteArray after;
        QByteArray expected;
    };
    const Case cases[] = {
        {"shrinks", QByteArray(100, 'a'), QByteArray("short"), QByteArray("short")},
        {"grows", QByteArray("short"), QByteArray(100, 'b'), QByteArray()},
        {"vanishes", QByteArray("gone"), QByteArray(), QByteArray()},
        {"unchanged", QByteArray("same"), QByteArray("same"), QByteArray("same")},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(setRaw(file, c.before)) << c.name;
        int calls = 0;
        const QByteArray value = platform::detail::externalAttributeValue(
            file, kName, [&](const char *path, const char *name, void *buffer, size_t size) {
                const ssize_t result = ::lgetxattr(path, name, buffer, size);
                // Only the first call changes the attribute, so the second call sees the new
                // state.
                if (++calls == 1) {
                    if (c.after.isEmpty())
                        ::lremovexattr(path, name);
                    else
                        ::lsetxattr(path, name, c.after.constData(), size_t(c.after.size()), 0);
                }
                return result;
            });
        // Exactly two calls: the reader does not retry when the size changed.
        EXPECT_EQ(calls, 2) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

} // namespace
