#include "shell/migration/BinaryPropertyListWriter.h"

#include "shell/migration/PropertyList.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace shell {
namespace {

constexpr char kArrayMarker = char(0xA0);
constexpr char kDictMarker = char(0xD0);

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

// ASCII text without a NUL as bytes, anything else as big-endian UTF-16 code units: readers take
// the bytes of an ASCII string as a C string, and would cut it at a NUL.
QByteArray encodeString(const QString &text)
{
    QByteArray out;
    bool ascii = true;
    for (const QChar character : text)
        ascii = ascii && character.unicode() < 0x80 && character.unicode() != 0;
    if (ascii) {
        appendHeader(out, char(0x50), quint64(text.size()));
        out.append(text.toLatin1());
        return out;
    }
    appendHeader(out, char(0x60), quint64(text.size()));
    for (const QChar character : text)
        appendBigEndian(out, character.unicode(), 2);
    return out;
}

QByteArray encodeData(const char *data, quint64 length)
{
    QByteArray out;
    appendHeader(out, char(0x40), length);
    out.append(data, qsizetype(length));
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
        const int size = byteCount(value);
        out.append(char(0x80 | (size - 1)));
        appendBigEndian(out, value, size);
        return out;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

quint64 BinaryPropertyListWriter::addScalar(QByteArray encoded)
{
    const auto found = m_scalars.constFind(encoded);
    if (found != m_scalars.cend())
        return *found;
    const quint64 index = m_objects.size();
    m_scalars.insert(encoded, index);
    m_objects.push_back({0, std::move(encoded), {}});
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
    return addScalar(std::move(out));
}

quint64 BinaryPropertyListWriter::addUnsignedInteger(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return addInteger(qint64(value));
    QByteArray out;
    out.append(char(0x14));
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, value, 8);
    return addScalar(std::move(out));
}

quint64 BinaryPropertyListWriter::addUid(quint64 value)
{
    const auto found = m_uids.constFind(value);
    if (found != m_uids.cend())
        return *found;
    QByteArray out;
    const int size = byteCount(value);
    out.append(char(0x80 | (size - 1)));
    appendBigEndian(out, value, size);
    const quint64 index = addScalar(std::move(out));
    m_uids.insert(value, index);
    return index;
}

quint64 BinaryPropertyListWriter::addArray(std::vector<quint64> items)
{
    m_objects.push_back({kArrayMarker, {}, std::move(items)});
    return m_objects.size() - 1;
}

quint64 BinaryPropertyListWriter::addDictionary(const std::vector<std::pair<QString, quint64>> &members)
{
    std::vector<quint64> refs;
    refs.reserve(members.size() * 2);
    for (const auto &member : members) {
        auto key = m_keys.find(member.first);
        if (key == m_keys.end())
            key = m_keys.insert(member.first, addScalar(encodeString(member.first)));
        refs.push_back(*key);
    }
    for (const auto &member : members)
        refs.push_back(member.second);
    m_objects.push_back({kDictMarker, {}, std::move(refs)});
    return m_objects.size() - 1;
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
        return addArray(std::move(items));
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
    std::optional<QByteArray> encoded = encodeScalar(node);
    if (!encoded)
        return std::nullopt;
    return addScalar(std::move(*encoded));
}

QByteArray BinaryPropertyListWriter::bytes(quint64 top) const
{
    const int refSize = byteCount(m_objects.empty() ? 0 : m_objects.size() - 1);
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    offsets.reserve(m_objects.size());
    for (const Object &object : m_objects) {
        offsets.push_back(quint64(out.size()));
        if (object.marker == 0) {
            out.append(object.scalar);
            continue;
        }
        const quint64 entries = object.marker == kDictMarker ? object.refs.size() / 2 : object.refs.size();
        appendHeader(out, object.marker, entries);
        for (quint64 ref : object.refs)
            appendBigEndian(out, ref, refSize);
    }
    const quint64 tableOffset = quint64(out.size());
    const int offsetSize = byteCount(tableOffset);
    for (quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, m_objects.size(), 8);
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
