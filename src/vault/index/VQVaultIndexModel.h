#pragma once

// The model of a vault index ("tabula"): items, the file records of their hidden trees (and the key
// record), and groups. Every value but a record's hidden sub-path is stored encrypted. Built once
// per process: object ids are tied to the model object.

#include "store/Model.h"

#include <memory>

namespace VQVaultIndexModel {

inline const QString kItemEntity = QStringLiteral("VQItemManagedObject");
inline const QString kFileRecordEntity = QStringLiteral("VQFileRecord");
inline const QString kCategoryEntity = QStringLiteral("VQCategoryManagedObject");
// An item's stored thumbnail, one per item that has one, apart from the item's own record: reading
// a record never walks past a picture.
inline const QString kThumbnailEntity = QStringLiteral("VQItemThumbnail");

// The properties of an item record (kItemEntity) that the item reads and writes.
namespace ItemKey {
inline const QString kOriginPath = QStringLiteral("originPath");
inline const QString kHiddenState = QStringLiteral("hiddenState");
inline const QString kSize = QStringLiteral("size");
inline const QString kLastUsedDate = QStringLiteral("lastUsedDate");
inline const QString kCreationDate = QStringLiteral("creationDate");
inline const QString kIsFolder = QStringLiteral("isFolder");
inline const QString kBookmark = QStringLiteral("bookmark");
inline const QString kOriginFolder = QStringLiteral("originFolder");
// The item's thumbnail record (kThumbnailEntity), deleted with the item.
inline const QString kThumbnail = QStringLiteral("thumbnail");
inline const QString kCategory = QStringLiteral("category");
inline const QString kRepresentedFileRecord = QStringLiteral("representedFileRecord");
inline const QString kChildrenRecords = QStringLiteral("childrenRecords");
} // namespace ItemKey

// The properties of a file record (kFileRecordEntity) that the item sets itself.
namespace FileRecordKey {
inline const QString kParent = QStringLiteral("parent");
inline const QString kBinaryAttributes = QStringLiteral("binaryAttributes");
} // namespace FileRecordKey

// The properties of a thumbnail record (kThumbnailEntity).
namespace ThumbnailKey {
// The encrypted picture (PNG data).
inline const QString kImage = QStringLiteral("image");
} // namespace ThumbnailKey

std::shared_ptr<const store::Model> model();

} // namespace VQVaultIndexModel
