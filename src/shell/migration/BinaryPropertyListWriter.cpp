/*
 * Writes a libplist tree as a binary property list in two passes. addNode() walks the tree depth
 * first and appends each object to m_body after its children, so every reference points to an
 * earlier index and the root is added last; m_offsets records where each object starts. References
 * are written 4 bytes wide during that pass because the final object count is not yet known.
 * bytes() then copies the objects with references narrowed to the width the count needs, and
 * appends the offset table and the trailer. Equal scalars are stored once through an
 * open-addressing table, and dictionary keys are also cached by their text.
 */
#include "shell/migration/BinaryPropertyListWriter.h"

#include "shell/migration/PropertyList.h"

#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace shell {
namespace {

// These are the high nibbles of the array and dictionary markers; appendHeader() ORs the count
// into the low nibble.
constexpr char kArrayMarker = char(0xA0);
constexpr char kDictMarker = char(0xD0);
// References are stored as 32-bit big-endian values until bytes() narrows them.
constexpr int kWideReference = 4; // the width of references while objects are added

// 1, 2, 4 or 8: the bytes an unsigned integer up to `value` takes.
int byteCount(quint64 value)
{
    // Example: 300 is above 0xFF and within 0xFFFF, so it takes 2 bytes.
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

// The low `size` bytes of `value`, big-endian, at `out`.
void storeBigEndian(char *out, quint64 value, int size)
{
    switch (size) {
    case 1:
        *out = char(value);
        return;
    case 2:
        qToBigEndian(quint16(value), out);
        return;
    case 4:
        qToBigEndian(quint32(value), out);
        return;
    // The only other width callers pass is 8.
    default:
        qToBigEndian(value, out);
        return;
    }
}

void appendBigEndian(QByteArray &out, quint64 value, int size)
{
    char bytes[8];
    storeBigEndian(bytes, value, size);
    out.append(bytes, size);
}

void appendInteger(QByteArray &out, quint64 value)
{
    const int size = byteCount(value);
    char bytes[9];
    // The low nibble is log2 of the size, so 1, 2, 4 and 8 bytes give 0 to 3. Example: 300 is
    // written as 11 01 2C.
    bytes[0] = char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3));
    storeBigEndian(bytes + 1, value, size);
    out.append(bytes, 1 + size);
}

// A marker with its count: in the low nibble below 15, else as an integer object after it.
void appendHeader(QByteArray &out, char marker, quint64 count)
{
    // Example: a 20-member dictionary is written as DF 10 14.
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
    // The integer marker's nibble gives the width of the count. The header is the container
    // marker, the integer marker and the count bytes, so it takes 3, 4, 6 or 10 bytes.
    const int size = 1 << (quint8(at[1]) & 0x0F);
    switch (size) {
    case 1:
        return {3, quint8(at[2])};
    case 2:
        return {4, qFromBigEndian<quint16>(at + 2)};
    case 4:
        return {6, qFromBigEndian<quint32>(at + 2)};
    default:
        return {10, qFromBigEndian<quint64>(at + 2)};
    }
}

// ASCII text without a NUL as bytes, anything else as big-endian UTF-16 code units: readers take
// the bytes of an ASCII string as a C string, and would cut it at a NUL.
void appendString(QByteArray &out, QStringView text)
{
    // The OR of every unit stays below 0x80 only when every character is ASCII. Example: "Ab"
    // becomes 52 41 62, and "é" becomes 61 00 E9. The count is in UTF-16 units, so a character
    // outside the basic plane counts twice.
    char16_t bits = 0;
    bool nul = false;
    for (const QChar character : text) {
        bits |= character.unicode();
        nul = nul || character.unicode() == 0;
    }
    if (bits < 0x80 && !nul) {
        appendHeader(out, char(0x50), quint64(text.size()));
        const qsizetype at = out.size();
        out.resize(at + text.size());
        char *bytes = out.data() + at;
        for (const QChar character : text)
            *bytes++ = char(character.unicode());
        return;
    }
    appendHeader(out, char(0x60), quint64(text.size()));
    const qsizetype at = out.size();
    out.resize(at + 2 * text.size());
    char *bytes = out.data() + at;
    for (const QChar character : text) {
        qToBigEndian(quint16(character.unicode()), bytes);
        bytes += 2;
    }
}

void appendData(QByteArray &out, const char *data, quint64 length)
{
    appendHeader(out, char(0x40), length);
    out.append(data, qsizetype(length));
}

void appendUid(QByteArray &out, quint64 value)
{
    const int size = byteCount(value);
    char bytes[9];
    // A UID's low nibble is its size less one; 300 is written as 81 01 2C.
    bytes[0] = char(0x80 | (size - 1));
    storeBigEndian(bytes + 1, value, size);
    out.append(bytes, 1 + size);
}

// Appends the scalar `node` to `out`: false for a node that is not a scalar written.
bool appendScalarNode(QByteArray &out, plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out.append(char(value ? 0x09 : 0x08));
        return true;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        appendInteger(out, value);
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Reals are always written as 8-byte doubles under marker 0x23.
        out.append(char(0x23));
        appendBigEndian(out, bits, 8);
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *data = plist_get_data_ptr(node, &length);
        appendData(out, data, length);
        return true;
    }
    case PLIST_STRING:
        appendString(out, plistString(node).value_or(QString()));
        return true;
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        appendUid(out, value);
        return true;
    }
    // Any other node type writes nothing, and addNode() then fails.
    default:
        return false;
    }
}

size_t hashOf(const char *bytes, qsizetype size)
{
    return qHash(QByteArrayView(bytes, size));
}

} // namespace

qsizetype BinaryPropertyListWriter::objectSize(quint64 index) const
{
    // Objects lie back to back in m_body in index order, because duplicates are truncated before
    // anything follows them. So each object ends where the next starts, and the last ends at
    // m_objectsEnd.
    const qsizetype end = index + 1 < m_offsets.size() ? qsizetype(m_offsets[index + 1]) : m_objectsEnd;
    return end - qsizetype(m_offsets[index]);
}

void BinaryPropertyListWriter::growScalarTable()
{
    // The table size is a power of two, starting at 64 and doubling, so `& mask` works as a
    // modulo. Slots hold index + 1, with 0 meaning empty. Each kept scalar is rehashed from its
    // encoded bytes.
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

quint64 BinaryPropertyListWriter::keepScalar(qsizetype start)
{
    // The table grows before the insert, so it is never more than half full and an empty slot ends
    // every probe. The first call grows the empty table to 64 slots.
    if (2 * (m_scalarCount + 1) > m_scalars.size())
        growScalarTable();
    const char *encoded = m_body.constData() + start;
    const qsizetype size = m_body.size() - start;
    const size_t mask = m_scalars.size() - 1;
    size_t at = hashOf(encoded, size) & mask;
    for (; m_scalars[at] != 0; at = (at + 1) & mask) {
        const quint64 index = m_scalars[at] - 1;
        // Equal encoded bytes mean an equal scalar: the bytes just appended are dropped and the
        // earlier index is returned. Example: adding "Ab" twice leaves one 3-byte object and
        // returns the same index both times.
        if (objectSize(index) == size &&
            std::memcmp(m_body.constData() + m_offsets[index], encoded, size_t(size)) == 0) {
            m_body.truncate(start);
            return index;
        }
    }
    const quint64 index = m_offsets.size();
    m_offsets.push_back(quint32(start));
    m_objectsEnd = m_body.size();
    m_scalars[at] = quint32(index + 1);
    ++m_scalarCount;
    return index;
}

quint64 BinaryPropertyListWriter::addString(QStringView text)
{
    const qsizetype start = m_body.size();
    appendString(m_body, text);
    return keepScalar(start);
}

quint64 BinaryPropertyListWriter::addData(const QByteArray &data)
{
    const qsizetype start = m_body.size();
    appendData(m_body, data.constData(), quint64(data.size()));
    return keepScalar(start);
}

quint64 BinaryPropertyListWriter::addInteger(qint64 value)
{
    const qsizetype start = m_body.size();
    // Example: -1 becomes 13 followed by eight FF bytes.
    appendInteger(m_body, quint64(value)); // a negative one takes all 8 bytes
    return keepScalar(start);
}

quint64 BinaryPropertyListWriter::addUnsignedInteger(quint64 value)
{
    // Values that fit a signed 64-bit integer use the ordinary form. Larger ones become a 16-byte
    // integer under marker 0x14 whose high 8 bytes are zero; BinaryPropertyList::integer() reads
    // these back as wide.
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return addInteger(qint64(value));
    const qsizetype start = m_body.size();
    m_body.append(char(0x14));
    appendBigEndian(m_body, 0, 8);
    appendBigEndian(m_body, value, 8);
    return keepScalar(start);
}

quint64 BinaryPropertyListWriter::addUid(quint64 value)
{
    const qsizetype start = m_body.size();
    appendUid(m_body, value);
    return keepScalar(start);
}

quint64 BinaryPropertyListWriter::addContainer(char marker, quint64 count, const quint64 *refs, size_t size)
{
    // Containers are not deduplicated: each call adds a new index. Its offset is taken before the
    // header is written.
    const quint64 index = m_offsets.size();
    m_offsets.push_back(quint32(m_body.size()));
    appendHeader(m_body, marker, count);
    const qsizetype at = m_body.size();
    m_body.resize(at + qsizetype(size) * kWideReference);
    char *out = m_body.data() + at;
    for (size_t i = 0; i < size; ++i, out += kWideReference)
        qToBigEndian(quint32(refs[i]), out);
    // This count tells bytes() how many bytes narrowing will save.
    m_referenceCount += size;
    m_objectsEnd = m_body.size();
    return index;
}

quint64 BinaryPropertyListWriter::addArray(const std::vector<quint64> &items)
{
    return addContainer(kArrayMarker, items.size(), items.data(), items.size());
}

quint64 BinaryPropertyListWriter::addDictionary(const std::vector<std::pair<QString, quint64>> &members)
{
    std::vector<quint64> refs;
    refs.reserve(members.size() * 2);
    for (const auto &member : members) {
        // Each key text is encoded once, and the cache also spares addString() the encoding and
        // hashing of repeated keys. All keys go first, then the values in the same order, which is
        // how the binary form lays out a dictionary.
        auto key = m_keys.find(member.first);
        if (key == m_keys.end())
            key = m_keys.insert(member.first, addString(member.first));
        refs.push_back(*key);
    }
    for (const auto &member : members)
        refs.push_back(member.second);
    return addContainer(kDictMarker, members.size(), refs.data(), refs.size());
}

quint64 BinaryPropertyListWriter::addDictionary(const quint64 *keys, const quint64 *values, size_t count)
{
    // Up to 8 members use a buffer on the stack; more members allocate a vector.
    constexpr size_t kFew = 8;
    quint64 few[2 * kFew];
    std::vector<quint64> many;
    quint64 *refs = few;
    if (count > kFew) {
        many.resize(2 * count);
        refs = many.data();
    }
    std::copy(keys, keys + count, refs);
    std::copy(values, values + count, refs + count);
    return addContainer(kDictMarker, count, refs, 2 * count);
}

std::optional<quint64> BinaryPropertyListWriter::addNode(plist_t node)
{
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_ARRAY) {
        std::vector<quint64> items;
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        bool written = true;
        // The loop stops at the first child that cannot be written. Its placeholder 0 is never
        // used, because the whole array then fails.
        for (plist_t item = nullptr; written;) {
            plist_array_next_item(node, iter, &item);
            if (!item)
                break;
            // The recursion writes each child before its parent, so `items` holds only earlier
            // indices.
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
            // The iterator ends with a null item; any key it handed back is freed either way.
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
        // Objects already written for the failed subtree stay in the writer; binaryPropertyList()
        // then discards the whole writer.
        if (!written)
            return std::nullopt;
        return addDictionary(members);
    }
    const qsizetype start = m_body.size();
    if (!appendScalarNode(m_body, node))
        return std::nullopt;
    return keepScalar(start);
}

QByteArray BinaryPropertyListWriter::bytes(quint64 top) const
{
    // The reference width must fit the largest index, which is count - 1: 300 objects need 2
    // bytes, 256 need 1, and an empty writer gets 1.
    const int refSize = byteCount(m_offsets.empty() ? 0 : m_offsets.size() - 1);
    // The objects with their references narrowed, then the offset table and the trailer.
    const qsizetype objectsEnd = 8 + m_body.size() - qsizetype(m_referenceCount) * (kWideReference - refSize);
    // The offset table starts at objectsEnd: the 8-byte header plus the body, minus what narrowing
    // saves. Example: a 1000-byte body with 100 references narrowed to 1 byte ends at 8 + 1000 -
    // 300 = 708. Offsets are sized from this value because every object starts before it.
    const int offsetSize = byteCount(quint64(objectsEnd));
    QByteArray out(objectsEnd + qsizetype(m_offsets.size()) * offsetSize + 32, Qt::Uninitialized);
    std::memcpy(out.data(), "bplist00", 8);
    char *at = out.data() + 8;
    char *offsets = out.data() + objectsEnd;
    // Each offset is written as its object is copied, because narrowing shifts every object that
    // comes after a container.
    for (quint64 index = 0; index < m_offsets.size(); ++index) {
        storeBigEndian(offsets, quint64(at - out.constData()), offsetSize);
        offsets += offsetSize;
        const char *object = m_body.constData() + m_offsets[index];
        // Only the high nibble tells the kind. Arrays and dictionaries are the only containers
        // written, so every other object is copied byte for byte.
        const char marker = char(quint8(object[0]) & 0xF0);
        if (marker != kArrayMarker && marker != kDictMarker) {
            const qsizetype size = objectSize(index);
            std::memcpy(at, object, size_t(size));
            at += size;
            continue;
        }
        // A container: its header, then its references narrowed to their width.
        const auto [header, count] = readHeader(object);
        std::memcpy(at, object, size_t(header));
        at += header;
        // A dictionary holds twice its count of references.
        const quint64 refs = marker == kDictMarker ? 2 * count : count;
        const char *ref = object + header;
        for (quint64 i = 0; i < refs; ++i, ref += kWideReference, at += refSize)
            storeBigEndian(at, qFromBigEndian<quint32>(ref), refSize);
    }
    // The trailer matches what BinaryPropertyList::open() reads: six zero bytes, the two widths,
    // the object count, the top index and the table's offset.
    std::memset(offsets, 0, 6);
    offsets[6] = char(offsetSize);
    offsets[7] = char(refSize);
    storeBigEndian(offsets + 8, m_offsets.size(), 8);
    storeBigEndian(offsets + 16, top, 8);
    storeBigEndian(offsets + 24, quint64(objectsEnd), 8);
    return out;
}

QByteArray binaryPropertyList(plist_t root)
{
    // The result is an empty array both for a null root and for a tree with a node that cannot be
    // written.
    if (!root)
        return {};
    BinaryPropertyListWriter writer;
    const std::optional<quint64> top = writer.addNode(root);
    if (!top)
        return {};
    return writer.bytes(*top);
}

} // namespace shell
