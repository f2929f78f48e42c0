#pragma once

// The model of the secure-notes database ("litera"): notes, each optionally filed in one note group,
// and the groups, whose notes are the other side of that link. Deleting a group leaves its notes in
// place without a group. Built once per process: object ids are tied to the model object.

#include "store/Model.h"

#include <memory>

namespace VQNotesModel {

inline const QString kModelName = QStringLiteral("NotesVault");
inline const QString kNoteEntity = QStringLiteral("VQNoteManagedObject");
inline const QString kCategoryEntity = QStringLiteral("VQNoteCategoryManagedObject");

// The properties of a stored note (kNoteEntity).
namespace NoteKey {
inline const QString kTitle = QStringLiteral("title");
inline const QString kContent = QStringLiteral("content");
inline const QString kLastUsedDate = QStringLiteral("lastUsedDate");
inline const QString kCreationDate = QStringLiteral("creationDate");
inline const QString kCategory = QStringLiteral("category");
} // namespace NoteKey

// The properties of a stored group (kCategoryEntity).
namespace CategoryKey {
inline const QString kTitle = QStringLiteral("title");
inline const QString kItems = QStringLiteral("items");
} // namespace CategoryKey

// The model, or null (logged) when it cannot be built.
std::shared_ptr<const store::Model> model();

} // namespace VQNotesModel
