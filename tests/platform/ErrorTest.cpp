/*
 * Checks how errno values become platform error codes, which depend on whether the file was read
 * or written. A file error built from errno keeps its code, its errno and the path at the head of
 * its description. A default-constructed Error is null, and an app error carries the bundle
 * identifier as its domain.
 */
#include "platform/Error.h"

#include <cerrno>
#include <gtest/gtest.h>

using platform::Error;
using platform::FileAccess;
namespace code = platform::ErrorCode;

TEST(ErrorTest, MapsErrnoToPlatformCodesByAccess)
{
    struct Case
    {
        int errnum;
        FileAccess access;
        int expected;
    };
    // The same errno gives different codes for reading and writing, as ENOENT and EIO show.
    // ENOTEMPTY shares EEXIST's code, and EIO, which has no code of its own, falls to the Unknown
    // code of its access.
    const Case cases[] = {
        {ENOENT, FileAccess::Read, code::FileReadNoSuchFile},
        {ENOENT, FileAccess::Write, code::FileNoSuchFile},
        {EACCES, FileAccess::Read, code::FileReadNoPermission},
        {EPERM, FileAccess::Write, code::FileWriteNoPermission},
        {EEXIST, FileAccess::Write, code::FileWriteFileExists},
        {ENOTEMPTY, FileAccess::Write, code::FileWriteFileExists},
        {ENOSPC, FileAccess::Write, code::FileWriteOutOfSpace},
        {EROFS, FileAccess::Write, code::FileWriteVolumeReadOnly},
        {ENAMETOOLONG, FileAccess::Write, code::FileWriteInvalidFileName},
        {EIO, FileAccess::Read, code::FileReadUnknown},
        {EIO, FileAccess::Write, code::FileWriteUnknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Error::codeForErrno(c.errnum, c.access), c.expected) << "errno " << c.errnum;
}

TEST(ErrorTest, FileErrorKeepsErrnoAndPath)
{
    const Error error = Error::fromErrno(ENOSPC, FileAccess::Write, QStringLiteral("/x/y"));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(error.code(), code::FileWriteOutOfSpace);
    EXPECT_EQ(error.posixErrno(), ENOSPC);
    // The description starts with the path and a colon, so the log names the file.
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("/x/y: ")));
    EXPECT_TRUE(Error().isNull());
    // Errors made by app() take the bundle identifier as their domain rather than a system one.
    EXPECT_EQ(Error::app(640, QStringLiteral("full")).domain(),
              QString::fromLatin1(platform::kBundleIdentifier));
}
