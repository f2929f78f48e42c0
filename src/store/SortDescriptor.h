#pragma once

// One sort key of a fetch: a key path (through to-one relationships) and its direction.

#include <QString>

namespace store {

struct SortDescriptor
{
    QString key;
    bool ascending = true;
};

} // namespace store
