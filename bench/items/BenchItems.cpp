// Memory and time of loading a vault whose items all have stored thumbnails, and what showing a
// screenful of rows adds.
//
//   velmo-bench-items [items (default 3000)] [folder for the files (default: the temp folder)]
//
// Makes a vault of N items, each a 250 x 250 picture of noise (a photo's worth of detail, stored as
// its thumbnail at the item's first save), then opens and loads it again in a new vault object and
// prints the resident size the load added ("load-rss-kib-per-item", against the size before the
// opening), the load's time ("load-seconds"), and the thumbnails of 20 rows read and decoded at
// 32 px through the thumbnails service ("rows-seconds", "cache-kib").

#include "BenchSupport.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"
#include "vault/VQVaultDelegate.h"
#include "vault/thumbnails/ItemThumbnails.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>

namespace {

struct NoDelegate : VQVaultDelegate
{
    void didAddItem(VQVault *, VQItem *) override {}
    void didAddItemsArray(VQVault *, const QList<std::shared_ptr<VQItem>> &) override {}
    void didRemovedItem(VQVault *, VQItem *) override {}
    void didRemovedItemsInArray(VQVault *, const QList<std::shared_ptr<VQItem>> &) override {}
};

constexpr const char *kPassword = "bench password";

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args.at(1).toInt() : 3000;
    QTemporaryDir temp(args.size() > 2 ? args.at(2) + QStringLiteral("/velmo-bench-items-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/velmo-bench-items-XXXXXX"));
    if (count <= 0 || !temp.isValid()) {
        std::fprintf(stderr, "usage: velmo-bench-items [items] [folder]\n");
        return 2;
    }
    NoDelegate delegate;
    const QString vaultPath = temp.filePath(QStringLiteral("Bench.vvault"));
    {
        VQVault::Ptr vault = VQVault::createVaultAtURL(vaultPath, QString::fromLatin1(kPassword), &delegate);
        if (!vault) {
            std::fprintf(stderr, "cannot create the vault\n");
            return 1;
        }
        QRandomGenerator random(7);
        QImage noise(250, 250, QImage::Format_RGB32);
        for (int i = 0; i < count; ++i) {
            for (int y = 0; y < noise.height(); ++y) {
                auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
                for (int x = 0; x < noise.width(); ++x)
                    line[x] = random.generate() | 0xff000000u;
            }
            const QString file = temp.filePath(QStringLiteral("p%1.png").arg(i));
            noise.save(file);
            VQItem::Ptr item = vault->addItemWithOriginURL(file, nullptr, 1, false);
            if (!item || !item->setupAndSaveToParentContext(false)) {
                std::fprintf(stderr, "cannot add item %d\n", i);
                return 1;
            }
            QFile::remove(file);
        }
        if (!vault->save() || !vault->unload()) {
            std::fprintf(stderr, "cannot save the vault\n");
            return 1;
        }
    }
    malloc_trim(0);

    const qint64 before = bench::statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    VQVault::Ptr vault = VQVault::vaultAtURL(vaultPath);
    if (!vault || !vault->openWithPassword(QString::fromLatin1(kPassword), &delegate)) {
        std::fprintf(stderr, "cannot open the vault again\n");
        return 1;
    }
    const double loadSeconds = double(timer.nsecsElapsed()) / 1e9;
    const QList<VQItem::Ptr> items = vault->items();
    malloc_trim(0);
    const qint64 after = bench::statusKiB("VmRSS");
    if (items.size() != count) {
        std::fprintf(stderr, "loaded %lld items of %d\n", qlonglong(items.size()), count);
        return 1;
    }
    bench::print("items", count);
    bench::print("load-seconds", loadSeconds);
    bench::print("load-rss-kib-per-item", double(after - before) / count);

    vault::ItemThumbnails thumbnails;
    int ready = 0;
    QObject::connect(&thumbnails, &vault::ItemThumbnails::thumbnailReady, [&ready] { ++ready; });
    const int rows = std::min(20, int(items.size()));
    timer.restart();
    for (int i = 0; i < rows; ++i)
        thumbnails.thumbnail(*items.at(i), QSize(32, 32));
    while (ready < rows)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    bench::print("rows-seconds", double(timer.nsecsElapsed()) / 1e9);
    bench::print("cache-kib", double(thumbnails.cachedBytes()) / 1024);
    return 0;
}
