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

std::shared_ptr<const store::Model> model();

} // namespace VQVaultIndexModel
