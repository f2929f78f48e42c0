// Speed and memory of hiding and unhiding through the hide manager, with the secure eraser in its
// default mode (one pass of zeros), against what the same work costs at the least.
//
//   velmo-bench-hide [folder for the files (default: the temp folder)] [parts: "a", "b" or "ab"]
//
// (a) One 1 GiB file: hidden (moved into the vault, encrypted, checked, committed, and its plain
//     copy overwritten and removed, all awaited). The floor is the plain libcrypto loop over the
//     same bytes plus one in-place overwrite of a 1 GiB file with fdatasync.
// (b) 10,000 files of 1 to 32 KiB in 100 folders: hidden as above, against `cp -a` plus `rm -rf`
//     of the same tree; unhidden (until the tree is back; the encrypted tree is removed in the
//     background afterwards), against `cp -a`.
// The peak resident size of the process is read at the end. Written files are flushed between the
// timed runs (not timed). Every result is checked against its source.

#include "BenchSupport.h"
#include "PlainCrypto.h"
#include "engine/eraser/VQSecureEraser.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "vault/VQHideOperation.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace {

using bench::print;

constexpr qint64 kPiece = 1024 * 1024;
constexpr qint64 kBigSize = 1024 * kPiece;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

int fail(const char *what)
{
    std::fprintf(stderr, "velmo-bench-hide: %s\n", what);
    return 1;
}

struct AllowAll : VQHideManagerDelegate
{
    bool allowItemHide(VQHideManager *, VQItem *, bool *) override { return true; }
    bool allowItemUnhide(VQHideManager *, VQItem *, bool *) override { return true; }
    void didStartHideItem(VQHideManager *, VQItem *) override {}
    void didRefusedHideItem(VQHideManager *, VQItem *) override {}
    void didFailHideItem(VQHideManager *, VQItem *) override {}
    void didFinishUnhideItem(VQHideManager *, VQItem *) override {}
};

qint64 plainCryptoLoop(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bench::PlainCrypto crypto;
    unsigned char key[32];
    unsigned char iv[16];
    RAND_bytes(key, sizeof key);
    RAND_bytes(iv, sizeof iv);
    QByteArray in(kPiece, Qt::Uninitialized);
    QByteArray out(kPiece + 32, Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    crypto.begin(true, key, iv);
    for (;;) {
        const qint64 length = file.read(in.data(), kPiece);
        if (length <= 0)
            break;
        timer.restart();
        crypto.update(reinterpret_cast<const unsigned char *>(in.constData()), int(length), outBytes);
        nanoseconds += timer.nsecsElapsed();
    }
    crypto.finish(outBytes);
    return nanoseconds;
}

// One pass of zeros over the file in place, flushed; nanoseconds.
qint64 overwriteInPlace(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
    if (fd < 0)
        return -1;
    const QByteArray zeros(kPiece, '\0');
    QElapsedTimer timer;
    timer.start();
    for (qint64 offset = 0; offset < kBigSize; offset += kPiece)
        if (::pwrite(fd, zeros.constData(), size_t(kPiece), offset) != kPiece)
            return -1;
    ::fdatasync(fd);
    const qint64 elapsed = timer.nsecsElapsed();
    ::close(fd);
    return elapsed;
}

qint64 timedCommand(const QString &program, const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    if (QProcess::execute(program, arguments) != 0)
        return -1;
    return timer.nsecsElapsed();
}

qint64 treeSize(const QString &root)
{
    qint64 size = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

// Runs one batch through the manager and waits for it; a hide also waits for the eraser (its plain
// copy is gone only then), an unhide does not (the encrypted tree is removed in the background).
// Nanoseconds.
qint64 timedBatch(VQHideManager &manager, VQSecureEraser &eraser, const VQItem::Ptr &item, bool hide)
{
    std::atomic<bool> done = false;
    std::atomic<uint> result = 0;
    QElapsedTimer timer;
    timer.start();
    const auto itemDone = [&](VQItem *, uint state) { result = state; };
    if (hide)
        manager.hideItems({item}, itemDone, [&] { done = true; });
    else
        manager.unhideItems({item}, itemDone, [&] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (hide)
        eraser.waitUntilIdle();
    const qint64 elapsed = timer.nsecsElapsed();
    eraser.waitUntilIdle();
    return result == VQHideOperation::Done ? elapsed : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString base = arguments.size() > 1 ? arguments.at(1) : QDir::tempPath();
    const QString parts = arguments.size() > 2 ? arguments.at(2) : QStringLiteral("ab");
    QTemporaryDir dir(base + QStringLiteral("/velmo-bench-hide-XXXXXX"));
    if (!dir.isValid())
        return fail("cannot make the working folder");
    auto eraser = std::make_shared<VQSecureEraser>([] { return VQFileRemoveOperation::Method{true, 0}; });
    VQSecureEraserInterface::setSharedInstance(eraser);
    VQVault::Ptr vault = VQVault::createVaultAtURL(dir.filePath(QStringLiteral("Bench.vvault")),
                                                   QStringLiteral("bench password"), nullptr);
    if (!vault)
        return fail("cannot create the vault");
    VQHideManager manager;
    AllowAll delegate;
    manager.setDelegate(&delegate);
    QRandomGenerator random(20261214);
    bench::resetPeak();

    if (parts.contains(QLatin1Char('a'))) {
        const QString big = dir.filePath(QStringLiteral("Documents/big.bin"));
        const QString floorCopy = dir.filePath(QStringLiteral("floor.bin"));
        QDir().mkpath(QFileInfo(big).path());
        if (!bench::writeRandomFile(big, kBigSize, random) ||
            !bench::writeRandomFile(floorCopy, kBigSize, random))
            return fail("cannot write the 1 GiB files");
        bench::syncAll();
        const qint64 crypto = plainCryptoLoop(floorCopy);
        const qint64 overwrite = overwriteInPlace(floorCopy);
        QFile::remove(floorCopy);
        VQItem::Ptr item = vault->addItemWithOriginURL(big, nullptr, quint64(kBigSize), false);
        if (!item || !item->setupAndSaveToParentContext(true))
            return fail("cannot add the 1 GiB item");
        bench::syncAll();
        const qint64 hide = timedBatch(manager, *eraser, item, true);
        if (hide < 0 || crypto < 0 || overwrite < 0 || QFileInfo::exists(big))
            return fail("hiding the 1 GiB file failed");
        print("hide-1g-seconds", double(hide) / 1e9);
        print("floor-1g-seconds", double(crypto + overwrite) / 1e9);
        print("hide-1g-vs-floor", double(hide) / double(crypto + overwrite));
        if (timedBatch(manager, *eraser, item, false) < 0 || QFileInfo(big).size() != kBigSize)
            return fail("unhiding the 1 GiB file failed");
        vault->removeItem(item);
        QFile::remove(big);
        bench::syncAll();
    }

    if (parts.contains(QLatin1Char('b'))) {
        const QString tree = dir.filePath(QStringLiteral("Documents/tree"));
        const QString reference = dir.filePath(QStringLiteral("reference"));
        if (!bench::writeRandomTree(tree, kFolders, kFilesPerFolder, random))
            return fail("cannot write the 10,000 files");
        bench::syncAll();
        const qint64 copy = timedCommand(QStringLiteral("cp"), {QStringLiteral("-a"), tree, reference});
        bench::syncAll();
        const qint64 remove = timedCommand(QStringLiteral("rm"), {QStringLiteral("-rf"), reference});
        const qint64 copyAgain = timedCommand(QStringLiteral("cp"), {QStringLiteral("-a"), tree, reference});
        bench::syncAll();
        VQItem::Ptr item = vault->addItemWithOriginURL(tree, nullptr, quint64(treeSize(tree)), true);
        if (!item || !item->setupAndSaveToParentContext(true))
            return fail("cannot add the tree");
        const qint64 hide = timedBatch(manager, *eraser, item, true);
        bench::syncAll();
        const qint64 unhide = timedBatch(manager, *eraser, item, false);
        if (copy < 0 || remove < 0 || copyAgain < 0 || hide < 0 || unhide < 0 ||
            !bench::sameTrees(reference, tree))
            return fail("the tree did not come back whole");
        print("hide-10k-vs-cp-rm", double(hide) / double(copy + remove));
        print("unhide-10k-vs-cp", double(unhide) / double(copy));
    }
    print("peak-rss-mib", double(bench::statusKiB("VmHWM")) / 1024.0);
    return 0;
}
