// Keys and passwords live where a core dump and the swap do not reach them.

#include "crypto/SecureBytes.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The "VmFlags" of the mapping of this process that holds `address` (empty when none is found).
QList<QByteArray> mappingFlags(const void *address)
{
    // Only Linux has /proc/self/smaps: each mapping is a header line "start-end perms ..."
    // followed by field lines. If the file cannot be opened, the result is an empty list, which
    // the first test treats as a failure.
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto wanted = reinterpret_cast<quintptr>(address);
    // Each header line sets this, and the field lines after it keep it, so VmFlags is read only
    // from the mapping whose range holds the address.
    bool inside = false;
    // The kernel's files report no size: read to the end rather than asking where it is.
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.startsWith("VmFlags")) {
            bool okStart = false;
            bool okEnd = false;
            const quintptr start = line.left(dash).toULongLong(&okStart, 16);
            const quintptr end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
            if (okStart && okEnd) {
                // Ranges are half-open. For the header 1000-2000 (hex), address 0x1fff is inside
                // and 0x2000 is not.
                inside = start <= wanted && wanted < end;
                continue;
            }
        }
        // mid(8) drops "VmFlags:", and simplified() collapses runs of spaces, so split() yields
        // only the two-letter flags.
        if (inside && line.startsWith("VmFlags:"))
            return line.mid(8).simplified().split(' ');
    }
    return {};
}

} // namespace

TEST(SecureBytesTest, TheBytesAreLeftOutOfCoreDumpsAndLockedWhereAllowed)
{
    crypto::SecureBytes password(QByteArrayView("correct horse battery staple"));
    ASSERT_TRUE(password.isInSecureHeap());
    EXPECT_EQ(password.view(), QByteArrayView("correct horse battery staple"));
    const QList<QByteArray> flags = mappingFlags(password.constData());
    ASSERT_FALSE(flags.isEmpty()) << "no mapping found for the buffer";
    // The kernel shows "dd" on a mapping excluded from core dumps and "lo" on a locked one.
    EXPECT_TRUE(flags.contains("dd")) << "not left out of core dumps: " << flags.join(' ').toStdString();

    struct rlimit memlock = {};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &memlock), 0);
    // Root is not bound by RLIMIT_MEMLOCK. For anyone else, a soft limit under 1 MiB (1 << 20
    // bytes) skips only the lock check, after the dump check has already run.
    if (::geteuid() != 0 && memlock.rlim_cur != RLIM_INFINITY && memlock.rlim_cur < (rlim_t(1) << 20))
        GTEST_SKIP() << "the locked-memory limit is too small to lock the secure heap";
    EXPECT_TRUE(flags.contains("lo")) << "not locked in memory: " << flags.join(' ').toStdString();
}

TEST(SecureBytesTest, CopiesAndMovesStayInTheSecureHeap)
{
    const crypto::SecureBytes key(QByteArrayView("0123456789abcdef"));
    crypto::SecureBytes copy = key;
    EXPECT_TRUE(copy.isInSecureHeap());
    EXPECT_TRUE(copy == key);
    crypto::SecureBytes moved = std::move(copy);
    // The move must hand the buffer over rather than leave a second copy, so the source ends empty
    // and outside the secure heap.
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_FALSE(copy.isInSecureHeap());
    EXPECT_TRUE(moved == key);
    moved = crypto::SecureBytes(QByteArrayView("another key....."));
    EXPECT_FALSE(moved == key);
    // SecureBytes(4) is four zero bytes. The explicit length 4 makes the expected view hold all
    // four, since otherwise it would stop at the first NUL.
    EXPECT_EQ(crypto::SecureBytes(4).view(), QByteArrayView("\0\0\0\0", 4));
}
