#include "shell/migration/PropertyListShape.h"

#include "shell/migration/BinaryPropertyList.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <limits>
#include <optional>

namespace shell {
namespace {

// Steps between two looks at the cancel.
constexpr quint64 kStepsBetweenCancelChecks = 4096;
// The values of any list: far beyond the records of the largest data file the import reads (about
// 40 values a record), and small enough that the tree the parser builds from them stays within a
// few hundred MiB.
constexpr qint64 kMaxNodes = 4'000'000;

using Verdict = PropertyListShape::Verdict;
using Kind = BinaryPropertyList::Kind;

PropertyListShape refusal(Verdict verdict, QString why)
{
    return {verdict, std::move(why)};
}

class BinaryShape
{
public:
    BinaryShape(const BinaryPropertyList &list, const PropertyListLimits &limits,
                const ShapeCancelCheck &isCancelled)
        : m_list(list)
        , m_limits(limits)
        , m_isCancelled(isCancelled)
        , m_count(list.objectCount())
    {}

    PropertyListShape check()
    {
        // Bounded before anything is sized by it: every object is a value of the parsed tree.
        if (m_count > quint64(m_limits.maxExpandedNodes))
            return refusal(Verdict::TooLarge,
                           QStringLiteral("binary property list of %1 objects, more than %2")
                               .arg(m_count)
                               .arg(m_limits.maxExpandedNodes));
        for (quint64 i = 0; i < m_count; ++i) {
            if (i % kStepsBetweenCancelChecks == 0 && cancelled())
                return refusal(Verdict::Cancelled, QStringLiteral("cancelled"));
            if (!m_list.isOffsetSound(m_list.offsetOf(i)))
                return malformed(
                    QStringLiteral("binary property list with object %1 outside the object area").arg(i));
        }
        return walk(qsizetype(m_list.topObject()));
    }

private:
    struct Container
    {
        BinaryPropertyList::Object object;
        quint64 refCount = 0; // keys and values for a dictionary
        qint64 payload = 0;   // bytes of a string or data as the parser holds them
    };

    PropertyListShape malformed(QString why) const { return refusal(Verdict::Malformed, std::move(why)); }

    bool cancelled() const { return m_isCancelled && m_isCancelled(); }

    // The references of object `index` (none for a scalar), and the payload of a string or data;
    // nothing for an object whose count or body is malformed.
    std::optional<Container> containerAt(qsizetype index, QString *problem) const
    {
        const std::optional<BinaryPropertyList::Object> object = m_list.object(quint64(index), problem);
        if (!object)
            return std::nullopt;
        Container container{*object};
        if (object->isContainer())
            container.refCount = object->referenceCount();
        else if (object->kind == Kind::Data || object->kind == Kind::String)
            container.payload = qint64(object->count);
        else if (object->kind == Kind::Unicode)
            container.payload = 3 * qint64(object->count); // up to three bytes of UTF-8 a unit
        return container;
    }

    // Whether object `index` may be a dictionary key: a string without a NUL (the parser asserts
    // that a key's length is that of its C string), empty only in one-byte form (it refuses an
    // empty UTF-16 string).
    bool isUsableKey(qsizetype index) const
    {
        const std::optional<BinaryPropertyList::Object> string = m_list.object(quint64(index));
        if (!string || !string->isString())
            return false;
        const char *begin = m_list.bytes().constData() + string->body;
        if (string->kind == Kind::String)
            return std::find(begin, begin + string->count, '\0') == begin + string->count;
        for (quint64 i = 0; i < string->count; ++i) {
            if (begin[2 * i] == 0 && begin[2 * i + 1] == 0)
                return false;
        }
        return string->count > 0;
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
            stack.push_back({index, *container, 0, container->object.kind == Kind::Dictionary});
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
            const quint64 ref = m_list.reference(frame.container.object, frame.next);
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

    const BinaryPropertyList &m_list;
    const PropertyListLimits &m_limits;
    const ShapeCancelCheck &m_isCancelled;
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
    if (BinaryPropertyList::hasMagic(bytes)) {
        QString why;
        const std::optional<BinaryPropertyList> list = BinaryPropertyList::open(bytes, &why);
        if (!list)
            return refusal(Verdict::Malformed, why);
        return BinaryShape(*list, limits, isCancelled).check();
    }
    return checkXmlShape(bytes, limits, isCancelled);
}

} // namespace shell
