#pragma once

// One sort key of a fetch: a key path (through to-one relationships) and its direction. An empty key
// sorts by the objects' identity, which grows with every insertion: a reader can go through many
// rows in pieces, each starting after the last identity of the one before.

#include <QString>

namespace store {

struct SortDescriptor
{
    QString key;
    bool ascending = true;
};

} // namespace store
