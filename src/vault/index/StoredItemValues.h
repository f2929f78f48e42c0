#pragma once

// What a loaded item holds of its stored record: the values a list row needs (name, state, size,
// dates, tags, group) and what the engine needs to find its tree, decrypted from one item row and
// its root file record's row. A plain reading of stored rows that any thread may run: nothing of
// an object context is involved. The load fetches only the columns named here, so that a stored
// thumbnail and anything large stay on disk.

#include "store/EncryptedStore.h"
#include "store/ObjectId.h"
#include "vault/index/FolderIdentity.h"
#include "vault/metadata/FileAttributes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

class VQValueCryptor;
class VQValueReader;

namespace vault {

struct StoredItemValues
{
    store::ObjectId id;
    // The absolute origin (a stored relative path joined to the volume prefix).
    QString originPath;
    // The record still holds the absolute form an older version stored below the prefix; the item
    // stores it again relative.
    bool originNeedsRewrite = false;
    bool hidden = false;
    bool isFolder = false;
    quint64 size = 0;
    QDateTime lastUsedDate;
    QDateTime creationDate;
    QByteArray bookmark;
    std::optional<FolderIdentity> originFolder;
    store::ObjectId group;      // none for an item outside every group
    store::ObjectId rootRecord; // the record of the hidden tree's root; none for a visible item
    // From the root record (readStoredRoot).
    QString vaultResourceKey;
    std::optional<FileAttributes> attributes;
};

// The item properties the load reads (kItemEntity); never the thumbnail.
const QStringList &storedItemProperties();
// The file-record properties the load reads of a root record (kFileRecordEntity).
const QStringList &storedRootProperties();

// Decrypts an item row fetched with storedItemProperties(). Nothing (one log line, *error set) when
// its origin cannot be read: such a record is left out.
std::optional<StoredItemValues> readStoredItem(const store::ObjectId &id, const store::Row &row,
                                               const VQValueCryptor &cryptor, const QString &volumePrefix,
                                               platform::Error *error = nullptr);
// The same through a reader of many values (one set-up of the cipher for many rows).
std::optional<StoredItemValues> readStoredItem(const store::ObjectId &id, const store::Row &row,
                                               VQValueReader &reader, const QString &volumePrefix,
                                               platform::Error *error = nullptr);
// The root record an item row (fetched with storedItemProperties()) names; none for a visible item.
store::ObjectId storedItemRoot(const store::Row &row);
// Adds what the root record's row (fetched with storedRootProperties()) tells: the tree's key, and
// the attributes the tags come from. A key that would lead out of the data folder is ignored
// (logged).
void readStoredRoot(const store::Row &rootRow, const VQValueCryptor &cryptor, StoredItemValues *values);
void readStoredRoot(const store::Row &rootRow, VQValueReader &reader, StoredItemValues *values);

} // namespace vault
