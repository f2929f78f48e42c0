// The stored form of file attributes: round trips, and damaged data read as outside input.
#include "vault/metadata/FileAttributes.h"

#include "TestSupport.h"

#include <QtEndian>
#include <gtest/gtest.h>

using vault::FileAttributes;
using vault::FileTime;
using vault::FileType;

namespace {

// Sets every field near the edge of what the stored form accepts, so that a round trip exercises
// each field's encoding.
FileAttributes full()
{
    FileAttributes a;
    a.type = FileType::Directory;
    // A size that needs more than 32 bits.
    a.size = 0x123456789abcULL;
    a.permissions = 07777;
    // Above 2^31, so the owner needs the full unsigned 32-bit range.
    a.ownerID = 4000000000u;
    a.groupID = 7;
    // Negative seconds and the largest valid nanosecond count, 999999999; one more is rejected in
    // DamagedFieldsAreRejected.
    a.accessTime = FileTime{-315619200, 999999999};
    a.modificationTime = FileTime{32503680000, 1};
    a.inodeFlags = 0x80010;
    a.extendedAttributes.insert("user.empty", "");
    // 65536 bytes is the largest value accepted; OversizedNamesAndValuesAreRejected shows that
    // 65537 is refused.
    a.extendedAttributes.insert("user.big", QByteArray(65536, 'b'));
    // "user." plus 250 bytes makes a 255-byte name, the longest accepted; the value holds NUL
    // bytes, so it must be delimited by its length.
    a.extendedAttributes.insert(QByteArray("user.") + QByteArray(250, 'n'), QByteArray("\0\1\2", 3));
    return a;
}

TEST(FileAttributesData, RoundTrips)
{
    for (const FileAttributes &a : {FileAttributes(), full()}) {
        const std::optional<FileAttributes> back = FileAttributes::fromData(a.toData());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, a);
    }
    // A value with a single field set must round-trip too, not only one with every field set or
    // none.
    FileAttributes some;
    some.modificationTime = FileTime{5, 6};
    EXPECT_EQ(FileAttributes::fromData(some.toData()), some);
}

TEST(FileAttributesData, EveryTruncationIsRejected)
{
    const QByteArray data = full().toData();
    // Every length below 300 is tried, then every 997th, rather than each of the more than 65536
    // lengths of full()'s data.
    for (qsizetype length = 0; length < data.size(); length += (length < 300 ? 1 : 997)) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(FileAttributes::fromData(data.left(length)));
    }
    // One extra byte after complete data must also be rejected.
    EXPECT_FALSE(FileAttributes::fromData(data + "x")); // bytes left over
}

// Header: "VQFA", version (offset 4), fields (5..6); then the fields of full() in order.
QByteArray patched(qsizetype offset, const QByteArray &bytes, const FileAttributes &a = full())
{
    // The replacement covers as many bytes as it brings, so the data keeps its size and only the
    // chosen field is damaged.
    QByteArray data = a.toData();
    data.replace(offset, bytes.size(), bytes);
    return data;
}

template<typename T> QByteArray little(T value)
{
    // Gives sizeof(T) bytes of value in little-endian order, the order the stored form uses for
    // numbers.
    const T le = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&le), qsizetype(sizeof le));
}

TEST(FileAttributesData, DamagedFieldsAreRejected)
{
    FileAttributes oneAttribute;
    oneAttribute.extendedAttributes.insert("user.a", "v");
    // Offsets in oneAttribute's data: 7 count, 11 name length, 15 name, 21 value length, 25 value.
    FileAttributes twoAttributes;
    twoAttributes.extendedAttributes.insert("user.a", "v");
    twoAttributes.extendedAttributes.insert("user.b", "w");
    // In full()'s data the permissions are patched at 16 and the access time's nanoseconds at 28 +
    // 8, just past its eight-byte seconds; when only extended attributes are set, the attribute
    // count follows the header directly at 7.
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"other magic", patched(0, "XQFA")},
        {"other version", patched(4, little<quint8>(2))},
        {"unknown field", patched(5, little<quint16>(0x1ff))},
        {"type out of range", patched(7, little<quint8>(8))},
        {"permissions beyond 07777", patched(16, little<quint32>(010000))},
        {"nanoseconds of a whole second", patched(28 + 8, little<quint32>(1000000000))},
        {"attribute count beyond the data", patched(7, little<quint32>(0x7fffffff), oneAttribute)},
        {"name length beyond the data", patched(11, little<quint32>(0xffffffff), oneAttribute)},
        {"name outside the user namespace", patched(15, "xser.", oneAttribute)},
        {"name without a name", patched(15, QByteArray("user\0", 5), oneAttribute)},
        {"value length beyond the data", patched(21, little<quint32>(2), oneAttribute)},
        {"same name twice", twoAttributes.toData().replace("user.b", "user.a")},
    };
    // Each damaged input must fail, fill in the error and log the same line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        platform::Error error;
        EXPECT_FALSE(FileAttributes::fromData(c.data, &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("cannot read stored file attributes")));
    }
}

TEST(FileAttributesData, OversizedNamesAndValuesAreRejected)
{
    FileAttributes longName;
    // One byte past the 255-byte name and the 65536-byte value that full() shows are accepted.
    longName.extendedAttributes.insert(QByteArray("user.") + QByteArray(251, 'n'), "v");
    EXPECT_FALSE(FileAttributes::fromData(longName.toData()));
    FileAttributes bigValue;
    bigValue.extendedAttributes.insert("user.v", QByteArray(65537, 'v'));
    EXPECT_FALSE(FileAttributes::fromData(bigValue.toData()));
}

} // namespace
