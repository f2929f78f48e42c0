#pragma once

// What to fetch: the objects of one entity (and by default its sub-entities) that satisfy an
// optional predicate, in the order of the sort descriptors, at most `fetchLimit` of them (0: all).

#include "store/Predicate.h"
#include "store/SortDescriptor.h"

#include <optional>

namespace store {

struct FetchRequest
{
    explicit FetchRequest(QString entity = {})
        : entityName(std::move(entity))
    {}

    QString entityName;
    std::optional<Predicate> predicate;
    QList<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;
    bool includesSubentities = true;
};

} // namespace store
