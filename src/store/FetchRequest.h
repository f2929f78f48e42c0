#pragma once

// What to fetch: the objects of one entity (and by default its sub-entities) that satisfy an
// optional predicate, in the order of the sort descriptors, at most `fetchLimit` of them (0: all).
// A reader of many rows (Context::visitRows) may name the properties it needs: the columns of the
// others are never read, so that a large value stays on disk.

#include "platform/Error.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"

#include <optional>

namespace store {

class Entity;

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
    // For Context::visitRows: the attributes and to-one relationships the rows carry; every other
    // value reads as none. Empty: all of them. A name the entity does not have (or a to-many
    // relationship) refuses the request. Fetches that make objects always read every value.
    QStringList propertiesToFetch;
};

// Whether every name of `propertiesToFetch` is a value that `entity` stores (an attribute or a to-one
// relationship); otherwise false with the reason in `error`.
bool checkPropertiesToFetch(const Entity &entity, const QStringList &propertiesToFetch,
                            platform::Error *error);

} // namespace store
