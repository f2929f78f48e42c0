/*
 * Interns store identifiers in one process-wide table, so every ObjectId with the same store text
 * holds the same pointer and equality can compare pointers. It also gives an id's store identifier
 * and its text form.
 */
#include "store/ObjectId.h"

#include "store/Entity.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace store {

// Every store identifier seen in this process, kept for its whole life (a handful of stores).
const QString *ObjectId::internStoreId(const QString &text)
{
    static std::mutex mutex;
    static std::unordered_map<QString, std::unique_ptr<const QString>> texts;
    std::lock_guard lock(mutex);
    // operator[] adds an empty slot for a new text; filling it only when empty makes later calls
    // with an equal text return the first pointer.
    auto &slot = texts[text];
    if (!slot)
        slot = std::make_unique<const QString>(text);
    return slot.get();
}

ObjectId::ObjectId(const Entity *entity, qint64 rowId, const QString &storeId)
    : m_entity(entity)
    , m_rowId(rowId)
    , m_storeId(internStoreId(storeId))
{}

const QString &ObjectId::storeId() const
{
    // A default-constructed id has no interned pointer and reads as this empty string.
    static const QString none;
    return m_storeId ? *m_storeId : none;
}

QString ObjectId::toString() const
{
    if (!m_entity)
        return {};
    return QStringLiteral("x-velmo-store://%1/%2/p%3").arg(storeId(), m_entity->name()).arg(m_rowId);
}

} // namespace store
