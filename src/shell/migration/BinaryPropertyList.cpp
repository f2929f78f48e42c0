/*
 * Reads a binary property list in place. open() checks the trailer at the end of the bytes and
 * keeps the table's position and widths. object() then decodes one marker at a time through the
 * offset table, and the typed reads interpret the body of an Object it returned. Every offset,
 * count and body is checked against the area between the header and the offset table before any
 * byte is read. Failures report a reason through the optional `why`, and the list keeps only a
 * pointer to the caller's bytes.
 */
#include "shell/migration/BinaryPropertyList.h"

#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cstring>

namespace shell {
namespace {

constexpr char kMagic[] = "bplist00";

void setWhy(QString *why, QString text)
{
    if (why)
        *why = std::move(text);
}

} // namespace

bool BinaryPropertyList::hasMagic(const QByteArray &bytes)
{
    return bytes.startsWith(kMagic);
}

std::optional<BinaryPropertyList> BinaryPropertyList::open(const QByteArray &bytes, QString *why)
{
    // Without the 8-byte header and the 32-byte trailer there is nothing the reads below could
    // use.
    if (!hasMagic(bytes) || bytes.size() < kHeaderSize + kTrailerSize) {
        setWhy(why, QStringLiteral("binary property list shorter than its header and trailer"));
        return std::nullopt;
    }
    BinaryPropertyList list(bytes);
    // Trailer layout: six bytes not read, the offset width, the reference width, then the object
    // count, the top object and the table's offset, each 8 bytes big-endian.
    const qsizetype trailer = bytes.size() - kTrailerSize;
    list.m_offsetSize = quint8(bytes[trailer + 6]);
    list.m_refSize = quint8(bytes[trailer + 7]);
    const quint64 count = list.readBigEndian(trailer + 8, 8);
    const quint64 top = list.readBigEndian(trailer + 16, 8);
    const quint64 tableOffset = list.readBigEndian(trailer + 24, 8);
    // Widths outside 1 to 8 cannot be read into a quint64, so they are refused here.
    if (list.m_offsetSize < 1 || list.m_offsetSize > 8 || list.m_refSize < 1 || list.m_refSize > 8) {
        setWhy(why, QStringLiteral("binary property list with integer sizes %1/%2")
                        .arg(list.m_offsetSize)
                        .arg(list.m_refSize));
        return std::nullopt;
    }
    if (count == 0 || top >= count) {
        setWhy(why,
               QStringLiteral("binary property list with %1 objects and top object %2").arg(count).arg(top));
        return std::nullopt;
    }
    // Every object takes at least one byte before the offset table.
    if (tableOffset < quint64(kHeaderSize) || tableOffset > quint64(trailer) ||
        count > tableOffset - kHeaderSize ||
        count > (quint64(trailer) - tableOffset) / quint64(list.m_offsetSize)) {
        // Reached when any of these hold: the table starts inside the header or past the trailer,
        // it lists more objects than there are object-area bytes, or its entries would run into
        // the trailer. Each bound is compared before the subtraction that uses it, so none wraps.
        // Example: a 100-byte file has its trailer at 68; with the table at 60 and 2-byte offsets,
        // at most 4 objects fit.
        setWhy(why, QStringLiteral("binary property list whose offset table lies outside the file"));
        return std::nullopt;
    }
    list.m_count = count;
    list.m_top = top;
    list.m_tableOffset = qsizetype(tableOffset);
    return list;
}

// Does no bounds check of its own: every caller passes an offset already checked against the table
// or the object area. Widths 3, 5, 6 and 7 are built byte by byte, so the bytes 01 02 03 give
// 0x010203.
quint64 BinaryPropertyList::readBigEndian(qsizetype offset, int size) const
{
    const char *at = m_bytes->constData() + offset;
    switch (size) {
    case 1:
        return quint8(*at);
    case 2:
        return qFromBigEndian<quint16>(at);
    case 4:
        return qFromBigEndian<quint32>(at);
    case 8:
        return qFromBigEndian<quint64>(at);
    default:
        break;
    }
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(at[i]);
    return value;
}

quint64 BinaryPropertyList::offsetOf(quint64 index) const
{
    if (index >= m_count)
        return 0;
    // open() made sure that count entries of this width fit before the trailer, so this read stays
    // inside the table.
    return readBigEndian(m_tableOffset + qsizetype(index) * m_offsetSize, m_offsetSize);
}

std::optional<BinaryPropertyList::Object> BinaryPropertyList::object(quint64 index, QString *why) const
{
    if (index >= m_count) {
        setWhy(why, QStringLiteral("a reference to object %1 of %2").arg(index).arg(m_count));
        return std::nullopt;
    }
    const quint64 offset = offsetOf(index);
    // An offset inside the header or at or past the table is refused, so the marker byte read next
    // always exists.
    if (!isOffsetSound(offset)) {
        setWhy(why, QStringLiteral("object %1 outside the object area").arg(index));
        return std::nullopt;
    }
    qsizetype at = qsizetype(offset);
    Object object;
    object.marker = quint8((*m_bytes)[at++]);
    const quint8 low = object.marker & 0x0F;
    // The offset table ends every object, so `left` is the most body bytes a scalar can have.
    const qsizetype left = m_tableOffset - at;
    const auto unknown = [&]() -> std::optional<Object> {
        setWhy(why, QStringLiteral("object %1 of an unknown kind (marker %2)")
                        .arg(index)
                        .arg(object.marker, 2, 16, QLatin1Char('0')));
        return std::nullopt;
    };
    const auto scalar = [&](Kind kind, qsizetype size) -> std::optional<Object> {
        if (size > left) {
            setWhy(why, QStringLiteral("object %1 has bytes past the object area").arg(index));
            return std::nullopt;
        }
        object.kind = kind;
        object.body = at;
        object.size = size;
        return object;
    };
    switch (object.marker >> 4) {
    // Only the sizes the binary form has: the null and fill bytes, odd sizes and unknown markers are
    // refused, as the property list library refuses them.
    case 0x0:
        // 0x08 is false and 0x09 is true; boolean() reads the marker again to tell them apart.
        if (low != 0x8 && low != 0x9)
            return unknown();
        object.kind = Kind::Boolean;
        return object;
    case 0x1:
        if (low > 4)
            return unknown();
        // A low nibble of 0 to 4 gives 1, 2, 4, 8 or 16 bytes.
        return scalar(Kind::Integer, qsizetype(1) << low);
    case 0x2:
        if (low != 2 && low != 3)
            return unknown();
        // Nibble 2 is a 4-byte float and 3 an 8-byte double.
        return scalar(Kind::Real, qsizetype(1) << low);
    case 0x3:
        if (low != 3)
            return unknown();
        return scalar(Kind::Date, 8);
    case 0x8:
        // A UID's low nibble is its size less one, so its body has 1 to 16 bytes.
        return scalar(Kind::Uid, low + 1);
    case 0x4:
        object.kind = Kind::Data;
        break;
    case 0x5:
        object.kind = Kind::String;
        break;
    case 0x6:
        object.kind = Kind::Unicode;
        break;
    case 0xA:
        object.kind = Kind::Array;
        break;
    case 0xC:
        object.kind = Kind::Set;
        break;
    case 0xD:
        object.kind = Kind::Dictionary;
        break;
    default:
        return unknown();
    }
    // Data, strings and containers keep their count in the low nibble; 0x0F means an integer
    // object follows that holds it. Example: 5F 10 14 is an ASCII string of 20 bytes whose body
    // starts three bytes after the marker.
    quint64 count = low;
    if (count == 0x0F) {
        if (at >= m_tableOffset || (quint8((*m_bytes)[at]) >> 4) != 0x1) {
            setWhy(why, QStringLiteral("object %1 has a malformed count").arg(index));
            return std::nullopt;
        }
        const int size = 1 << (quint8((*m_bytes)[at]) & 0x0F);
        // Only integers up to 8 bytes can hold a count; a width nibble of 4 or more gives 16 or
        // more and is refused.
        if (size > 8 || at + 1 + size > m_tableOffset) {
            setWhy(why, QStringLiteral("object %1 has a malformed count").arg(index));
            return std::nullopt;
        }
        count = readBigEndian(at + 1, size);
        at += 1 + size;
    }
    object.body = at;
    object.count = count;
    const quint64 room = quint64(m_tableOffset - at);
    quint64 unit = 1;
    switch (object.kind) {
    case Kind::Unicode:
        unit = 2;
        break;
    case Kind::Array:
    case Kind::Set:
        unit = quint64(m_refSize);
        break;
    case Kind::Dictionary:
        unit = 2 * quint64(m_refSize);
        break;
    default:
        break;
    }
    // The check divides instead of multiplying, so a declared count near 2^64 cannot wrap.
    // Example: a dictionary with 2-byte references needs 4 bytes per member, so 10 bytes of room
    // allow at most 2 members.
    if (count > room / unit) {
        setWhy(why, object.isContainer()
                        ? QStringLiteral("object %1 has references past the object area").arg(index)
                        : QStringLiteral("object %1 has bytes past the object area").arg(index));
        return std::nullopt;
    }
    return object;
}

quint64 BinaryPropertyList::reference(const Object &container, quint64 position) const
{
    // object() checked that count units fit before the table, so any position below
    // referenceCount() reads inside the object area.
    return readBigEndian(container.body + qsizetype(position) * m_refSize, m_refSize);
}

std::optional<BinaryPropertyList::Integer> BinaryPropertyList::integer(const Object &object) const
{
    if (object.kind != Kind::Integer)
        return std::nullopt;
    // A 16-byte integer keeps its second 8 bytes, the low half. Smaller ones come back as their
    // raw bytes, without sign extension.
    if (object.size == 16)
        return Integer{readBigEndian(object.body + 8, 8), true};
    return Integer{readBigEndian(object.body, int(object.size)), false};
}

std::optional<double> BinaryPropertyList::real(const Object &object) const
{
    if (object.kind != Kind::Real)
        return std::nullopt;
    // The 4 bytes are reinterpreted as a float, then widened to double.
    if (object.size == 4)
        return double(std::bit_cast<float>(quint32(readBigEndian(object.body, 4))));
    return std::bit_cast<double>(readBigEndian(object.body, 8));
}

std::optional<bool> BinaryPropertyList::boolean(const Object &object) const
{
    if (object.kind != Kind::Boolean)
        return std::nullopt;
    return object.marker == 0x09;
}

std::optional<quint64> BinaryPropertyList::uid(const Object &object) const
{
    if (object.kind != Kind::Uid)
        return std::nullopt;
    // At most 32 bits of value, however many bytes hold it.
    const char *body = m_bytes->constData() + object.body;
    // A body of more than 4 bytes must start with zero bytes. For 8 bytes, 00 00 00 00 00 00 01 02
    // gives 0x0102, and any other leading byte gives nothing. Bodies of 4 bytes or fewer are read
    // whole.
    const qsizetype high = std::max<qsizetype>(object.size - 4, 0);
    if (std::any_of(body, body + high, [](char byte) { return byte != 0; }))
        return std::nullopt;
    return readBigEndian(object.body + high, int(object.size - high));
}

QString BinaryPropertyList::text(const Object &object) const
{
    const char *begin = m_bytes->constData() + object.body;
    if (object.kind == Kind::String)
        return QString::fromUtf8(begin, qsizetype(object.count));
    if (object.kind != Kind::Unicode)
        return {};
    QString text(qsizetype(object.count), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    // count is the number of UTF-16 units, each stored high byte first; object() already made 2 *
    // count bytes fit before the table.
    for (quint64 i = 0; i < object.count; ++i)
        out[i] = char16_t((quint8(begin[2 * i]) << 8) | quint8(begin[2 * i + 1]));
    return text;
}

QByteArray BinaryPropertyList::data(const Object &object) const
{
    if (object.kind != Kind::Data)
        return {};
    return m_bytes->mid(object.body, qsizetype(object.count));
}

bool BinaryPropertyList::textEquals(const Object &object, QLatin1StringView name) const
{
    const char *begin = m_bytes->constData() + object.body;
    // Lengths are compared first, so neither comparison below reads past the object's body.
    if (quint64(name.size()) != object.count)
        return false;
    if (object.kind == Kind::String)
        return std::memcmp(begin, name.data(), size_t(name.size())) == 0;
    if (object.kind != Kind::Unicode)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Each UTF-16 unit must have a zero high byte and the name's character as its low byte.
        if (begin[2 * i] != 0 || begin[2 * i + 1] != name[i].toLatin1())
            return false;
    }
    return true;
}

std::optional<quint64> BinaryPropertyList::member(const Object &dictionary, QLatin1StringView key) const
{
    if (dictionary.kind != Kind::Dictionary)
        return std::nullopt;
    // Keys sit at positions 0 to count-1 and values at count to 2*count-1, so with 3 members a key
    // found at position 1 gives the reference at position 4. A key whose object cannot be read is
    // skipped. The result is a reference, which the caller still reads with object().
    for (quint64 i = 0; i < dictionary.count; ++i) {
        const std::optional<Object> name = object(reference(dictionary, i));
        if (name && name->isString() && textEquals(*name, key))
            return reference(dictionary, dictionary.count + i);
    }
    return std::nullopt;
}

} // namespace shell
