#pragma once

// The binary form ("bplist00") of property lists, written in time and memory linear in their size:
// every container becomes one object, every scalar one object per distinct value; then the offset
// table and the trailer. Objects are encoded as they are added, straight into one buffer (a scalar
// is dropped again when the same bytes were written before; references four bytes wide, narrowed in
// one pass when the list is put together), with four bytes of bookkeeping per object and a few per
// distinct scalar, so that what the writer holds is a small multiple of what it writes.
// Trees are added whole (addNode); containers may also be added from the indices of objects already
// added, so that one object can be referred to many times.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <plist/plist.h>
#include <utility>
#include <vector>

namespace shell {

class BinaryPropertyListWriter
{
public:
    // The index of the object written for `node` and everything below it; nothing for a tree
    // holding a node of a type that is not written (dates, bare keys).
    std::optional<quint64> addNode(plist_t node);
    // Scalars, each distinct one written once. A string is written as ASCII bytes only when it is
    // ASCII without a NUL (readers take such bytes as a C string), else as UTF-16. A signed integer
    // is written in the fewest bytes of 1, 2, 4 or 8 when not negative, else in 8; an unsigned one of
    // 2^63 and above in 16, so that no reader takes it for a negative one.
    quint64 addString(QStringView text);
    quint64 addData(const QByteArray &data);
    quint64 addInteger(qint64 value);
    quint64 addUnsignedInteger(quint64 value);
    quint64 addUid(quint64 value);
    quint64 addArray(const std::vector<quint64> &items);
    quint64 addDictionary(const std::vector<std::pair<QString, quint64>> &members);
    // A dictionary of `count` members whose keys (strings) and values are written already.
    quint64 addDictionary(const quint64 *keys, const quint64 *values, size_t count);

    // What is written so far: objects, and bytes (the list put together takes no more).
    quint64 objectCount() const { return m_offsets.size(); }
    qint64 size() const { return m_body.size() + 4 * qint64(m_offsets.size()) + 40; }

    // The whole list with the object `top` at its root.
    QByteArray bytes(quint64 top) const;

private:
    // The scalar encoded at the end of the body from `start`: kept as a new object, or dropped for
    // the one written before with the same bytes.
    quint64 keepScalar(qsizetype start);
    quint64 addContainer(char marker, quint64 count, const quint64 *refs, size_t size);
    qsizetype objectSize(quint64 index) const;
    void growScalarTable();

    QByteArray m_body;              // the objects, one after another, references four bytes wide
    std::vector<quint32> m_offsets; // where each object starts in m_body
    std::vector<quint32> m_scalars; // open addressing: 1 + the index of a scalar, 0 for none
    quint64 m_scalarCount = 0;
    quint64 m_referenceCount = 0;   // references in the containers, for the size of the list
    qsizetype m_objectsEnd = 0;     // the end of the last object kept (a scalar may follow on trial)
    QHash<QString, quint64> m_keys; // dictionary keys written
};

} // namespace shell
