#include "shell/migration/BinaryPropertyListWriter.h"

#include "shell/migration/PropertyList.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace shell {
namespace {

constexpr char kArrayMarker = char(0xA0);
constexpr char kDictMarker = char(0xD0);
constexpr int kWideReference = 4; // the width of references while objects are added

// 1, 2, 4 or 8: the bytes an unsigned integer up to `value` takes.
int byteCount(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

void appendBigEndian(QByteArray &out, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

quint64 readBigEndian(const char *at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(at[i]);
    return value;
}

void appendInteger(QByteArray &out, quint64 value)
{
    const int size = byteCount(value);
    out.append(char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
    appendBigEndian(out, value, size);
}

// A marker with its count: in the low nibble below 15, else as an integer object after it.
void appendHeader(QByteArray &out, char marker, quint64 count)
{
    if (count < 15) {
        out.append(char(marker | char(count)));
        return;
    }
    out.append(char(marker | 0x0F));
    appendInteger(out, count);
}

// The bytes of the header appendHeader() wrote at `at`, and the count it holds.
std::pair<qsizetype, quint64> readHeader(const char *at)
{
    const quint8 low = quint8(at[0]) & 0x0F;
    if (low != 0x0F)
        return {1, low};
    const int size = 1 << (quint8(at[1]) & 0x0F);
    return {2 + size, readBigEndian(at + 2, size)};
}

// ASCII text without a NUL as bytes, anything else as big-endian UTF-16 code units: readers take
// the bytes of an ASCII string as a C string, and would cut it at a NUL.
QByteArray encodeString(const QString &text)
{
    QByteArray out;
    bool ascii = true;
    for (const QChar character : text)
        ascii = ascii && character.unicode() < 0x80 && character.unicode() != 0;
    if (ascii) {
        out.reserve(text.size() + 10);
        appendHeader(out, char(0x50), quint64(text.size()));
        out.append(text.toLatin1());
        return out;
    }
    out.reserve(2 * text.size() + 10);
    appendHeader(out, char(0x60), quint64(text.size()));
    for (const QChar character : text)
        appendBigEndian(out, character.unicode(), 2);
    return out;
}

QByteArray encodeData(const char *data, quint64 length)
{
    QByteArray out;
    out.reserve(qsizetype(length) + 10);
    appendHeader(out, char(0x40), length);
    out.append(data, qsizetype(length));
    return out;
}

QByteArray encodeUid(quint64 value)
{
    QByteArray out;
    const int size = byteCount(value);
    out.append(char(0x80 | (size - 1)));
    appendBigEndian(out, value, size);
    return out;
}

std::optional<QByteArray> encodeScalar(plist_t node)
{
    QByteArray out;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out.append(char(value ? 0x09 : 0x08));
        return out;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        appendInteger(out, value);
        return out;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out.append(char(0x23));
        appendBigEndian(out, bits, 8);
        return out;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *data = plist_get_data_ptr(node, &length);
        return encodeData(data, length);
    }
    case PLIST_STRING:
        return encodeString(plistString(node).value_or(QString()));
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return encodeUid(value);
    }
    default:
        return std::nullopt;
    }
}

size_t hashOf(const char *bytes, qsizetype size)
{
    return qHash(QByteArrayView(bytes, size));
}

} // namespace

qsizetype BinaryPropertyListWriter::objectSize(quint64 index) const
{
    const qsizetype end = index + 1 < m_offsets.size() ? qsizetype(m_offsets[index + 1]) : m_body.size();
    return end - qsizetype(m_offsets[index]);
}

void BinaryPropertyListWriter::growScalarTable()
{
    std::vector<quint32> grown(std::max<size_t>(64, m_scalars.size() * 2), 0);
    const size_t mask = grown.size() - 1;
    for (const quint32 slot : m_scalars) {
        if (slot == 0)
            continue;
        size_t at = hashOf(m_body.constData() + m_offsets[slot - 1], objectSize(slot - 1)) & mask;
        while (grown[at] != 0)
            at = (at + 1) & mask;
        grown[at] = slot;
    }
    m_scalars.swap(grown);
}

quint64 BinaryPropertyListWriter::addScalar(const QByteArray &encoded)
{
    if (2 * (m_scalarCount + 1) > m_scalars.size())
        growScalarTable();
    const size_t mask = m_scalars.size() - 1;
    size_t at = hashOf(encoded.constData(), encoded.size()) & mask;
    for (; m_scalars[at] != 0; at = (at + 1) & mask) {
        const quint64 index = m_scalars[at] - 1;
        if (objectSize(index) == encoded.size() &&
            std::memcmp(m_body.constData() + m_offsets[index], encoded.constData(), size_t(encoded.size())) ==
                0)
            return index;
    }
    const quint64 index = m_offsets.size();
    m_offsets.push_back(quint32(m_body.size()));
    m_body.append(encoded);
    m_scalars[at] = quint32(index + 1);
    ++m_scalarCount;
    return index;
}

quint64 BinaryPropertyListWriter::addString(const QString &text)
{
    return addScalar(encodeString(text));
}

quint64 BinaryPropertyListWriter::addData(const QByteArray &data)
{
    return addScalar(encodeData(data.constData(), quint64(data.size())));
}

quint64 BinaryPropertyListWriter::addInteger(qint64 value)
{
    QByteArray out;
    appendInteger(out, quint64(value)); // a negative one takes all 8 bytes
    return addScalar(out);
}

quint64 BinaryPropertyListWriter::addUnsignedInteger(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return addInteger(qint64(value));
    QByteArray out;
    out.append(char(0x14));
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, value, 8);
    return addScalar(out);
}

quint64 BinaryPropertyListWriter::addUid(quint64 value)
{
    return addScalar(encodeUid(value));
}

quint64 BinaryPropertyListWriter::addContainer(char marker, quint64 count, const std::vector<quint64> &refs)
{
    const quint64 index = m_offsets.size();
    m_offsets.push_back(quint32(m_body.size()));
    appendHeader(m_body, marker, count);
    for (const quint64 ref : refs)
        appendBigEndian(m_body, ref, kWideReference);
    return index;
}

quint64 BinaryPropertyListWriter::addArray(const std::vector<quint64> &items)
{
    return addContainer(kArrayMarker, items.size(), items);
}

quint64 BinaryPropertyListWriter::addDictionary(const std::vector<std::pair<QString, quint64>> &members)
{
    std::vector<quint64> refs;
    refs.reserve(members.size() * 2);
    for (const auto &member : members) {
        auto key = m_keys.find(member.first);
        if (key == m_keys.end())
            key = m_keys.insert(member.first, addString(member.first));
        refs.push_back(*key);
    }
    for (const auto &member : members)
        refs.push_back(member.second);
    return addContainer(kDictMarker, members.size(), refs);
}

std::optional<quint64> BinaryPropertyListWriter::addNode(plist_t node)
{
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_ARRAY) {
        std::vector<quint64> items;
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        bool written = true;
        for (plist_t item = nullptr; written;) {
            plist_array_next_item(node, iter, &item);
            if (!item)
                break;
            const std::optional<quint64> index = addNode(item);
            written = index.has_value();
            items.push_back(index.value_or(0));
        }
        std::free(iter);
        if (!written)
            return std::nullopt;
        return addArray(items);
    }
    if (type == PLIST_DICT) {
        std::vector<std::pair<QString, quint64>> members;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool written = true;
        while (written) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            const std::optional<quint64> index = addNode(item);
            written = index.has_value();
            members.emplace_back(QString::fromUtf8(key), index.value_or(0));
            std::free(key);
        }
        std::free(iter);
        if (!written)
            return std::nullopt;
        return addDictionary(members);
    }
    const std::optional<QByteArray> encoded = encodeScalar(node);
    if (!encoded)
        return std::nullopt;
    return addScalar(*encoded);
}

QByteArray BinaryPropertyListWriter::bytes(quint64 top) const
{
    const int refSize = byteCount(m_offsets.empty() ? 0 : m_offsets.size() - 1);
    QByteArray out("bplist00");
    out.reserve(m_body.size() + 8 + 8 * qsizetype(m_offsets.size()) + 32);
    std::vector<quint32> offsets;
    offsets.reserve(m_offsets.size());
    for (quint64 index = 0; index < m_offsets.size(); ++index) {
        offsets.push_back(quint32(out.size()));
        const char *object = m_body.constData() + m_offsets[index];
        const char marker = char(quint8(object[0]) & 0xF0);
        if (marker != kArrayMarker && marker != kDictMarker) {
            out.append(object, objectSize(index));
            continue;
        }
        // A container: its header, then its references narrowed to their width.
        const auto [header, count] = readHeader(object);
        out.append(object, header);
        const quint64 refs = marker == kDictMarker ? 2 * count : count;
        for (quint64 i = 0; i < refs; ++i)
            appendBigEndian(out, readBigEndian(object + header + i * kWideReference, kWideReference),
                            refSize);
    }
    const quint64 tableOffset = quint64(out.size());
    const int offsetSize = byteCount(tableOffset);
    for (const quint32 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, m_offsets.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

QByteArray binaryPropertyList(plist_t root)
{
    if (!root)
        return {};
    BinaryPropertyListWriter writer;
    const std::optional<quint64> top = writer.addNode(root);
    if (!top)
        return {};
    return writer.bytes(*top);
}

} // namespace shell
