#pragma once

// One file record of a vault index: an entry of a hidden tree (or the vault's key record) by its
// hidden sub-path, with the entry's four stored metadata values. A view over the record's managed
// object; used only on its context's queue.

#include "platform/Error.h"
#include "vault/index/VQFileRecordValues.h"

#include <QString>

namespace store {
class Context;
class ManagedObject;
} // namespace store
class VQFileMetaData;
class VQValueCryptor;

class VQFileRecord
{
public:
    explicit VQFileRecord(store::ManagedObject *object = nullptr)
        : m_object(object)
    {}
    static QString entityName();

    bool isNull() const { return m_object == nullptr; }
    store::ManagedObject *managedObject() const { return m_object; }

    // A new record in `context` holding the sub-path and the four values unchanged.
    static VQFileRecord insertNewFileRecord(const QString &hiddenSubPath, const VQFileRecordValues &values,
                                            store::Context *context, platform::Error *error = nullptr);
    // A new record holding the sub-path in plain and the metadata's values encrypted; null when a
    // value cannot be encrypted or the record cannot be made.
    static VQFileRecord insertFileRecord(const QString &hiddenSubPath, const VQFileMetaData &metaData,
                                         const VQValueCryptor &cryptor, store::Context *context,
                                         platform::Error *error = nullptr);

    QString hiddenSubPath() const;
    VQFileRecordValues values() const;
    QByteArray resourceFork() const;
    void setResourceFork(const QByteArray &data);

private:
    store::ManagedObject *m_object;
};
