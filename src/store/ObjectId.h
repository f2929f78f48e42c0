#pragma once

// The identity of a stored object: its entity, the row id in its table, and the identifier of the
// store it lives in. Ids are permanent from the moment an object is inserted. The text form
// ("x-velmo-store://<store>/<entity>/p<row>") is stable and travels in drag and drop.

#include <QHash>
#include <QMetaType>
#include <QString>

namespace store {

class Entity;

class ObjectId
{
public:
    ObjectId() = default;
    ObjectId(const Entity *entity, qint64 rowId, const QString &storeId);
    // The same with a store identifier already interned by internStoreId (no lookup).
    ObjectId(const Entity *entity, qint64 rowId, const QString *internedStoreId)
        : m_entity(entity)
        , m_rowId(rowId)
        , m_storeId(internedStoreId)
    {}
    // The one shared copy of a store identifier, kept for the life of the process.
    static const QString *internStoreId(const QString &storeId);

    bool isNull() const { return m_entity == nullptr; }
    const Entity *entity() const { return m_entity; }
    qint64 rowId() const { return m_rowId; }
    const QString &storeId() const;

    QString toString() const;

    bool operator==(const ObjectId &other) const
    {
        // Store identifiers are interned: equal texts share one pointer.
        return m_entity == other.m_entity && m_rowId == other.m_rowId && m_storeId == other.m_storeId;
    }
    bool operator!=(const ObjectId &other) const { return !(*this == other); }

private:
    const Entity *m_entity = nullptr;
    qint64 m_rowId = 0;
    const QString *m_storeId = nullptr; // interned for the process, so ids copy cheaply
};

inline size_t qHash(const ObjectId &id, size_t seed = 0)
{
    return qHashMulti(seed, id.entity(), id.rowId());
}

} // namespace store

Q_DECLARE_METATYPE(store::ObjectId)

template<> struct std::hash<store::ObjectId>
{
    size_t operator()(const store::ObjectId &id) const noexcept { return store::qHash(id); }
};
