#include "store/ObjectId.h"

#include "store/Entity.h"

namespace store {

ObjectId::ObjectId(const Entity *entity, qint64 rowId, QString storeId)
    : m_entity(entity)
    , m_rowId(rowId)
    , m_storeId(std::move(storeId))
{}

QString ObjectId::toString() const
{
    if (!m_entity)
        return {};
    return QStringLiteral("x-velmo-store://%1/%2/p%3").arg(m_storeId, m_entity->name()).arg(m_rowId);
}

} // namespace store
