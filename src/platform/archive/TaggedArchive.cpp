/*
 * Encodes a tree of QVariant values into a tagged binary form and decodes it back. Encode writes
 * the kMagic header, then Writer walks the value recursively: each value is a one-byte tag
 * followed by an 8-byte little-endian payload, a u32-prefixed byte string, or a u32 count and that
 * many nested values. Reader undoes this over a ByteReader, checking every tag, length, count and
 * depth, and keeps only the first failure text. Decode also refuses a missing header and bytes
 * left after the top value.
 */
#include "platform/archive/TaggedArchive.h"

#include "platform/archive/ByteReader.h"
#include "platform/archive/ByteWriter.h"

#include <QDateTime>
#include <QTimeZone>
#include <bit>
#include <cstring>

namespace platform {

namespace {

// Every encoded archive starts with these four bytes; decode refuses input without them.
constexpr char kMagic[] = {'V', 'T', 'A', 1};

// These numbers are the stored form itself: changing one changes how archives already written
// decode.
enum Tag : quint8 {
    Null = 0x00,
    Bool = 0x01,
    Int = 0x02,
    UInt = 0x03,
    Double = 0x04,
    Date = 0x05,
    String = 0x06,
    Data = 0x07,
    Array = 0x08,
    Dictionary = 0x09,
};

// Every encode and decode failure becomes a corrupt-file read error carrying the collected
// description.
Error archiveError(const QString &description)
{
    return Error(QString::fromLatin1(kBundleIdentifier), ErrorCode::FileReadCorruptFile, description);
}

class Writer
{
public:
    ByteWriter out;
    QString failure;

    void putTag(Tag tag) { out.put<quint8>(tag); }
    // Counts above what a u32 holds set failure instead of being written truncated.
    bool putCount(qsizetype count)
    {
        if (count < 0 || count > ByteWriter::kMaxLengthPrefixed) {
            failure = QStringLiteral("Value too large to archive");
            return false;
        }
        out.put<quint32>(quint32(count));
        return true;
    }
    // The tag is written even when the bytes are refused, but encode then discards the whole
    // output.
    bool putBytes(Tag tag, const QByteArray &data)
    {
        putTag(tag);
        if (!out.putLengthPrefixed(data)) {
            failure = QStringLiteral("Value too large to archive");
            return false;
        }
        return true;
    }

    bool write(const QVariant &value, int depth)
    {
        // Depth 0 is the top value and each list or map level adds one, so recursion stays
        // bounded.
        if (depth > TaggedArchive::kMaxDepth) {
            failure = QStringLiteral("Value nested too deeply to archive");
            return false;
        }
        switch (value.typeId()) {
        // An invalid QVariant and a null pointer both become Null, which decodes as an invalid
        // QVariant.
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            putTag(Null);
            return true;
        case QMetaType::Bool:
            putTag(Bool);
            out.put<quint8>(value.toBool() ? 1 : 0);
            return true;
        // Every signed type widens to 64 bits: a Short of -1 is stored as eight 0xFF bytes and
        // decodes as a qint64 of -1, not a Short.
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            putTag(Int);
            out.put<quint64>(quint64(value.toLongLong()));
            return true;
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            putTag(UInt);
            out.put<quint64>(value.toULongLong());
            return true;
        // Float widens to double; the bit pattern is stored as is, so NaN and infinities survive.
        case QMetaType::Double:
        case QMetaType::Float:
            putTag(Double);
            out.put<quint64>(std::bit_cast<quint64>(value.toDouble()));
            return true;
        // Only the instant is kept, as milliseconds since the epoch; decode returns it in UTC, so
        // the original time zone is lost.
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid()) {
                failure = QStringLiteral("Invalid date");
                return false;
            }
            putTag(Date);
            out.put<quint64>(quint64(date.toMSecsSinceEpoch()));
            return true;
        }
        case QMetaType::QString:
            return putBytes(String, value.toString().toUtf8());
        case QMetaType::QByteArray:
            return putBytes(Data, value.toByteArray());
        // A QStringList goes through toList, so it decodes as a QVariantList of strings.
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            putTag(Array);
            if (!putCount(list.size()))
                return false;
            for (const QVariant &item : list) {
                if (!write(item, depth + 1))
                    return false;
            }
            return true;
        }
        // QVariantMap iterates in key order, so keys are written sorted, each with its own String
        // tag.
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            putTag(Dictionary);
            if (!putCount(map.size()))
                return false;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!putBytes(String, it.key().toUtf8()) || !write(it.value(), depth + 1))
                    return false;
            }
            return true;
        }
        // Any other type, QVariantHash among them, fails the whole encode.
        default:
            failure = QStringLiteral("Cannot archive a value of type %1")
                          .arg(QString::fromLatin1(value.typeName()));
            return false;
        }
    }
};

class Reader
{
public:
    explicit Reader(QByteArrayView input)
        : m_in(input)
    {}

    QString failure;

    bool atEnd() const { return m_in.atEnd(); }

    // Returns nullopt on any failure with failure holding the reason; nested calls pass nullopt
    // straight up.
    std::optional<QVariant> read(int depth)
    {
        if (depth > TaggedArchive::kMaxDepth)
            return fail(QStringLiteral("Archive nested too deeply"));
        quint8 tag = 0;
        if (!take8(tag))
            return std::nullopt;
        switch (tag) {
        case Null:
            return QVariant();
        case Bool: {
            quint8 flag = 0;
            if (!take8(flag))
                return std::nullopt;
            // Only 0 and 1 are accepted, so each Boolean has one encoding.
            if (flag > 1)
                return fail(QStringLiteral("Invalid Boolean in archive"));
            return QVariant(flag == 1);
        }
        case Int:
        case UInt:
        case Double:
        case Date: {
            quint64 raw = 0;
            if (!take64(raw))
                return std::nullopt;
            if (tag == Int)
                return QVariant(qint64(raw));
            if (tag == UInt)
                return QVariant(quint64(raw));
            if (tag == Double)
                return QVariant(std::bit_cast<double>(raw));
            // An instant that yields an invalid date is refused rather than returned.
            const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(raw), Qt::UTC);
            if (!date.isValid())
                return fail(QStringLiteral("Invalid date in archive"));
            return QVariant(date);
        }
        case String: {
            const auto bytes = takeBytes();
            if (!bytes)
                return std::nullopt;
            // Bytes that are not valid UTF-8 are not refused; fromUtf8 replaces them.
            return QVariant(QString::fromUtf8(*bytes));
        }
        case Data: {
            const auto bytes = takeBytes();
            if (!bytes)
                return std::nullopt;
            return QVariant(bytes->toByteArray());
        }
        case Array: {
            quint32 count = 0;
            if (!takeCount(count))
                return std::nullopt;
            QVariantList list;
            // takeCount has already capped count at the bytes left, so this reservation is bounded
            // by the input's size.
            list.reserve(count);
            for (quint32 i = 0; i < count; ++i) {
                auto item = read(depth + 1);
                if (!item)
                    return std::nullopt;
                list.append(std::move(*item));
            }
            return QVariant(list);
        }
        case Dictionary: {
            quint32 count = 0;
            if (!takeCount(count))
                return std::nullopt;
            QVariantMap map;
            // Duplicate keys are accepted; insert keeps the value read last.
            for (quint32 i = 0; i < count; ++i) {
                quint8 keyTag = 0;
                if (!take8(keyTag))
                    return std::nullopt;
                // Keys are read here directly rather than through read, so they add no depth.
                if (keyTag != String)
                    return fail(QStringLiteral("Dictionary key is not a string"));
                const auto key = takeBytes();
                if (!key)
                    return std::nullopt;
                auto item = read(depth + 1);
                if (!item)
                    return std::nullopt;
                map.insert(QString::fromUtf8(*key), std::move(*item));
            }
            return QVariant(map);
        }
        default:
            return fail(QStringLiteral("Unknown tag %1 in archive").arg(tag));
        }
    }

private:
    // Only the first reason is kept, so a later call cannot replace the real cause.
    std::nullopt_t fail(const QString &text)
    {
        if (failure.isEmpty())
            failure = text;
        return std::nullopt;
    }
    // A failed read of the byte reader means the input ended early.
    bool cutShort()
    {
        fail(QStringLiteral("Archive cut short"));
        return false;
    }
    bool take8(quint8 &value) { return m_in.get(&value) || cutShort(); }
    bool take64(quint64 &value) { return m_in.get(&value) || cutShort(); }
    // A count of elements; each takes at least one byte, so a count beyond the rest is a lie.
    bool takeCount(quint32 &count)
    {
        if (!m_in.get(&count))
            return cutShort();
        // A count of 10 with 6 bytes left is refused, since 10 values need at least 10 bytes.
        if (qsizetype(count) > m_in.left()) {
            fail(QStringLiteral("Archive count exceeds its data"));
            return false;
        }
        return true;
    }
    std::optional<QByteArrayView> takeBytes()
    {
        QByteArrayView bytes;
        // With no length limit, both a cut-off length field and a length beyond what is left mean
        // the input ended early.
        if (!m_in.getLengthPrefixed(&bytes)) {
            cutShort();
            return std::nullopt;
        }
        return bytes;
    }

    ByteReader m_in;
};

} // namespace

std::optional<QByteArray> TaggedArchive::encode(const QVariant &value, Error *error)
{
    Writer writer;
    writer.out.putRaw(QByteArrayView(kMagic, sizeof kMagic));
    if (!writer.write(value, 0)) {
        setError(error, archiveError(writer.failure));
        return std::nullopt;
    }
    return writer.out.data();
}

std::optional<QVariant> TaggedArchive::decode(QByteArrayView bytes, Error *error)
{
    // Input shorter than the header, or not starting with it, is refused before any parsing.
    if (bytes.size() < qsizetype(sizeof kMagic) || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        setError(error, archiveError(QStringLiteral("Not an archive")));
        return std::nullopt;
    }
    Reader reader(bytes.sliced(sizeof kMagic));
    std::optional<QVariant> value = reader.read(0);
    // A complete value followed by extra bytes fails too, so an archive holds exactly one value.
    if (value && !reader.atEnd())
        reader.failure = QStringLiteral("Trailing bytes after archive");
    // A failed read has already set failure, and trailing bytes set it just above.
    if (!value || !reader.failure.isEmpty()) {
        setError(error, archiveError(reader.failure));
        return std::nullopt;
    }
    return value;
}

} // namespace platform
