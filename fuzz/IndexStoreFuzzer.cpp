// libFuzzer entry: any bytes as a vault index file ("tabula"), which may come from anyone's drive,
// through what the program does with one: a read-only look (the opening's first), then an opening for
// writing (the schema check, the migration of an older model, its thumbnails moved into records of
// their own), the items' rows read as the load reads them, their thumbnails read as a shown row reads
// them, and one item removed (its thumbnail deleted with it). Nothing may crash, leak or run away;
// the file is refused or read.

#include "platform/Log.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "vault/index/VQVaultIndexModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

QString indexPath()
{
    // A file system in memory where there is one: every commit flushes its folder.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/velmo-fuzz-index-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/velmo-fuzz-index-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    return dir.filePath(QStringLiteral("tabula"));
}

void readAndChange(const std::shared_ptr<EncryptedStore> &store, bool write)
{
    using namespace VQVaultIndexModel;
    const std::shared_ptr<store::Context> context = store::Context::makeRoot(store);
    context->performAndWait([&] {
        store::FetchRequest items(kItemEntity);
        items.propertiesToFetch = {ItemKey::kOriginPath, ItemKey::kHiddenState, ItemKey::kCategory,
                                   ItemKey::kRepresentedFileRecord};
        QList<store::ObjectId> ids;
        context->visitRows(items, [&](const store::ObjectId &id, const store::Row &) {
            if (ids.size() < 8)
                ids.append(id);
        });
        for (const store::ObjectId &id : std::as_const(ids)) {
            const std::optional<QVariant> thumbnail = context->readValue(id, ItemKey::kThumbnail);
            if (thumbnail && thumbnail->typeId() == qMetaTypeId<store::ObjectId>())
                context->readValue(thumbnail->value<store::ObjectId>(), ThumbnailKey::kImage);
        }
        context->count(store::FetchRequest(kThumbnailEntity));
        if (write && !ids.isEmpty()) {
            if (store::ManagedObject *item = context->existingObjectWithId(ids.first())) {
                context->deleteObject(item);
                context->save();
            }
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // Every refused file writes its error line: the console would take most of the time.
    platform::Log::setConsoleOutputEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = indexPath();
    QFile::remove(path + QStringLiteral("-journal"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    for (const auto access : {EncryptedStore::Access::ReadOnly, EncryptedStore::Access::ReadWrite}) {
        const std::shared_ptr<EncryptedStore> store =
            EncryptedStore::makeUnkeyedStore(path, VQVaultIndexModel::model(), nullptr, access);
        if (store)
            readAndChange(store, access == EncryptedStore::Access::ReadWrite);
    }
    return 0;
}
