/*
 * Turns one fetched item row, and then its root file record's row, into StoredItemValues without
 * any object context. Column positions are looked up once from the index model and reused for
 * every row. The item's byte columns are decrypted one by one through a VQValueReader; each
 * overload that takes a VQValueCryptor only wraps a reader around a single row. readStoredItem
 * fills the struct and readStoredRoot adds to it, naming the id the first one set in its log line.
 * storedItemRoot lets a caller find the root record to fetch without decrypting anything.
 */
#include "vault/index/StoredItemValues.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQFileRecord.h"
#include "vault/index/VQVaultIndexModel.h"

#include <type_traits>

namespace vault {

namespace {

using namespace VQVaultIndexModel::ItemKey;

// Positions of the item record's properties in a row, looked up once.
struct ItemPositions
{
    // Column indices in the row, one per property of storedItemProperties() in the same order;
    // root is the represented file record's column.
    int originPath, hiddenState, size, lastUsedDate, creationDate, isFolder, bookmark, originFolder, category,
        root;
};

const ItemPositions &itemPositions()
{
    // A function-local static: built once on the first call, with initialisation made thread-safe
    // by the language, then shared by every read.
    static const ItemPositions positions = [] {
        const store::Entity *e = VQVaultIndexModel::model()->entity(VQVaultIndexModel::kItemEntity);
        return ItemPositions{e->propertyIndex(kOriginPath),   e->propertyIndex(kHiddenState),
                             e->propertyIndex(kSize),         e->propertyIndex(kLastUsedDate),
                             e->propertyIndex(kCreationDate), e->propertyIndex(kIsFolder),
                             e->propertyIndex(kBookmark),     e->propertyIndex(kOriginFolder),
                             e->propertyIndex(kCategory),     e->propertyIndex(kRepresentedFileRecord)};
    }();
    return positions;
}

} // namespace

const QStringList &storedItemProperties()
{
    static const QStringList properties{
        kOriginPath, kHiddenState, kSize,         kLastUsedDate, kCreationDate,
        kIsFolder,   kBookmark,    kOriginFolder, kCategory,     kRepresentedFileRecord};
    return properties;
}

const QStringList &storedRootProperties()
{
    static const QStringList properties{QStringLiteral("hiddenSubPath"),
                                        VQVaultIndexModel::FileRecordKey::kBinaryAttributes};
    return properties;
}

std::optional<StoredItemValues> readStoredItem(const store::ObjectId &id, const store::Row &row,
                                               const VQValueCryptor &cryptor, const QString &volumePrefix,
                                               platform::Error *error)
{
    VQValueReader reader(cryptor);
    return readStoredItem(id, row, reader, volumePrefix, error);
}

std::optional<StoredItemValues> readStoredItem(const store::ObjectId &id, const store::Row &row,
                                               VQValueReader &cryptor, const QString &volumePrefix,
                                               platform::Error *error)
{
    const ItemPositions &p = itemPositions();
    // A column the row lacks reads as an empty byte array, since QList::value answers a default
    // value out of range.
    const auto bytes = [&](int position) { return row.values.value(position).toByteArray(); };
    platform::Error decryptError;
    // The origin path is the only value whose failure drops the whole item; every later value
    // falls back to its default instead.
    const auto path = cryptor.decryptStringFromData(bytes(p.originPath), &decryptError);
    if (!path) {
        VLOG_ERROR(QStringLiteral("Cant decrypt item origin path. Loading item failed. %1")
                       .arg(decryptError.toString()));
        platform::setError(error, decryptError);
        return std::nullopt;
    }
    StoredItemValues values;
    values.id = id;
    // Example with prefix "/Volumes/X": stored "/Volumes/X/Docs/a" is kept and flagged for
    // rewrite, stored "/Other/b" is kept as is, stored "Docs/a" becomes the prefix joined with
    // "Docs/a". An empty prefix keeps every stored form.
    if (volumePrefix.isEmpty()) {
        values.originPath = *path;
    } else if (platform::paths::isSubpath(*path, volumePrefix) && *path != volumePrefix) {
        // An absolute path stored by an older version: kept, and stored again relative.
        values.originPath = *path;
        values.originNeedsRewrite = true;
    } else if (path->startsWith(QLatin1Char('/'))) {
        // Stored whole because it lay off the drive when it was set: the relative form never
        // begins with a separator.
        values.originPath = *path;
    } else {
        values.originPath = platform::paths::join(volumePrefix, *path);
    }
    // A missing or undecryptable flag reads as false.
    const auto readBool = [&](int position) {
        const auto number = cryptor.decryptNumberFromData(bytes(position));
        return number && number->toBool();
    };
    values.hidden = readBool(p.hiddenState);
    values.isFolder = readBool(p.isFolder);
    // An undecryptable size leaves 0, and an undecryptable date leaves a null QDateTime.
    if (const auto size = cryptor.decryptNumberFromData(bytes(p.size)))
        values.size = size->toULongLong();
    if (const auto date = cryptor.decryptDateFromData(bytes(p.lastUsedDate)))
        values.lastUsedDate = *date;
    if (const auto date = cryptor.decryptDateFromData(bytes(p.creationDate)))
        values.creationDate = *date;
    // An empty column means nothing was stored, so no decryption is tried; a failed one leaves the
    // bookmark empty.
    if (const QByteArray bookmark = bytes(p.bookmark); !bookmark.isEmpty()) {
        if (const auto data = cryptor.decryptData(bookmark))
            values.bookmark = *data;
    }
    if (const QByteArray folder = bytes(p.originFolder); !folder.isEmpty()) {
        if (const auto data = cryptor.decryptData(folder))
            values.originFolder = FolderIdentity::fromData(*data);
    }
    // Relations are stored as plain object ids: a missing one reads as a default ObjectId.
    values.group = row.values.value(p.category).value<store::ObjectId>();
    values.rootRecord = row.values.value(p.root).value<store::ObjectId>();
    return values;
}

store::ObjectId storedItemRoot(const store::Row &row)
{
    // Reads only the relation column, so the root record can be fetched before any value is
    // decrypted.
    return row.values.value(itemPositions().root).value<store::ObjectId>();
}

void readStoredRoot(const store::Row &rootRow, const VQValueCryptor &cryptor, StoredItemValues *values)
{
    VQValueReader reader(cryptor);
    readStoredRoot(rootRow, reader, values);
}

void readStoredRoot(const store::Row &rootRow, VQValueReader &cryptor, StoredItemValues *values)
{
    // An empty key (no sub-path stored) is neither kept nor logged, and vaultResourceKey stays
    // empty.
    const QString key = VQFileRecord::hiddenSubPathOfRow(rootRow);
    // Sub-paths are stored in plain: one that could lead out of the data folder is refused, so that
    // no restore or removal of the tree ever works outside it.
    if (platform::paths::isContainedRelativePath(key))
        values->vaultResourceKey = key;
    else if (!key.isEmpty())
        VLOG_ERROR(QStringLiteral("Item Error: the hidden tree %1 of item %2 lies outside the data "
                                  "folder; ignored")
                       .arg(key, values->id.toString()));
    const QByteArray attributes = VQFileRecord::valuesOfRow(rootRow).binaryAttributes;
    if (!attributes.isEmpty()) {
        // A failed decryption leaves attributes unset.
        if (const auto data = cryptor.decryptData(attributes))
            values->attributes = FileAttributes::fromData(*data);
    }
}

} // namespace vault
// The build stops if a change to the struct lets its move constructor throw.
static_assert(std::is_nothrow_move_constructible_v<vault::StoredItemValues>, "a load moves many values");
