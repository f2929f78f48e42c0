/*
 * Tests the fixed-size blob that getExtendedSecurityOptionsForPath captures from a path and that
 * setExtendedSecurityOptions applies to another path. The blob carries access and default ACLs,
 * owner and group. Fields are read by byte offset: 0 is the recorded length, 4 the mask, 24 and 28
 * the list offset and length, and 32 and 48 the owner and group ids. The list begins at 64 with
 * the access list's length, then the access list, then the default list's length. The fixture
 * skips when the file system takes no ACL, and tests that give files to root or another user skip
 * unless run as root.
 */
#include "platform/fs/ExtendedSecurity.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mask = platform::ExtendedSecurityMask;

namespace {

// The id the tests give files as their other owner and group, and name in ACL entries.
constexpr uid_t kOtherId = 65534;
// These tests give files to root and to another user: only root may.
constexpr const char *kNeedsRoot = "giving files to root and to another user needs root";

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The four bytes are copied with memcpy in host byte order, so an offset that is not aligned is
// still read correctly.
quint32 u32At(const QByteArray &blob, int offset)
{
    quint32 value;
    std::memcpy(&value, blob.constData() + offset, sizeof value);
    return value;
}

// The inverse of u32At; it writes four bytes at offset in host byte order, used to damage blobs.
void putU32(QByteArray &blob, int offset, quint32 value)
{
    std::memcpy(blob.data() + offset, &value, sizeof value);
}

class ExtendedSecurityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("probe")), "p"));
        // The probe ACL names another user. If it cannot be set, the file system takes no ACLs,
        // and every test skips.
        if (!setAcl(path(QStringLiteral("probe")), ACL_TYPE_ACCESS,
                    "u::rw-,u:65534:r--,g::r--,m::r--,o::---"))
            GTEST_SKIP() << "the temporary folder's file system takes no ACLs: " << std::strerror(errno);
    }

    QString path(const QString &name) const { return tmp.file(name); }

    // Each file is created with mode 0640, so sources and targets start from the same bits.
    QString makeFile(const QString &name)
    {
        const QString p = path(name);
        EXPECT_TRUE(testsupport::writeFile(p, "data"));
        ::chmod(native(p).constData(), 0640);
        return p;
    }

    QString makeFolder(const QString &name)
    {
        const QString p = path(name);
        EXPECT_TRUE(QDir().mkpath(p));
        return p;
    }

    // The parsed ACL is freed whether or not setting it succeeded. Text that does not parse
    // returns false.
    static bool setAcl(const QString &p, acl_type_t type, const char *text)
    {
        acl_t acl = ::acl_from_text(text);
        if (!acl)
            return false;
        const bool ok = ::acl_set_file(native(p).constData(), type, acl) == 0;
        ::acl_free(acl);
        return ok;
    }

    // The list as text ("" when the folder has no default ACL), for comparisons.
    static QString aclText(const QString &p, acl_type_t type)
    {
        // "<error>" is returned when the ACL cannot be read, so a failed read never equals a real
        // list.
        acl_t acl = ::acl_get_file(native(p).constData(), type);
        if (!acl)
            return QStringLiteral("<error>");
        char *text = ::acl_to_any_text(acl, nullptr, ',', 0);
        const QString result = QString::fromUtf8(text);
        ::acl_free(text);
        ::acl_free(acl);
        return result;
    }

    // lstat reports a link itself rather than its target. If it fails, the result is zero-filled.
    static struct stat status(const QString &p)
    {
        struct stat st = {};
        ::lstat(native(p).constData(), &st);
        return st;
    }

    // A file with a named-user entry, owned by another user and group.
    QString fileWithAcl(const QString &name)
    {
        // The ACL has a named user, a named group and a mask. Giving the file to the other id
        // needs the right to chown.
        const QString p = makeFile(name);
        EXPECT_TRUE(setAcl(p, ACL_TYPE_ACCESS, "u::rw-,u:65534:r--,g::r--,g:65534:rw-,m::rw-,o::---"));
        EXPECT_EQ(::chown(native(p).constData(), kOtherId, kOtherId), 0);
        return p;
    }

    testsupport::TempDir tmp;
};

TEST_F(ExtendedSecurityTest, FileWithAnAclTravelsWithOwnerAndGroup)
{
    const QString source = fileWithAcl(QStringLiteral("source"));
    const QByteArray blob = platform::getExtendedSecurityOptionsForPath(source);
    ASSERT_EQ(blob.size(), platform::kExtendedSecurityBlobSize);
    // The mask carries list, owner and group. Both ids are the other id. The recorded length is
    // over 64, because list data follows the header.
    EXPECT_EQ(u32At(blob, 4), mask::AccessControlList | mask::Owner | mask::Group);
    EXPECT_EQ(u32At(blob, 32), kOtherId);
    EXPECT_EQ(u32At(blob, 48), kOtherId);
    EXPECT_GT(u32At(blob, 0), 64u);

    const QString target = makeFile(QStringLiteral("target"));
    testsupport::LogCapture log;
    EXPECT_TRUE(platform::setExtendedSecurityOptions(blob, target));
    // No log line is written when the blob applies.
    EXPECT_TRUE(log.lines().isEmpty()) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(aclText(target, ACL_TYPE_ACCESS), aclText(source, ACL_TYPE_ACCESS));
    EXPECT_EQ(status(target).st_uid, kOtherId);
    EXPECT_EQ(status(target).st_gid, kOtherId);
}

TEST_F(ExtendedSecurityTest, FolderDefaultAclIsSetOrRemoved)
{
    const QString withDefault = makeFolder(QStringLiteral("withDefault"));
    ASSERT_TRUE(setAcl(withDefault, ACL_TYPE_DEFAULT, "u::rwx,u:65534:r-x,g::r-x,m::r-x,o::---"));
    const QByteArray defaultBlob = platform::getExtendedSecurityOptionsForPath(withDefault);
    ASSERT_EQ(defaultBlob.size(), platform::kExtendedSecurityBlobSize);
    // Only a default ACL: still a list.
    EXPECT_TRUE(u32At(defaultBlob, 4) & mask::AccessControlList);

    const QString target = makeFolder(QStringLiteral("target"));
    ASSERT_TRUE(platform::setExtendedSecurityOptions(defaultBlob, target));
    EXPECT_EQ(aclText(target, ACL_TYPE_DEFAULT), aclText(withDefault, ACL_TYPE_DEFAULT));
    EXPECT_FALSE(aclText(target, ACL_TYPE_DEFAULT).isEmpty());

    // A folder captured with an access list and no default list loses a default list it has.
    const QString accessOnly = makeFolder(QStringLiteral("accessOnly"));
    ASSERT_TRUE(setAcl(accessOnly, ACL_TYPE_ACCESS, "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::---"));
    ASSERT_TRUE(platform::setExtendedSecurityOptions(platform::getExtendedSecurityOptionsForPath(accessOnly),
                                                     target));
    // Applying a blob captured with an access list and no default list removes the target's
    // default list, so its text is empty.
    EXPECT_EQ(aclText(target, ACL_TYPE_DEFAULT), QString());
    EXPECT_EQ(aclText(target, ACL_TYPE_ACCESS), aclText(accessOnly, ACL_TYPE_ACCESS));
}

TEST_F(ExtendedSecurityTest, WithoutAListNothingIsApplied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    const QString plain = makeFile(QStringLiteral("plain"));
    ASSERT_EQ(::chown(native(plain).constData(), kOtherId, kOtherId), 0);
    const QByteArray blob = platform::getExtendedSecurityOptionsForPath(plain);
    ASSERT_EQ(blob.size(), platform::kExtendedSecurityBlobSize);
    // A file with no ACL has only owner and group in its mask. Its recorded length is 64, just the
    // header, and its list length is 0.
    EXPECT_EQ(u32At(blob, 4), mask::Owner | mask::Group);
    EXPECT_EQ(u32At(blob, 0), 64u);
    EXPECT_EQ(u32At(blob, 28), 0u);
    EXPECT_FALSE(platform::extendedSecurityOptionsCarryList(blob));
    EXPECT_TRUE(platform::extendedSecurityOptionsCarryList(
        platform::getExtendedSecurityOptionsForPath(fileWithAcl(QStringLiteral("listed")))));
    // A blob that cannot be parsed counts as carrying a list. It is kept, and refused later where
    // it is applied.
    EXPECT_TRUE(platform::extendedSecurityOptionsCarryList(QByteArray("not a blob")))
        << "what cannot be read as a blob is kept, and refused where it is applied";

    const QString target = fileWithAcl(QStringLiteral("target"));
    // The target is given to root. Applying a blob that has no list then changes neither its ACL
    // nor its owner, though the blob records the other id.
    ASSERT_EQ(::chown(native(target).constData(), 0, 0), 0);
    const QString before = aclText(target, ACL_TYPE_ACCESS);
    testsupport::LogCapture log;
    EXPECT_TRUE(platform::setExtendedSecurityOptions(blob, target));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(aclText(target, ACL_TYPE_ACCESS), before);
    EXPECT_EQ(status(target).st_uid, 0u);
    EXPECT_EQ(status(target).st_gid, 0u);
}

TEST_F(ExtendedSecurityTest, SymbolicLinksAreNeverFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    const QString target = fileWithAcl(QStringLiteral("target"));
    const QString link = path(QStringLiteral("link"));
    ASSERT_EQ(::symlink("target", native(link).constData()), 0);

    // The link itself has no list, whatever its target has.
    const QByteArray linkBlob = platform::getExtendedSecurityOptionsForPath(link);
    ASSERT_EQ(linkBlob.size(), platform::kExtendedSecurityBlobSize);
    EXPECT_FALSE(u32At(linkBlob, 4) & mask::AccessControlList);
    // The link has no list bit, and its owner id is 0, since only root reaches this test.
    EXPECT_EQ(u32At(linkBlob, 32), 0u);

    // A blob with a list is not applied through a link.
    const QString other = makeFile(QStringLiteral("other"));
    ASSERT_TRUE(setAcl(other, ACL_TYPE_ACCESS, "u::rwx,u:1234:---,g::---,m::---,o::---"));
    const QByteArray otherBlob = platform::getExtendedSecurityOptionsForPath(other);
    const QString before = aclText(target, ACL_TYPE_ACCESS);
    testsupport::LogCapture log;
    // Applying through the link fails with ELOOP and logs the link path. The target's ACL and
    // owner stay as they were.
    EXPECT_FALSE(platform::setExtendedSecurityOptions(otherBlob, link));
    EXPECT_EQ(aclText(target, ACL_TYPE_ACCESS), before);
    EXPECT_EQ(status(target).st_uid, kOtherId);
    EXPECT_TRUE(log.contains(
        QStringLiteral("Error setting extended security options for path %1 errno %2").arg(link).arg(ELOOP)));
}

TEST_F(ExtendedSecurityTest, MissingPaths)
{
    const QString missing = path(QStringLiteral("missing"));
    testsupport::LogCapture log;
    // A missing path gives an empty blob and one info-level log line with ENOENT.
    EXPECT_TRUE(platform::getExtendedSecurityOptionsForPath(missing).isEmpty());
    EXPECT_TRUE(
        log.contains(QStringLiteral("info: Error getting extended security options for path %1 errno %2")
                         .arg(missing)
                         .arg(ENOENT)));

    const QByteArray blob =
        platform::getExtendedSecurityOptionsForPath(fileWithAcl(QStringLiteral("source")));
    // Applying to a missing path fails and logs ENOENT, just as reading a missing path does.
    EXPECT_FALSE(platform::setExtendedSecurityOptions(blob, missing));
    EXPECT_TRUE(
        log.contains(QStringLiteral("info: Error setting extended security options for path %1 errno %2")
                         .arg(missing)
                         .arg(ENOENT)));
}

// Blobs come back from disk: every damaged one is applied in no part, with one log line.
TEST_F(ExtendedSecurityTest, DamagedBlobsApplyNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    const QString folder = makeFolder(QStringLiteral("source"));
    ASSERT_TRUE(setAcl(folder, ACL_TYPE_ACCESS, "u::rwx,u:65534:r-x,g::r-x,m::r-x,o::---"));
    ASSERT_TRUE(setAcl(folder, ACL_TYPE_DEFAULT, "u::rwx,u:65534:r-x,g::r-x,m::r-x,o::---"));
    ASSERT_EQ(::chown(native(folder).constData(), kOtherId, kOtherId), 0);
    // The good blob comes from a folder that has access and default lists and is owned by the
    // other id.
    const QByteArray good = platform::getExtendedSecurityOptionsForPath(folder);
    ASSERT_EQ(good.size(), platform::kExtendedSecurityBlobSize);
    const quint32 recorded = u32At(good, 0);
    const quint32 listLength = u32At(good, 28);
    const quint32 accessLength = u32At(good, 64);
    // The default list's length follows the 4-byte access length field and the access list. For an
    // access length of 44, it would sit at 64 + 4 + 44 = 112.
    const int defaultLengthAt = 64 + 4 + int(accessLength);

    using Damage = std::function<void(QByteArray &)>;
    // Each case damages one thing. The first group changes the blob's size, or the recorded length
    // (63 is one byte under the header). The second changes the list offset: negative as unsigned,
    // inside the header, or far out. The rest change the list, access and default lengths, the
    // size inside the access list, or fill the access list with 0xff bytes.
    const std::pair<const char *, Damage> cases[] = {
        {"empty", [](QByteArray &b) { b.clear(); }},
        {"one byte short", [](QByteArray &b) { b.chop(1); }},
        {"one byte long", [](QByteArray &b) { b.append('\0'); }},
        {"recorded length below the header", [](QByteArray &b) { putU32(b, 0, 63); }},
        {"recorded length beyond the blob", [](QByteArray &b) { putU32(b, 0, 4161); }},
        {"recorded length cuts the list", [&](QByteArray &b) { putU32(b, 0, recorded - 1); }},
        {"list offset negative", [](QByteArray &b) { putU32(b, 24, quint32(-100)); }},
        {"list offset into the header", [](QByteArray &b) { putU32(b, 24, 8); }},
        {"list offset far out", [](QByteArray &b) { putU32(b, 24, 0x7fffffff); }},
        {"list length beyond the recorded end", [&](QByteArray &b) { putU32(b, 28, listLength + 1); }},
        {"list length huge", [](QByteArray &b) { putU32(b, 28, 0xffffffff); }},
        {"list length too short for a length field", [](QByteArray &b) { putU32(b, 28, 3); }},
        {"access length beyond the list", [&](QByteArray &b) { putU32(b, 64, listLength); }},
        {"access length huge", [](QByteArray &b) { putU32(b, 64, 0xfffffff0); }},
        {"access length zero", [](QByteArray &b) { putU32(b, 64, 0); }},
        {"default length beyond the list",
         [&](QByteArray &b) { putU32(b, defaultLengthAt, u32At(b, defaultLengthAt) + 1); }},
        {"default length short",
         [&](QByteArray &b) { putU32(b, defaultLengthAt, u32At(b, defaultLengthAt) - 1); }},
        {"size inside the access list lies", [](QByteArray &b) { putU32(b, 68, u32At(b, 68) + 4096); }},
        {"access list garbage", [&](QByteArray &b) { std::memset(b.data() + 76, 0xff, accessLength - 8); }},
    };
    for (const auto &[name, damage] : cases) {
        QByteArray blob = good;
        damage(blob);
        // Each case gets a fresh target folder, so nothing one case applied can show in another.
        const QString target = makeFolder(QStringLiteral("target-%1").arg(QString::fromUtf8(name)));
        const QString accessBefore = aclText(target, ACL_TYPE_ACCESS);
        testsupport::LogCapture log;
        EXPECT_FALSE(platform::setExtendedSecurityOptions(blob, target)) << name;
        // Exactly one log line mentions damaged data. The access ACL is unchanged, no default ACL
        // appears, and the owner stays root.
        EXPECT_EQ(log.lines().size(), 1) << name;
        EXPECT_TRUE(log.contains(QStringLiteral("damaged data"))) << name;
        EXPECT_EQ(aclText(target, ACL_TYPE_ACCESS), accessBefore) << name;
        EXPECT_EQ(aclText(target, ACL_TYPE_DEFAULT), QString()) << name;
        EXPECT_EQ(status(target).st_uid, 0u) << name;
    }

    // The undamaged blob does apply, so the cases above fail for their damage alone.
    const QString target = makeFolder(QStringLiteral("target-good"));
    // The undamaged blob copies the default list and the other owner onto a new folder.
    EXPECT_TRUE(platform::setExtendedSecurityOptions(good, target));
    EXPECT_EQ(aclText(target, ACL_TYPE_DEFAULT), aclText(folder, ACL_TYPE_DEFAULT));
    EXPECT_EQ(status(target).st_uid, kOtherId);
}

} // namespace
