#include "shell/migration/PropertyListShape.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <limits>
#include <optional>

namespace shell {
namespace {

constexpr char kBinaryMagic[] = "bplist00";
constexpr qsizetype kTrailerSize = 32;
// Steps between two looks at the cancel.
constexpr quint64 kStepsBetweenCancelChecks = 4096;
// The values of any list: far beyond the records of the largest data file the import reads (about
// 40 values a record), and small enough that the tree the parser builds from them stays within a
// few hundred MiB.
constexpr qint64 kMaxNodes = 4'000'000;

using Verdict = PropertyListShape::Verdict;

// Big-endian unsigned integer of `size` bytes at `offset`; the caller checked the bounds.
quint64 readBigEndian(const QByteArray &bytes, qsizetype offset, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

PropertyListShape refusal(Verdict verdict, QString why)
{
    return {verdict, std::move(why)};
}

class BinaryShape
{
public:
    BinaryShape(const QByteArray &bytes, const PropertyListLimits &limits,
                const ShapeCancelCheck &isCancelled)
        : m_bytes(bytes)
        , m_limits(limits)
        , m_isCancelled(isCancelled)
    {}

    PropertyListShape check()
    {
        if (m_bytes.size() < qsizetype(sizeof(kBinaryMagic) - 1) + kTrailerSize)
            return malformed(QStringLiteral("binary property list shorter than its header and trailer"));
        const qsizetype trailer = m_bytes.size() - kTrailerSize;
        m_offsetSize = quint8(m_bytes[trailer + 6]);
        m_refSize = quint8(m_bytes[trailer + 7]);
        const quint64 count = readBigEndian(m_bytes, trailer + 8, 8);
        const quint64 top = readBigEndian(m_bytes, trailer + 16, 8);
        const quint64 tableOffset = readBigEndian(m_bytes, trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return malformed(QStringLiteral("binary property list with integer sizes %1/%2")
                                 .arg(m_offsetSize)
                                 .arg(m_refSize));
        if (count == 0 || top >= count)
            return malformed(
                QStringLiteral("binary property list with %1 objects and top object %2").arg(count).arg(top));
        // Every object takes at least one byte before the offset table.
        if (tableOffset < 8 || tableOffset > quint64(trailer) || count > tableOffset - 8 ||
            count > (quint64(trailer) - tableOffset) / m_offsetSize)
            return malformed(QStringLiteral("binary property list whose offset table lies outside the file"));
        // Bounded before anything is sized by it: every object is a value of the parsed tree.
        if (count > quint64(m_limits.maxExpandedNodes))
            return refusal(Verdict::TooLarge,
                           QStringLiteral("binary property list of %1 objects, more than %2")
                               .arg(count)
                               .arg(m_limits.maxExpandedNodes));
        m_tableOffset = qsizetype(tableOffset);
        m_count = count;
        for (quint64 i = 0; i < count; ++i) {
            if (i % kStepsBetweenCancelChecks == 0 && cancelled())
                return refusal(Verdict::Cancelled, QStringLiteral("cancelled"));
            const quint64 offset = offsetOf(i);
            if (offset < 8 || offset >= tableOffset)
                return malformed(
                    QStringLiteral("binary property list with object %1 outside the object area").arg(i));
        }
        return walk(qsizetype(top));
    }

    // The object of the top dictionary's member `key`, when it is an array: its element objects.
    std::vector<quint64> topArrayMember(const QString &key)
    {
        const qsizetype trailer = m_bytes.size() - kTrailerSize;
        m_offsetSize = quint8(m_bytes[trailer + 6]);
        m_refSize = quint8(m_bytes[trailer + 7]);
        m_count = readBigEndian(m_bytes, trailer + 8, 8);
        m_tableOffset = qsizetype(readBigEndian(m_bytes, trailer + 24, 8));
        const qsizetype top = qsizetype(readBigEndian(m_bytes, trailer + 16, 8));
        QString problem;
        const std::optional<Container> dictionary = containerAt(top, &problem);
        if (!dictionary || kindAt(top) != 0xD)
            return {};
        const quint64 entries = dictionary->refCount / 2;
        for (quint64 i = 0; i < entries; ++i) {
            const quint64 keyRef = refAt(*dictionary, i);
            if (stringAt(qsizetype(keyRef)) != key)
                continue;
            const qsizetype value = qsizetype(refAt(*dictionary, entries + i));
            const std::optional<Container> array = containerAt(value, &problem);
            if (!array || kindAt(value) != 0xA)
                return {};
            std::vector<quint64> elements;
            elements.reserve(size_t(array->refCount));
            for (quint64 j = 0; j < array->refCount; ++j)
                elements.push_back(refAt(*array, j));
            return elements;
        }
        return {};
    }

    // Whether object `index` is an integer of 16 bytes.
    bool isWideInteger(qsizetype index) const
    {
        return quint8(m_bytes[qsizetype(offsetOf(quint64(index)))]) == 0x14;
    }

private:
    struct Container
    {
        qsizetype refsOffset = 0; // first reference, or a string's or data's first byte
        quint64 refCount = 0;     // keys and values for a dictionary
        qint64 payload = 0;       // bytes of a string or data as the parser holds them
        quint64 units = 0;        // a string's or data's length in its own units
    };

    PropertyListShape malformed(QString why) const { return refusal(Verdict::Malformed, std::move(why)); }

    bool cancelled() const { return m_isCancelled && m_isCancelled(); }

    quint64 offsetOf(quint64 index) const
    {
        return readBigEndian(m_bytes, m_tableOffset + qsizetype(index) * m_offsetSize, m_offsetSize);
    }

    quint8 kindAt(qsizetype index) const { return quint8(m_bytes[qsizetype(offsetOf(quint64(index)))]) >> 4; }

    quint64 refAt(const Container &container, quint64 position) const
    {
        return readBigEndian(m_bytes, container.refsOffset + qsizetype(position) * m_refSize, m_refSize);
    }

    // The text of a string object in Latin-1 or UTF-16 (for the lookup of a key); null for anything else.
    QString stringAt(qsizetype index) const
    {
        if (quint64(index) >= m_count)
            return {};
        QString problem;
        const std::optional<Container> string = containerAt(index, &problem);
        const quint8 kind = kindAt(index);
        if (!string || (kind != 0x5 && kind != 0x6))
            return {};
        if (kind == 0x5)
            return QString::fromLatin1(m_bytes.constData() + string->refsOffset, qsizetype(string->units));
        QString text;
        for (quint64 i = 0; i < string->units; ++i)
            text.append(QChar(char16_t(readBigEndian(m_bytes, string->refsOffset + qsizetype(i) * 2, 2))));
        return text;
    }

    // The references of object `index` (none for a scalar), or a string's or data's bytes, and its
    // payload; nothing for a malformed count or container.
    std::optional<Container> containerAt(qsizetype index, QString *problem) const
    {
        qsizetype at = qsizetype(offsetOf(quint64(index)));
        const quint8 marker = quint8(m_bytes[at]);
        const quint8 kind = marker >> 4;
        const bool container = kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD;
        const bool payload = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0x7;
        if (!container && !payload)
            return Container{};
        quint64 count = marker & 0x0F;
        ++at;
        if (count == 0x0F) {
            if (at >= m_tableOffset || (quint8(m_bytes[at]) >> 4) != 0x1) {
                *problem = QStringLiteral("object %1 has a malformed count").arg(index);
                return std::nullopt;
            }
            const int size = 1 << (quint8(m_bytes[at]) & 0x0F);
            if (size > 8 || at + 1 + size > m_tableOffset) {
                *problem = QStringLiteral("object %1 has a malformed count").arg(index);
                return std::nullopt;
            }
            count = readBigEndian(m_bytes, at + 1, size);
            at += 1 + size;
        }
        if (payload) {
            const quint64 unitSize = kind == 0x6 ? 2 : 1;
            if (count > quint64(m_tableOffset - at) / unitSize) {
                *problem = QStringLiteral("object %1 has bytes past the object area").arg(index);
                return std::nullopt;
            }
            // UTF-16 text becomes up to three bytes of UTF-8 per unit.
            return Container{at, 0, kind == 0x6 ? 3 * qint64(count) : qint64(count), count};
        }
        if (kind == 0xD) {
            if (count > quint64(m_tableOffset))
                count = quint64(m_tableOffset); // fails the bound below
            count *= 2;
        }
        if (count > quint64(m_tableOffset - at) / m_refSize) {
            *problem = QStringLiteral("object %1 has references past the object area").arg(index);
            return std::nullopt;
        }
        return Container{at, count};
    }

    // Whether object `index` may be a dictionary key: a string without a NUL (the parser asserts
    // that a key's length is that of its C string), empty only in Latin-1 (it refuses an empty
    // UTF-16 string).
    bool isUsableKey(qsizetype index) const
    {
        const quint8 kind = kindAt(index);
        if (kind != 0x5 && kind != 0x6)
            return false;
        QString problem;
        const std::optional<Container> string = containerAt(index, &problem);
        if (!string)
            return false;
        const char *begin = m_bytes.constData() + string->refsOffset;
        if (kind == 0x5)
            return std::find(begin, begin + string->units, '\0') == begin + string->units;
        for (quint64 i = 0; i < string->units; ++i) {
            if (begin[2 * i] == 0 && begin[2 * i + 1] == 0)
                return false;
        }
        return string->units > 0;
    }

    // Depth-first over the references without recursion: a reference to an object still open is a
    // cycle; each object's height and expanded size are computed once, and each key checked once.
    PropertyListShape walk(qsizetype top)
    {
        enum Flag : quint8 { Open = 1, Closed = 2, KeyChecked = 4, KeyUsable = 8 };
        std::vector<quint8> flags(m_count, 0);
        std::vector<quint8> height(m_count, 0);
        // Saturated one past the limits, so that 32 bits hold them.
        const quint32 nodeCap =
            quint32(std::min<qint64>(m_limits.maxExpandedNodes + 1, std::numeric_limits<quint32>::max()));
        const quint32 byteCap =
            quint32(std::min<qint64>(m_limits.maxExpandedBytes + 1, std::numeric_limits<quint32>::max()));
        std::vector<quint32> expanded(m_count, 1);
        std::vector<quint32> expandedBytes(m_count, 0);
        struct Frame
        {
            qsizetype index;
            Container container;
            quint64 next;
            bool dictionary;
        };
        std::vector<Frame> stack;
        QString problem;
        PropertyListShape tooLarge;
        // Adds what `child` expands to to `parent`; false past a limit.
        const auto addExpanded = [&](qsizetype parent, qsizetype child) -> bool {
            expanded[parent] =
                quint32(std::min<quint64>(quint64(expanded[parent]) + expanded[child], nodeCap));
            expandedBytes[parent] =
                quint32(std::min<quint64>(quint64(expandedBytes[parent]) + expandedBytes[child], byteCap));
            if (expanded[parent] > m_limits.maxExpandedNodes) {
                tooLarge = refusal(
                    Verdict::TooLarge,
                    QStringLiteral("more than %1 values once expanded").arg(m_limits.maxExpandedNodes));
                return false;
            }
            if (expandedBytes[parent] > m_limits.maxExpandedBytes) {
                tooLarge = refusal(Verdict::TooLarge,
                                   QStringLiteral("more than %1 bytes of strings and data once expanded")
                                       .arg(m_limits.maxExpandedBytes));
                return false;
            }
            return true;
        };
        const auto open = [&](qsizetype index) -> bool {
            const std::optional<Container> container = containerAt(index, &problem);
            if (!container)
                return false;
            flags[index] |= Open;
            expandedBytes[index] = quint32(std::min<qint64>(container->payload, byteCap));
            if (expandedBytes[index] > m_limits.maxExpandedBytes) {
                tooLarge = refusal(
                    Verdict::TooLarge,
                    QStringLiteral("more than %1 bytes of strings and data").arg(m_limits.maxExpandedBytes));
                return false;
            }
            stack.push_back({index, *container, 0, kindAt(index) == 0xD});
            if (int(stack.size()) > m_limits.maxDepth + 1) {
                problem = QStringLiteral("nesting deeper than %1").arg(m_limits.maxDepth);
                return false;
            }
            return true;
        };
        const auto failure = [&]() { return tooLarge.isFine() ? malformed(problem) : tooLarge; };
        if (!open(top))
            return failure();
        quint64 steps = 0;
        while (!stack.empty()) {
            if (++steps % kStepsBetweenCancelChecks == 0 && cancelled())
                return refusal(Verdict::Cancelled, QStringLiteral("cancelled"));
            Frame &frame = stack.back();
            if (frame.next == frame.container.refCount) {
                flags[frame.index] = quint8((flags[frame.index] & ~Open) | Closed);
                const qsizetype done = frame.index;
                stack.pop_back();
                if (!stack.empty()) {
                    const qsizetype parent = stack.back().index;
                    height[parent] = std::max<quint8>(height[parent], quint8(height[done] + 1));
                    if (!addExpanded(parent, done))
                        return failure();
                }
                continue;
            }
            const quint64 ref = refAt(frame.container, frame.next);
            const bool isKey = frame.dictionary && frame.next < frame.container.refCount / 2;
            ++frame.next;
            if (ref >= m_count)
                return malformed(QStringLiteral("object %1 refers to object %2 of %3")
                                     .arg(frame.index)
                                     .arg(ref)
                                     .arg(m_count));
            const qsizetype child = qsizetype(ref);
            if (isKey) {
                if (!(flags[child] & KeyChecked))
                    flags[child] |= KeyChecked | (isUsableKey(child) ? KeyUsable : 0);
                if (!(flags[child] & KeyUsable))
                    return malformed(QStringLiteral("object %1 has a key that is not a string or holds a NUL")
                                         .arg(frame.index));
            }
            if (flags[child] & Open)
                return malformed(
                    QStringLiteral("object %1 refers back to object %2").arg(frame.index).arg(child));
            if (flags[child] & Closed) {
                Frame &parent = stack.back();
                if (height[child] + int(stack.size()) > m_limits.maxDepth)
                    return malformed(QStringLiteral("nesting deeper than %1").arg(m_limits.maxDepth));
                height[parent.index] = std::max<quint8>(height[parent.index], quint8(height[child] + 1));
                if (!addExpanded(parent.index, child))
                    return failure();
                continue;
            }
            if (!open(child))
                return failure();
        }
        return {};
    }

    const QByteArray &m_bytes;
    const PropertyListLimits &m_limits;
    const ShapeCancelCheck &m_isCancelled;
    int m_offsetSize = 0;
    int m_refSize = 0;
    qsizetype m_tableOffset = 0;
    quint64 m_count = 0;
};

PropertyListShape checkXmlShape(const QByteArray &bytes, const PropertyListLimits &limits,
                                const ShapeCancelCheck &isCancelled)
{
    // The parser reads text as C strings: a NUL would cut a value short of its length.
    if (bytes.contains('\0'))
        return refusal(Verdict::Malformed, QStringLiteral("XML with a NUL byte"));
    QXmlStreamReader reader(bytes);
    int depth = 0;
    qint64 elements = 0;
    quint64 steps = 0;
    while (!reader.atEnd()) {
        if (++steps % kStepsBetweenCancelChecks == 0 && isCancelled && isCancelled())
            return refusal(Verdict::Cancelled, QStringLiteral("cancelled"));
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > limits.maxDepth + 2) // <plist> and the root value
                return refusal(Verdict::Malformed,
                               QStringLiteral("XML nesting deeper than %1").arg(limits.maxDepth));
            if (++elements > limits.maxExpandedNodes)
                return refusal(Verdict::TooLarge,
                               QStringLiteral("more than %1 XML elements").arg(limits.maxExpandedNodes));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::EntityReference:
            return refusal(Verdict::Malformed, QStringLiteral("XML entity reference"));
        default:
            break;
        }
    }
    if (reader.hasError())
        return refusal(Verdict::Malformed, QStringLiteral("malformed XML: %1").arg(reader.errorString()));
    if (elements == 0)
        return refusal(Verdict::Malformed, QStringLiteral("no XML element"));
    return {};
}

} // namespace

PropertyListLimits PropertyListLimits::forSize(qint64 size)
{
    PropertyListLimits limits;
    // A real data file takes eight bytes or more for each value (a reference of two or three bytes,
    // the value's own marker and bytes, its entry in the offset table); a quarter of that is left.
    limits.maxExpandedNodes = std::min<qint64>(kMaxNodes, size / 4 + 4096);
    limits.maxExpandedBytes = 2 * size + 1024 * 1024;
    return limits;
}

PropertyListShape checkPropertyListShape(const QByteArray &bytes, const PropertyListLimits &limits,
                                         const ShapeCancelCheck &isCancelled)
{
    if (isCancelled && isCancelled())
        return refusal(Verdict::Cancelled, QStringLiteral("cancelled"));
    if (bytes.startsWith(kBinaryMagic))
        return BinaryShape(bytes, limits, isCancelled).check();
    return checkXmlShape(bytes, limits, isCancelled);
}

std::vector<bool> wideIntegersOfTopArray(const QByteArray &bytes, const QString &key)
{
    if (!bytes.startsWith(kBinaryMagic))
        return {};
    const PropertyListLimits limits;
    const ShapeCancelCheck never;
    BinaryShape shape(bytes, limits, never);
    const std::vector<quint64> elements = shape.topArrayMember(key);
    std::vector<bool> wide;
    wide.reserve(elements.size());
    for (const quint64 element : elements)
        wide.push_back(shape.isWideInteger(qsizetype(element)));
    return wide;
}

} // namespace shell
