#pragma once

// The binary form ("bplist00") of property lists, written in time linear in their size: every
// container becomes one object, every scalar one object per distinct value; then the offset table
// and the trailer. Trees are added whole (addNode); containers may also be added from the indices
// of objects already added, so that one object can be referred to many times.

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
    quint64 addString(const QString &text);
    quint64 addData(const QByteArray &data);
    quint64 addInteger(qint64 value);
    quint64 addUnsignedInteger(quint64 value);
    quint64 addUid(quint64 value);
    quint64 addArray(std::vector<quint64> items);
    quint64 addDictionary(const std::vector<std::pair<QString, quint64>> &members);

    // The whole list with the object `top` at its root.
    QByteArray bytes(quint64 top) const;

private:
    struct Object
    {
        char marker = 0;           // 0 for a scalar, else the container's marker
        QByteArray scalar;         // the whole encoded scalar
        std::vector<quint64> refs; // a dictionary's keys, then its values
    };

    quint64 addScalar(QByteArray encoded);

    std::vector<Object> m_objects;
    QHash<QByteArray, quint64> m_scalars;
    QHash<QString, quint64> m_keys; // dictionary keys written
    QHash<quint64, quint64> m_uids; // UIDs written, by value
};

} // namespace shell
