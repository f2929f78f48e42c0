// Reading every extended attribute of a file, writing empty values, and the inode flags.
#include "platform/fs/ExtendedAttributeSet.h"

#include "TestSupport.h"
#include "platform/fs/InodeFlags.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// trusted.* attributes can only be written by root, so the test skips otherwise. Reading with a
// prefix returns just that namespace. An empty value and a binary value with a NUL both come back
// whole.
TEST(ExtendedAttributeSetTest, ReadsEveryAttributeOfTheNamespaceWithEmptyValues)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writing the trusted.* attribute of another namespace needs root";
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("file"));
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    EXPECT_TRUE(platform::writeExtendedAttribute(file, "user.empty", QByteArray()));
    EXPECT_TRUE(platform::writeExtendedAttribute(file, "user.binary", QByteArray("\0\1", 2)));
    EXPECT_TRUE(platform::writeExtendedAttribute(file, "trusted.other", "t")); // root only, other namespace

    const std::optional<platform::ExtendedAttributeMap> user = platform::extendedAttributes(file, "user.");
    ASSERT_TRUE(user);
    EXPECT_EQ(*user,
              (platform::ExtendedAttributeMap{{"user.empty", ""}, {"user.binary", QByteArray("\0\1", 2)}}));
    // The trusted attribute is still there when asked for by its own prefix.
    EXPECT_EQ(platform::extendedAttributes(file, "trusted.")->value("trusted.other"), "t");
}

TEST(ExtendedAttributeSetTest, FailuresAreReported)
{
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    platform::Error error;
    // A missing file gives a different code for reading than for writing, because the access
    // chooses the code.
    EXPECT_FALSE(platform::extendedAttributes(dir.file(QStringLiteral("missing")), "user.", &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::FileReadNoSuchFile);
    EXPECT_FALSE(
        platform::writeExtendedAttribute(dir.file(QStringLiteral("missing")), "user.a", "v", &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::FileNoSuchFile);
    // A name with a NUL byte inside it fails, and the failure is logged.
    EXPECT_FALSE(platform::writeExtendedAttribute(dir.path(), QByteArray("user.a\0b", 8), "v"));
    EXPECT_TRUE(log.contains(QStringLiteral("cannot write the extended attribute")));

    // A link carries no user attributes: nothing is written through it to its target.
    const QString target = dir.file(QStringLiteral("target"));
    const QString link = dir.file(QStringLiteral("link"));
    ASSERT_TRUE(testsupport::writeFile(target, "x"));
    ASSERT_EQ(::symlink("target", QFile::encodeName(link).constData()), 0);
    // The write through the link fails. Neither the link nor its target gains an attribute.
    EXPECT_FALSE(platform::writeExtendedAttribute(link, "user.a", "v"));
    EXPECT_TRUE(platform::extendedAttributes(target, "user.")->isEmpty());
    EXPECT_TRUE(platform::extendedAttributes(link, "user.")->isEmpty());
}

TEST(InodeFlagsTest, OnlyFilesAndFoldersAreOpenedAndMissingFlagsAreQuiet)
{
    testsupport::LogCapture log;
    // A device is never opened, so the handle is invalid.
    EXPECT_FALSE(platform::InodeFlagsHandle(QStringLiteral("/dev/null")).isValid()); // a device: never opened
    // procfs keeps no inode flags: no flags, and no log line either.
    const platform::InodeFlagsHandle proc(QStringLiteral("/proc/self/status"));
    EXPECT_TRUE(proc.isValid());
    // The file can be opened, but flags() gives nothing, and the test asserts no log line.
    EXPECT_FALSE(proc.flags());
    EXPECT_FALSE(log.contains(QStringLiteral("inode flags")));

    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("file"));
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    const platform::InodeFlagsHandle handle(file);
    const std::optional<quint32> flags = handle.flags();
    // Skips when the temporary folder's file system keeps no inode flags.
    if (!flags)
        GTEST_SKIP() << "the temporary folder's file system keeps no inode flags";
    // NoDump is added to the existing flags, and the path-based reader gives back the combined
    // value.
    ASSERT_TRUE(handle.setFlags(*flags | platform::InodeFlag::NoDump));
    EXPECT_EQ(platform::inodeFlagsForPath(file), *flags | platform::InodeFlag::NoDump);
}

} // namespace
