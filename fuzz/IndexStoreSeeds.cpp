// Writes the seed corpus of the vault-index fuzz target into the folder given: small index files of
// the current model and of the two earlier ones (model 2 kept an item's thumbnail in its record as
// "icon", model 1 also lacked "originFolder"), each with a key record, a group, items with and
// without thumbnails (one spilling into pages of its own) and their root records. Generated rather
// than kept in the repository.
//
//   velmo_fuzz_index_store_seeds SEED_DIR

#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "vault/index/VQVaultIndexModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

using namespace VQVaultIndexModel;

// The index model of an earlier program: version 2, or 1 (without "originFolder").
std::shared_ptr<const store::Model> earlierModel(int version)
{
    // Every attribute of the earlier models is declared as bytes, except the file record's
    // "hiddenSubPath", which is a string.
    const auto bytes = QMetaType::QByteArray;
    store::Model::Builder builder(version);
    builder.entity(kItemEntity)
        .attribute(QStringLiteral("originPath"), bytes)
        .attribute(QStringLiteral("hiddenState"), bytes)
        .attribute(QStringLiteral("icon"), bytes)
        .attribute(QStringLiteral("size"), bytes)
        .attribute(QStringLiteral("lastUsedDate"), bytes)
        .attribute(QStringLiteral("creationDate"), bytes)
        .attribute(QStringLiteral("isFolder"), bytes)
        .attribute(QStringLiteral("quickHide"), bytes)
        .attribute(QStringLiteral("bookmark"), bytes);
    // Appends to the item entity still open in the builder, so version 2 gets "originFolder" and
    // version 1 goes without it.
    if (version >= 2)
        builder.attribute(QStringLiteral("originFolder"), bytes);
    // The inverses named here match the file record's "parent" and the category's "items" declared
    // below. "representedFileRecord" names no inverse, so writeIndex sets it and the root's parent
    // separately.
    builder.toOne(QStringLiteral("representedFileRecord"), kFileRecordEntity)
        .toMany(QStringLiteral("childrenRecords"), kFileRecordEntity, QStringLiteral("parent"))
        .toOne(QStringLiteral("category"), kCategoryEntity, QStringLiteral("items"));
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
    // The earlier models declare no thumbnail entity, and writeIndex tests for that entity to
    // choose where a picture goes.
    return builder.build();
}

// Returns true only when the store opens and the context saves; main stops at the first false.
bool writeIndex(const QString &path, const std::shared_ptr<const store::Model> &model)
{
    // False for both earlier models, since earlierModel declares no thumbnail entity.
    const bool thumbnailRecords = model->entity(kThumbnailEntity) != nullptr;
    const std::shared_ptr<EncryptedStore> store = EncryptedStore::makeUnkeyedStore(path, model);
    if (!store)
        return false;
    const std::shared_ptr<store::Context> context = store::Context::makeRoot(store);
    bool saved = false;
    // The block runs on the context and is waited for, so saved holds the save's outcome when this
    // returns.
    context->performAndWait([&] {
        // A file record with no parent and no item pointing at it, unlike the roots made in the
        // loop.
        store::ManagedObject *key = context->insertObject(kFileRecordEntity);
        key->setValue(QStringLiteral("hiddenSubPath"), QStringLiteral("tabula"));
        key->setValue(QStringLiteral("resourceFork"), QByteArray(96, 'k'));
        store::ManagedObject *group = context->insertObject(kCategoryEntity);
        group->setValue(QStringLiteral("title"), QByteArray(48, 't'));
        // Makes four items: item 0 gets a 6000-byte picture, items 1 and 2 get 200 bytes and item
        // 3 gets none. hiddenState alternates "0" and "1", and items 0 and 2 join the group.
        for (int i = 0; i < 4; ++i) {
            store::ManagedObject *item = context->insertObject(kItemEntity);
            item->setValue(ItemKey::kOriginPath, QByteArray(64, char('a' + i)));
            item->setValue(ItemKey::kHiddenState, QByteArray(48, char('0' + i % 2)));
            const QByteArray picture(i == 0 ? 6000 : 200, char('p' + i));
            // With a thumbnail entity the picture goes into its own record; otherwise it goes into
            // the item's "icon". Item 3 takes neither path.
            if (i < 3 && thumbnailRecords) {
                store::ManagedObject *thumbnail = context->insertObject(kThumbnailEntity);
                thumbnail->setValue(ThumbnailKey::kImage, picture);
                item->setObject(ItemKey::kThumbnail, thumbnail);
            } else if (i < 3) {
                item->setValue(QStringLiteral("icon"), picture);
            }
            if (i % 2 == 0)
                item->setObject(ItemKey::kCategory, group);
            store::ManagedObject *root = context->insertObject(kFileRecordEntity);
            // Gives each root its own path, "T0/mtei" through "T3/mtei".
            root->setValue(QStringLiteral("hiddenSubPath"), QStringLiteral("T%1/mtei").arg(i));
            // Both directions are set, since in the earlier models the item's link to its root
            // declares no inverse.
            root->setObject(FileRecordKey::kParent, item);
            item->setObject(ItemKey::kRepresentedFileRecord, root);
        }
        saved = context->save();
    });
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder and any missing parents; a folder that cannot be made ends the run with
    // 1.
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    const std::pair<const char *, std::shared_ptr<const store::Model>> seeds[] = {
        {"index-model-now", VQVaultIndexModel::model()},
        {"index-model-2", earlierModel(2)},
        {"index-model-1", earlierModel(1)}};
    for (const auto &[name, model] : seeds) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        // Makes each run write the index anew rather than onto a file left by an earlier run.
        QFile::remove(path);
        // A model that could not be built counts as a write failure; seeds written before it stay
        // on disk.
        if (!model || !writeIndex(path, model)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], name);
            return 1;
        }
    }
    return 0;
}
