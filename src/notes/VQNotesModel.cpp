/*
 * Builds the notes store model once per process in a function-local static, so every call returns
 * the same model object, or the same null if building failed.
 */
#include "notes/VQNotesModel.h"

#include "platform/Log.h"

namespace VQNotesModel {

std::shared_ptr<const store::Model> model()
{
    // The lambda runs once, even under concurrent first calls; a failed build is not retried.
    static const std::shared_ptr<const store::Model> sModel = [] {
        store::Model::Builder builder(1);
        builder.entity(kNoteEntity)
            .attribute(NoteKey::kTitle, QMetaType::QString)
            .attribute(NoteKey::kContent, QMetaType::QByteArray)
            .attribute(NoteKey::kLastUsedDate, QMetaType::QDateTime)
            .attribute(NoteKey::kCreationDate, QMetaType::QDateTime)
            .toOne(NoteKey::kCategory, kCategoryEntity, CategoryKey::kItems);
        // The group's side nullifies: its notes stay, without a group.
        builder.entity(kCategoryEntity)
            .attribute(CategoryKey::kTitle, QMetaType::QString)
            .toMany(CategoryKey::kItems, kNoteEntity, NoteKey::kCategory);
        platform::Error error;
        auto built = builder.build(&error);
        if (!built)
            VLOG_ERROR(
                QStringLiteral("Notes model %1 cannot be built: %2").arg(kModelName, error.toString()));
        return built;
    }();
    return sModel;
}

} // namespace VQNotesModel
