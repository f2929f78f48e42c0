#include "shell/migration/PropertyListShape.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <optional>
#include <vector>

namespace shell {
namespace {

constexpr char kBinaryMagic[] = "bplist00";
constexpr qsizetype kTrailerSize = 32;

// Big-endian unsigned integer of `size` bytes at `offset`; the caller checked the bounds.
quint64 readBigEndian(const QByteArray &bytes, qsizetype offset, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

class BinaryShape
{
public:
    BinaryShape(const QByteArray &bytes, const PropertyListLimits &limits)
        : m_bytes(bytes)
        , m_limits(limits)
    {}

    QString check()
    {
        if (m_bytes.size() < qsizetype(sizeof(kBinaryMagic) - 1) + kTrailerSize)
            return QStringLiteral("binary property list shorter than its header and trailer");
        const qsizetype trailer = m_bytes.size() - kTrailerSize;
        m_offsetSize = quint8(m_bytes[trailer + 6]);
        m_refSize = quint8(m_bytes[trailer + 7]);
        const quint64 count = readBigEndian(m_bytes, trailer + 8, 8);
        const quint64 top = readBigEndian(m_bytes, trailer + 16, 8);
        const quint64 tableOffset = readBigEndian(m_bytes, trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return QStringLiteral("binary property list with integer sizes %1/%2")
                .arg(m_offsetSize)
                .arg(m_refSize);
        if (count == 0 || top >= count)
            return QStringLiteral("binary property list with %1 objects and top object %2")
                .arg(count)
                .arg(top);
        // Every object takes at least one byte before the offset table.
        if (tableOffset < 8 || tableOffset > quint64(trailer) || count > tableOffset - 8 ||
            count > (quint64(trailer) - tableOffset) / m_offsetSize)
            return QStringLiteral("binary property list whose offset table lies outside the file");
        m_tableOffset = qsizetype(tableOffset);
        m_offsets.resize(count);
        for (quint64 i = 0; i < count; ++i) {
            const quint64 offset =
                readBigEndian(m_bytes, m_tableOffset + qsizetype(i) * m_offsetSize, m_offsetSize);
            if (offset < 8 || offset >= tableOffset)
                return QStringLiteral("binary property list with object %1 outside the object area").arg(i);
            m_offsets[i] = qsizetype(offset);
        }
        return walk(qsizetype(top));
    }

private:
    struct Container
    {
        qsizetype refsOffset = 0; // first reference
        quint64 refCount = 0;     // keys and values for a dictionary
        qint64 payload = 0;       // bytes of a string or data as the parser holds them
    };

    // The references of object `index` (none for a scalar) and its payload; nothing for a malformed
    // count or container.
    std::optional<Container> containerAt(qsizetype index, QString *problem) const
    {
        qsizetype at = m_offsets[index];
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
            // Bounded by the object area so that the sum cannot overflow; UTF-16 text becomes up to
            // three bytes of UTF-8 per unit.
            const qint64 units = qint64(std::min(count, quint64(m_tableOffset)));
            return Container{at, 0, kind == 0x6 ? 3 * units : units};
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

    // Depth-first over the references without recursion: a reference to an object still open is a
    // cycle; each object's height and expanded size are computed once.
    QString walk(qsizetype top)
    {
        enum Colour : quint8 { White, Grey, Black };
        std::vector<Colour> colour(m_offsets.size(), White);
        std::vector<int> height(m_offsets.size(), 0);
        std::vector<qint64> expanded(m_offsets.size(), 1);
        std::vector<qint64> expandedBytes(m_offsets.size(), 0);
        struct Frame
        {
            qsizetype index;
            Container container;
            quint64 next;
        };
        std::vector<Frame> stack;
        QString problem;
        // Adds what `child` expands to to `parent`; false past a limit.
        const auto addExpanded = [&](qsizetype parent, qsizetype child) -> bool {
            expanded[parent] += expanded[child];
            expandedBytes[parent] += expandedBytes[child];
            if (expanded[parent] > m_limits.maxExpandedNodes) {
                problem = QStringLiteral("more than %1 values once expanded").arg(m_limits.maxExpandedNodes);
                return false;
            }
            if (expandedBytes[parent] > m_limits.maxExpandedBytes) {
                problem = QStringLiteral("more than %1 bytes of strings and data once expanded")
                              .arg(m_limits.maxExpandedBytes);
                return false;
            }
            return true;
        };
        const auto open = [&](qsizetype index) -> bool {
            const std::optional<Container> container = containerAt(index, &problem);
            if (!container)
                return false;
            colour[index] = Grey;
            expandedBytes[index] = container->payload;
            stack.push_back({index, *container, 0});
            if (int(stack.size()) > m_limits.maxDepth + 1) {
                problem = QStringLiteral("nesting deeper than %1").arg(m_limits.maxDepth);
                return false;
            }
            return true;
        };
        if (!open(top))
            return problem;
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next == frame.container.refCount) {
                colour[frame.index] = Black;
                const qsizetype done = frame.index;
                stack.pop_back();
                if (!stack.empty()) {
                    const qsizetype parent = stack.back().index;
                    height[parent] = std::max(height[parent], height[done] + 1);
                    if (!addExpanded(parent, done))
                        return problem;
                }
                continue;
            }
            const quint64 ref = readBigEndian(
                m_bytes, frame.container.refsOffset + qsizetype(frame.next) * m_refSize, m_refSize);
            ++frame.next;
            if (ref >= m_offsets.size())
                return QStringLiteral("object %1 refers to object %2 of %3")
                    .arg(frame.index)
                    .arg(ref)
                    .arg(m_offsets.size());
            const qsizetype child = qsizetype(ref);
            if (colour[child] == Grey)
                return QStringLiteral("object %1 refers back to object %2").arg(frame.index).arg(child);
            if (colour[child] == Black) {
                Frame &parent = stack.back();
                if (height[child] + int(stack.size()) > m_limits.maxDepth)
                    return QStringLiteral("nesting deeper than %1").arg(m_limits.maxDepth);
                height[parent.index] = std::max(height[parent.index], height[child] + 1);
                if (!addExpanded(parent.index, child))
                    return problem;
                continue;
            }
            if (!open(child))
                return problem;
        }
        return {};
    }

    const QByteArray &m_bytes;
    const PropertyListLimits &m_limits;
    int m_offsetSize = 0;
    int m_refSize = 0;
    qsizetype m_tableOffset = 0;
    std::vector<qsizetype> m_offsets;
};

QString checkXmlShape(const QByteArray &bytes, const PropertyListLimits &limits)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    qint64 elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > limits.maxDepth + 2) // <plist> and the root value
                return QStringLiteral("XML nesting deeper than %1").arg(limits.maxDepth);
            if (++elements > limits.maxExpandedNodes)
                return QStringLiteral("more than %1 XML elements").arg(limits.maxExpandedNodes);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::EntityReference:
            return QStringLiteral("XML entity reference");
        default:
            break;
        }
    }
    if (reader.hasError())
        return QStringLiteral("malformed XML: %1").arg(reader.errorString());
    if (elements == 0)
        return QStringLiteral("no XML element");
    return {};
}

} // namespace

QString checkPropertyListShape(const QByteArray &bytes, const PropertyListLimits &limits)
{
    if (bytes.startsWith(kBinaryMagic))
        return BinaryShape(bytes, limits).check();
    return checkXmlShape(bytes, limits);
}

} // namespace shell
