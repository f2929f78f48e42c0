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
};

} // namespace shell
