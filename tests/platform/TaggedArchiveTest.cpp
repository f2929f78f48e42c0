/*
 * Checks that TaggedArchive::encode and decode give back each supported QVariant kind unchanged,
 * refuse kinds they have no encoding for, and turn damaged input into an error instead of a value.
 * roundTrip is the helper the first test relies on: it reports a failure at either step as a test
 * failure, so the test itself only compares values.
 */
#include "platform/archive/TaggedArchive.h"

#include <QDateTime>
#include <QPointF>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using platform::TaggedArchive;

namespace {

// Returns a null QVariant when either step fails, so the caller's comparison fails too, after the
// failed step has already been reported with the decoder's error text.
QVariant roundTrip(const QVariant &value)
{
    const auto bytes = TaggedArchive::encode(value);
    EXPECT_TRUE(bytes.has_value());
    if (!bytes)
        return {};
    platform::Error error;
    const auto decoded = TaggedArchive::decode(*bytes, &error);
    EXPECT_TRUE(decoded.has_value()) << error.toString().toStdString();
    return decoded.value_or(QVariant());
}

} // namespace

TEST(TaggedArchiveTest, RoundTripsEveryKind)
{
    // The 123 ms fraction checks that milliseconds survive, not only whole seconds.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    QVariantMap attributes;
    // 2^40 does not fit in 32 bits, so any narrowing on the way would change it.
    attributes.insert(QStringLiteral("NSFileSize"), QVariant(qint64(1) << 40));
    attributes.insert(QStringLiteral("NSFileModificationDate"), date);
    attributes.insert(QStringLiteral("NSFilePosixPermissions"), QVariant(quint64(0644)));
    // A non-ASCII string with a character outside the Basic Multilingual Plane, and a two-byte
    // array that starts with a NUL, check that text and bytes stay whole inside a nested list.
    attributes.insert(QStringLiteral("nested"),
                      QVariantList{QVariant(true), QStringLiteral("ü🔑"), QByteArray("\0x", 2)});
    // A null value as a map entry must come back as an entry, not be dropped.
    attributes.insert(QStringLiteral("nothing"), QVariant());

    const QVariant values[] = {
        QVariant(),
        QVariant(false),
        QVariant(std::numeric_limits<qint64>::min()),
        QVariant(std::numeric_limits<quint64>::max()),
        QVariant(-0.5),
        QVariant(date),
        QVariant(QString()),
        QVariant(QStringLiteral("Report.pdf")),
        QVariant(QByteArray()),
        QVariant(QVariantList()),
        QVariant(attributes),
    };
    for (const QVariant &value : values) {
        // typeName() is null for an invalid QVariant, hence the fallback label.
        SCOPED_TRACE(value.typeName() ? value.typeName() : "null");
        const QVariant back = roundTrip(value);
        EXPECT_EQ(back, value);
    }
    // Small integer types come back as 64-bit numbers of the same value.
    EXPECT_EQ(roundTrip(QVariant(int(-7))).toLongLong(), -7);
    // Only the type is checked here: an unsigned int widens to ULongLong, not to a signed kind.
    EXPECT_EQ(roundTrip(QVariant(uint(7))).typeId(), QMetaType::ULongLong);
    // NaN never compares equal to itself, so it is checked with isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(roundTrip(QVariant(std::nan(""))).toDouble()));
}

TEST(TaggedArchiveTest, RefusesUnknownTypes)
{
    platform::Error error;
    // QPointF has no encoding, so encode returns an empty optional and fills in the error.
    EXPECT_FALSE(TaggedArchive::encode(QVariant::fromValue(QPointF(1, 2)), &error));
    EXPECT_FALSE(error.isNull());
    // A default-constructed QDateTime is invalid and is refused, although valid dates round-trip.
    EXPECT_FALSE(TaggedArchive::encode(QVariant(QDateTime()), &error));
}

TEST(TaggedArchiveTest, MalformedInputFailsCleanly)
{
    QVariantMap map;
    map.insert(QStringLiteral("a"), QVariantList{QVariant(1), QStringLiteral("text")});
    // Dereferenced without a check, since this map holds only kinds the first test shows are
    // encoded.
    const QByteArray good = *TaggedArchive::encode(map);

    // One five-byte group repeated 100000 times makes the nesting far deeper than the decoder
    // accepts, so it must stop with an error.
    QByteArray deep("VTA\x01", 4);
    for (int i = 0; i < 100000; ++i)
        deep.append("\x08\x01\x00\x00\x00", 5);
    deep.append('\0');

    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"magic only", good.left(4)},
        {"wrong magic", QByteArray("XTA\x01\x00", 5)},
        {"unknown tag", QByteArray("VTA\x01\x7f", 5)},
        {"bad Boolean", QByteArray("VTA\x01\x01\x02", 6)},
        {"cut number", QByteArray("VTA\x01\x02\x01\x02", 7)},
        {"huge string length", QByteArray("VTA\x01\x06\xff\xff\xff\xff", 9)},
        {"huge array count", QByteArray("VTA\x01\x08\xff\xff\xff\x7f\x00", 10)},
        {"non-string key", QByteArray("VTA\x01\x09\x01\x00\x00\x00\x00\x00", 11)},
        {"trailing bytes", good + QByteArray(1, '\0')},
        {"nested too deeply", deep},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(TaggedArchive::decode(c.bytes, &error).has_value());
        // Every kind of damage, from an empty buffer to deep nesting, reports the same
        // FileReadCorruptFile code.
        EXPECT_EQ(error.code(), platform::ErrorCode::FileReadCorruptFile);
    }
    // Every cut of a good archive fails.
    for (qsizetype length = 0; length < good.size(); ++length)
        EXPECT_FALSE(TaggedArchive::decode(good.left(length)).has_value()) << length;
}
