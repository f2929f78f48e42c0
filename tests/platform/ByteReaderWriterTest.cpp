/*
 * Checks that ByteWriter lays out integers little-endian and writes length-prefixed fields as a
 * 4-byte little-endian length followed by the bytes. It also checks that ByteReader reads the same
 * values back in order. The second case feeds input that is short or claims too much, and each
 * read must fail without moving the reader.
 */
#include "platform/archive/ByteReader.h"
#include "platform/archive/ByteWriter.h"

#include <functional>
#include <gtest/gtest.h>

using platform::ByteReader;
using platform::ByteWriter;

TEST(ByteReaderWriterTest, WritesLittleEndianAndReadsItBack)
{
    ByteWriter writer;
    writer.put<quint8>(0xab);
    writer.put<quint16>(0x0102);
    writer.put<quint32>(0x03040506);
    writer.put<qint64>(-2);
    writer.putRaw("raw");
    // The field holds an embedded NUL, so its length is 3 and the bytes written are "\x03\0\0\0"
    // followed by "\0xy".
    EXPECT_TRUE(writer.putLengthPrefixed(QByteArray("\0xy", 3)));
    EXPECT_TRUE(writer.putLengthPrefixed(QByteArray()));
    // The size adds up as 7 for the 1-, 2- and 4-byte integers, 8 for -2 in two's complement (0xfe
    // then seven 0xff), 3 raw bytes, 4+3 for the field, and 4 for the empty field's prefix.
    EXPECT_EQ(writer.data(), QByteArray("\xab\x02\x01\x06\x05\x04\x03"
                                        "\xfe\xff\xff\xff\xff\xff\xff\xff"
                                        "raw"
                                        "\x03\x00\x00\x00\x00xy"
                                        "\x00\x00\x00\x00",
                                        7 + 8 + 3 + 7 + 4));

    ByteReader reader(writer.data());
    quint8 u8 = 0;
    quint16 u16 = 0;
    quint32 u32 = 0;
    qint64 i64 = 0;
    QByteArrayView raw, bytes, empty;
    ASSERT_TRUE(reader.get(&u8) && reader.get(&u16) && reader.get(&u32) && reader.get(&i64));
    EXPECT_EQ(u8, 0xab);
    EXPECT_EQ(u16, 0x0102);
    EXPECT_EQ(u32, 0x03040506u);
    EXPECT_EQ(i64, -2);
    ASSERT_TRUE(reader.getRaw(3, &raw));
    EXPECT_EQ(raw, "raw");
    // The second argument is the largest length accepted; 3 lets exactly this field through.
    ASSERT_TRUE(reader.getLengthPrefixed(&bytes, 3));
    EXPECT_EQ(bytes, QByteArrayView("\0xy", 3));
    ASSERT_TRUE(reader.getLengthPrefixed(&empty, 0));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(reader.atEnd());
    // Once at the end, any further read fails.
    EXPECT_FALSE(reader.get(&u8));
}

// Outside input: a read that does not fit fails and leaves the reader where it was.
TEST(ByteReaderWriterTest, RefusesReadsBeyondTheInputOrTheLimit)
{
    struct Case
    {
        const char *name;
        QByteArray input;
        std::function<bool(ByteReader &)> read;
    };
    const Case cases[] = {
        {"u32 of three bytes", QByteArray("\x01\x02\x03", 3),
         [](ByteReader &r) {
             quint32 v = 0;
             return r.get(&v);
         }},
        {"u64 of seven bytes", QByteArray(7, '\0'),
         [](ByteReader &r) {
             quint64 v = 0;
             return r.get(&v);
         }},
        {"raw bytes beyond the end", QByteArray("ab"),
         [](ByteReader &r) {
             QByteArrayView v;
             return r.getRaw(3, &v);
         }},
        {"negative raw count", QByteArray("ab"),
         [](ByteReader &r) {
             QByteArrayView v;
             return r.getRaw(-1, &v);
         }},
        {"length cut short", QByteArray("\x05\x00", 2),
         [](ByteReader &r) {
             QByteArrayView v;
             return r.getLengthPrefixed(&v);
         }},
        {"length beyond the data",
         QByteArray("\x05\x00\x00\x00"
                    "abcd",
                    8),
         [](ByteReader &r) {
             QByteArrayView v;
             return r.getLengthPrefixed(&v);
         }},
        {"length of 4 GiB - 1",
         QByteArray("\xff\xff\xff\xff"
                    "abcd",
                    8),
         [](ByteReader &r) {
             QByteArrayView v;
             return r.getLengthPrefixed(&v);
         }},
        {"length above the limit",
         QByteArray("\x04\x00\x00\x00"
                    "abcd",
                    8),
         [](ByteReader &r) {
             QByteArrayView v;
             return r.getLengthPrefixed(&v, 3);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader(c.input);
        EXPECT_FALSE(c.read(reader));
        // The reader's remaining count is unchanged, so a failed read consumed nothing, not even a
        // prefix it had already read.
        EXPECT_EQ(reader.left(), c.input.size());
    }
}
