#pragma once

// One file record of a vault index: an entry of a hidden tree (or the vault's key record) by its
// hidden sub-path, with the entry's four stored metadata values. A view over the record's managed
// object; used only on its context's queue.

#include "platform/Error.h"
#include "store/FetchRequest.h"
#include "vault/index/VQFileRecordValues.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace store {
class Context;
class ManagedObject;
struct Row;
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

    // The records of the entries stored below any of `folders` (top folders of the data folder,
    // such as a run's transfer folder), the folders' own included; nothing without a folder.
    static std::optional<store::FetchRequest> requestForRunFolders(const QStringList &folders);

    // The sub-path and the values of a record read as a stored row (Context::visitRows).
    static QString hiddenSubPathOfRow(const store::Row &row);
    static VQFileRecordValues valuesOfRow(const store::Row &row);

    QString hiddenSubPath() const;
    VQFileRecordValues values() const;
    QByteArray resourceFork() const;
    void setResourceFork(const QByteArray &data);

private:
    store::ManagedObject *m_object;
};
