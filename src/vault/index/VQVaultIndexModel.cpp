#include "vault/index/VQVaultIndexModel.h"

#include "platform/Log.h"

namespace VQVaultIndexModel {

std::shared_ptr<const store::Model> model()
{
    static const std::shared_ptr<const store::Model> sModel = [] {
        const auto bytes = QMetaType::QByteArray;
        // Version 2 adds the identity of the folder a hidden item came from ("originFolder"); a
        // version 1 index is migrated when it opens, its items without one. Version 3 keeps an
        // item's thumbnail in a record of its own (it was the item's attribute "icon", whose pages
        // every read of a later value of the item walked through); an older index is migrated when
        // it opens, in its opening transaction, each thumbnail moved as it is.
        store::Model::Builder builder(3);
        builder.entity(kItemEntity)
            .attribute(QStringLiteral("originPath"), bytes)
            .attribute(QStringLiteral("hiddenState"), bytes)
            .attribute(QStringLiteral("size"), bytes)
            .attribute(QStringLiteral("lastUsedDate"), bytes)
            .attribute(QStringLiteral("creationDate"), bytes)
            .attribute(QStringLiteral("isFolder"), bytes)
            .attribute(QStringLiteral("quickHide"), bytes)
            .attribute(QStringLiteral("bookmark"), bytes)
            .attribute(QStringLiteral("originFolder"), bytes)
            .toOne(QStringLiteral("representedFileRecord"), kFileRecordEntity)
            .toMany(QStringLiteral("childrenRecords"), kFileRecordEntity, QStringLiteral("parent"))
            .toOne(QStringLiteral("category"), kCategoryEntity, QStringLiteral("items"))
            .toOne(ItemKey::kThumbnail, kThumbnailEntity, {}, store::DeleteRule::Cascade)
            .carry(QStringLiteral("icon"), ItemKey::kThumbnail, ThumbnailKey::kImage);
        builder.entity(kFileRecordEntity)
            .attribute(QStringLiteral("hiddenSubPath"), QMetaType::QString, true)
            .attribute(QStringLiteral("binaryAttributes"), bytes)
            .attribute(QStringLiteral("finderInfo"), bytes)
            .attribute(QStringLiteral("resourceFork"), bytes)
            .attribute(QStringLiteral("extendedSecurityOptions"), bytes)
            .toOne(QStringLiteral("parent"), kItemEntity, QStringLiteral("childrenRecords"));
        builder.entity(kCategoryEntity)
            .attribute(QStringLiteral("title"), bytes)
            .toMany(QStringLiteral("items"), kItemEntity, QStringLiteral("category"));
        builder.entity(kThumbnailEntity).attribute(ThumbnailKey::kImage, bytes);
        platform::Error error;
        auto built = builder.build(&error);
        if (!built)
            VLOG_ERROR(QStringLiteral("Vault index model cannot be built: %1").arg(error.toString()));
        return built;
    }();
    return sModel;
}

} // namespace VQVaultIndexModel
