/*
 * Checks a fetch request's property names against an entity before rows are read: a name passes
 * only if the entity has an attribute of that name or a to-one relationship of that name.
 */
#include "store/FetchRequest.h"

#include "store/Entity.h"
#include "store/StoreError.h"

namespace store {

bool checkPropertiesToFetch(const Entity &entity, const QStringList &propertiesToFetch,
                            platform::Error *error)
{
    for (const QString &name : propertiesToFetch) {
        const Relationship *relationship = entity.relationship(name);
        // A to-many name fails even though the relationship exists, since its values sit in the
        // other side's column; an empty list passes at once.
        if (!entity.attribute(name) && (!relationship || relationship->toMany)) {
            platform::setError(error,
                               storeError(InvalidRequest,
                                          QStringLiteral("Store Error: %1 has no stored property %2 to fetch")
                                              .arg(entity.name(), name)));
            return false;
        }
    }
    return true;
}

} // namespace store
