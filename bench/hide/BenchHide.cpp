// Speed and memory of hiding and unhiding through the hide manager, with the secure eraser in its
// default mode (one pass of zeros), against what the same work costs at the least.
//
//   velmo-bench-hide [--rounds N (default 3)] [folder for the files (default: the temp folder)]
//                    [parts: any of "a" to "e" (default "abc")]
//
// (a) One 1 GiB file: hidden (moved into the vault, encrypted, checked, committed, and its plain
//     copy overwritten and removed, all awaited). The floor is the plain libcrypto loop over the
//     same bytes plus one in-place overwrite of a 1 GiB file with fdatasync.
// (b) 10,000 files of 1 to 32 KiB in 100 folders: hidden as above, against `cp -a` plus `rm -rf`
//     of the same tree; unhidden (until the tree is back; the encrypted tree is removed in the
//     background afterwards), against `cp -a`.
// (c) 100,000 files of 0 to 4 KiB in 1,000 folders, as (b).
// (d) 1,000 files of 1 to 8 KiB handed over as 1,000 items (saved as item intake saves them and
//     pushed to the hide manager group by group as intake pushes them, with no pause), against the same files
//     in one folder as one item; both until every plain copy is erased.
// (e) 200 photos (JPEG, 1 to 3 MB each) handed over as 200 items, as (d); photos a second.
// Each part runs its operations and what they are held against in turns, round after round (each
// going first in every other round; the 1 GiB file is unhidden between its rounds, not timed). Each
// figure ("-seconds" and the ratios, each ratio taken within its round) is the median of the rounds
// with its least ("-min") and most ("-max").
// Each part runs in a process of its own, so that each peak resident size ("peak-rss-<part>-mib")
// is that part's alone; "peak-rss-mib" is the largest of them. Written files are flushed between the
// timed runs (not timed). Every result is checked against its source. Where the time of each run
// went (the operation's steps, and the processor time of the run and of the commands it is held
// against) goes to standard error.

#include "AllowingHideDelegate.h"
#include "BenchRounds.h"
#include "BenchSupport.h"
#include "PlainCrypto.h"
#include "engine/eraser/VQSecureEraser.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "engine/intake/NewItemsSave.h"
#include "vault/VQHideOperation.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"
#include "vault/trees/TreeWorkers.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using bench::print;

constexpr qint64 kPiece = 1024 * 1024;
constexpr qint64 kBigSize = 1024 * kPiece;
constexpr int kDefaultRounds = 3;

// One tree of small files: its name in the output lines, its shape and the size of its files.
struct TreePart
{
    const char *name;
    int folders;
    int filesPerFolder;
    qint64 minimumSize;
    qint64 maximumSize;
};
constexpr TreePart kTenThousand{"10k", 100, 100, 1024, 32 * 1024};
constexpr TreePart kHundredThousand{"100k", 1000, 100, 0, 4 * 1024};

int fail(const char *what)
{
    std::fprintf(stderr, "velmo-bench-hide: %s\n", what);
    return 1;
}

using AllowAll = testsupport::AllowingHideDelegate;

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

double cpuSeconds(int who)
{
    struct rusage usage = {};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A line of standard error about where the time went.
void note(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

qint64 timedCommand(const QString &program, const QStringList &arguments)
{
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    if (QProcess::execute(program, arguments) != 0)
        return -1;
    const qint64 elapsed = timer.nsecsElapsed();
    note(QStringLiteral("  %1 %2: %3 s, processor %4 s")
             .arg(program, arguments.first())
             .arg(double(elapsed) / 1e9, 0, 'f', 3)
             .arg(cpuSeconds(RUSAGE_CHILDREN) - cpuBefore, 0, 'f', 3));
    return elapsed;
}

// The time from the start of a run to each step of its operation.
class StepClock
{
public:
    // Whether the operations' steps are recorded (not for many items at once).
    bool recordsSteps() const { return m_recordSteps.load(); }
    void setRecordsSteps(bool record) { m_recordSteps = record; }
    void start()
    {
        std::lock_guard lock(m_mutex);
        m_steps.clear();
        m_timer.start();
    }
    // A step reached again right after itself (a batch of a long run) stays one step, counted.
    void reached(const char *step)
    {
        std::lock_guard lock(m_mutex);
        const QString name = QString::fromLatin1(step);
        const qint64 at = m_timer.nsecsElapsed();
        const qint64 rss = bench::statusKiB("VmRSS") / 1024;
        if (!m_steps.empty() && m_steps.back().name == name) {
            Step &last = m_steps.back();
            last.at = at;
            last.rss = std::max(last.rss, rss);
            ++last.times;
            return;
        }
        m_steps.push_back({name, at, rss, 1});
    }
    void report(const QString &run, qint64 total, double cpu)
    {
        std::lock_guard lock(m_mutex);
        QString line = QStringLiteral("  %1: %2 s, processor %3 s;")
                           .arg(run)
                           .arg(double(total) / 1e9, 0, 'f', 3)
                           .arg(cpu, 0, 'f', 3);
        qint64 before = 0;
        for (const Step &step : m_steps) {
            const QString name =
                step.times > 1 ? QStringLiteral("%1 x%2").arg(step.name).arg(step.times) : step.name;
            line += QStringLiteral(" %1 +%2 (%3 MiB)")
                        .arg(name)
                        .arg(double(step.at - before) / 1e9, 0, 'f', 3)
                        .arg(step.rss);
            before = step.at;
        }
        line += QStringLiteral(" end +%1").arg(double(total - before) / 1e9, 0, 'f', 3);
        note(line);
    }

private:
    std::atomic<bool> m_recordSteps = true;
    std::mutex m_mutex;
    QElapsedTimer m_timer;
    struct Step
    {
        QString name;
        qint64 at;  // nanoseconds from the start, at the last time it was reached
        qint64 rss; // the largest resident size seen at it, MiB
        int times;
    };
    std::vector<Step> m_steps;
};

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
qint64 timedBatch(VQHideManager &manager, VQSecureEraser &eraser, StepClock &clock, const VQItem::Ptr &item,
                  bool hide, const QString &run)
{
    std::atomic<bool> done = false;
    std::atomic<uint> result = 0;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    clock.start();
    QElapsedTimer timer;
    timer.start();
    const auto itemDone = [&](VQItem *, uint state) { result = state; };
    if (hide)
        manager.hideItems({item}, itemDone, [&] { done = true; });
    else
        manager.unhideItems({item}, itemDone, [&] { done = true; });
    // The main thread sleeps between its events (a timer wakes it now and then to look at `done`),
    // rather than spinning a core away from the run.
    QTimer wake;
    wake.start(5);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (hide) {
        clock.reached("batchDone");
        eraser.waitUntilIdle();
    }
    const qint64 elapsed = timer.nsecsElapsed();
    clock.report(run, elapsed, cpuSeconds(RUSAGE_SELF) - cpuBefore);
    eraser.waitUntilIdle();
    return result == VQHideOperation::Done ? elapsed : -1;
}

struct Bench
{
    QTemporaryDir &dir;
    VQVault::Ptr vault;
    VQHideManager &manager;
    VQSecureEraser &eraser;
    StepClock &clock;
    QRandomGenerator &random;
    int rounds;
};

// "<what> (round n)", n counting from 1, for the lines of standard error.
QString inRound(const QString &what, int round)
{
    return QStringLiteral("%1 (round %2)").arg(what).arg(round + 1);
}

int runBigFile(Bench &bench)
{
    const QString big = bench.dir.filePath(QStringLiteral("Documents/big.bin"));
    const QString floorCopy = bench.dir.filePath(QStringLiteral("floor.bin"));
    QDir().mkpath(QFileInfo(big).path());
    if (!bench::writeRandomFile(big, kBigSize, bench.random) ||
        !bench::writeRandomFile(floorCopy, kBigSize, bench.random))
        return fail("cannot write the 1 GiB files");
    VQItem::Ptr item = bench.vault->addItemWithOriginURL(big, nullptr, quint64(kBigSize), false);
    if (!item || !item->setupAndSaveToParentContext(true))
        return fail("cannot add the 1 GiB item");
    bench::syncAll();
    bench::RoundFigures figures;
    int round = 0;
    // The hide, timed, and the unhide that brings the file back for the next round, not timed.
    const auto hide = [&] {
        const qint64 hidden = timedBatch(bench.manager, bench.eraser, bench.clock, item, true,
                                         inRound(QStringLiteral("hide 1g"), round));
        if (hidden < 0 || QFileInfo::exists(big))
            return false;
        figures.add("hide-1g-seconds", double(hidden) / 1e9);
        if (timedBatch(bench.manager, bench.eraser, bench.clock, item, false,
                       inRound(QStringLiteral("unhide 1g"), round)) < 0 ||
            QFileInfo(big).size() != kBigSize)
            return false;
        bench::syncAll();
        return true;
    };
    // The floor: the plain libcrypto loop over the bytes of a file as big, then one pass of zeros over it.
    const auto floor = [&] {
        const qint64 crypto = plainCryptoLoop(floorCopy);
        const qint64 overwrite = overwriteInPlace(floorCopy);
        if (crypto < 0 || overwrite < 0)
            return false;
        note(QStringLiteral("  floor (round %1): libcrypto %2 s, overwrite %3 s")
                 .arg(round + 1)
                 .arg(double(crypto) / 1e9, 0, 'f', 3)
                 .arg(double(overwrite) / 1e9, 0, 'f', 3));
        figures.add("floor-1g-seconds", double(crypto + overwrite) / 1e9);
        return true;
    };
    const bool ran = bench::interleave(bench.rounds, {hide, floor}, [&] {
        figures.addRatio("hide-1g-vs-floor", "hide-1g-seconds", "floor-1g-seconds");
        ++round;
        return true;
    });
    QFile::remove(floorCopy);
    if (!ran)
        return fail("hiding or unhiding the 1 GiB file failed");
    figures.print();
    bench.vault->removeItem(item);
    QFile::remove(big);
    bench::syncAll();
    return 0;
}

int runTree(Bench &bench, const TreePart &part)
{
    const QString name = QString::fromLatin1(part.name);
    const QString tree = bench.dir.filePath(QStringLiteral("Documents/tree-") + name);
    const QString original = bench.dir.filePath(QStringLiteral("original-") + name);
    const QString reference = bench.dir.filePath(QStringLiteral("reference-") + name);
    if (!bench::writeRandomTree(tree, part.folders, part.filesPerFolder, bench.random, part.minimumSize,
                                part.maximumSize))
        return fail("cannot write the tree");
    // A copy of the tree, not timed, that what comes back is checked against.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), tree, original}) != 0)
        return fail("cannot copy the tree");
    VQItem::Ptr item = bench.vault->addItemWithOriginURL(tree, nullptr, quint64(treeSize(tree)), true);
    if (!item || !item->setupAndSaveToParentContext(true))
        return fail("cannot add the tree");
    bench::syncAll();
    const QByteArray prefix = part.name;
    bench::RoundFigures figures;
    int round = 0;
    const auto hideAndUnhide = [&] {
        const qint64 hide = timedBatch(bench.manager, bench.eraser, bench.clock, item, true,
                                       inRound(QStringLiteral("hide ") + name, round));
        bench::syncAll();
        const qint64 unhide = timedBatch(bench.manager, bench.eraser, bench.clock, item, false,
                                         inRound(QStringLiteral("unhide ") + name, round));
        bench::syncAll();
        if (hide < 0 || unhide < 0)
            return false;
        figures.add("hide-" + prefix + "-seconds", double(hide) / 1e9);
        figures.add("unhide-" + prefix + "-seconds", double(unhide) / 1e9);
        return true;
    };
    const auto copyAndRemove = [&] {
        const qint64 copy = timedCommand(QStringLiteral("cp"), {QStringLiteral("-a"), tree, reference});
        bench::syncAll();
        const qint64 remove = timedCommand(QStringLiteral("rm"), {QStringLiteral("-rf"), reference});
        bench::syncAll();
        if (copy < 0 || remove < 0)
            return false;
        figures.add("cp-" + prefix + "-seconds", double(copy) / 1e9);
        figures.add("cp-rm-" + prefix + "-seconds", double(copy + remove) / 1e9);
        return true;
    };
    const bool ran = bench::interleave(bench.rounds, {hideAndUnhide, copyAndRemove}, [&] {
        figures.addRatio("hide-" + prefix + "-vs-cp-rm", "hide-" + prefix + "-seconds",
                         "cp-rm-" + prefix + "-seconds");
        figures.addRatio("unhide-" + prefix + "-vs-cp", "unhide-" + prefix + "-seconds",
                         "cp-" + prefix + "-seconds");
        ++round;
        return true;
    });
    if (!ran || !bench::sameTrees(original, tree))
        return fail("the tree did not come back whole");
    figures.print();
    return 0;
}

// Saves `paths` as new items, as item intake does, and pushes them to the manager ten at a time;
// waits until every item is hidden and every plain copy erased. Nanoseconds, or -1.
qint64 timedItems(Bench &bench, const QStringList &paths, bool folders, const QString &run)
{
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    bench.clock.setRecordsSteps(false);
    bench.clock.start();
    QElapsedTimer timer;
    timer.start();
    QList<VQItem::Ptr> items;
    for (const QString &path : paths)
        items.append(
            bench.vault->addItemWithOriginURL(path, nullptr, quint64(QFileInfo(path).size()), folders));
    std::atomic<bool> pushed = false;
    // The save and the pushes run off the main thread, which serves the announcements meanwhile.
    std::thread intake([&] {
        engine::saveNewItems(items, vault::treeWorkerCount(), [&](const QList<VQItem::Ptr> &saved) {
            for (const VQItem::Ptr &item : saved)
                bench.manager.pushToHideQueue(item);
        });
        bench.clock.reached("saved");
        bench.manager.forceHidePushedItems();
        pushed = true;
    });
    QTimer wake;
    wake.start(5);
    const auto allHidden = [&] {
        return std::all_of(items.begin(), items.end(),
                           [](const VQItem::Ptr &item) { return item->isHidden(); });
    };
    // Each item is hidden, or its operation ended otherwise.
    const auto allSettled = [&] {
        return std::all_of(items.begin(), items.end(), [](const VQItem::Ptr &item) {
            const auto operation = item->hideOperation();
            return item->isHidden() || (operation && operation->resultState() != 0 && !item->locked());
        });
    };
    while (!pushed || !allSettled())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    intake.join();
    bench.clock.reached("hidden");
    const qint64 hidden = timer.nsecsElapsed();
    bench.eraser.waitUntilIdle();
    const qint64 elapsed = timer.nsecsElapsed();
    bench.clock.report(run, elapsed, cpuSeconds(RUSAGE_SELF) - cpuBefore);
    note(QStringLiteral("  %1: hidden after %2 s").arg(run).arg(double(hidden) / 1e9, 0, 'f', 3));
    const bool ok = allHidden();
    for (const VQItem::Ptr &item : items)
        bench.vault->removeItem(item);
    return ok ? elapsed : -1;
}

bool writeSmallFiles(const QString &folder, int count, QRandomGenerator &random, QStringList *paths)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/note-%2.txt").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        if (!bench::writeRandomFile(path, random.bounded(1024, 8 * 1024 + 1), random))
            return false;
        paths->append(path);
    }
    return true;
}

int runManyItems(Bench &bench)
{
    constexpr int kCount = 1000;
    bench::RoundFigures figures;
    int round = 0;
    const auto asItems = [&] {
        QStringList paths;
        if (!writeSmallFiles(bench.dir.filePath(QStringLiteral("Documents/items-%1").arg(round)), kCount,
                             bench.random, &paths))
            return false;
        bench::syncAll();
        const qint64 elapsed = timedItems(bench, paths, false, inRound(QStringLiteral("1000 items"), round));
        bench::syncAll();
        if (elapsed < 0)
            return false;
        figures.add("hide-1000-items-seconds", double(elapsed) / 1e9);
        figures.add("hide-1000-items-per-second", kCount / (double(elapsed) / 1e9));
        return true;
    };
    const auto asFolder = [&] {
        QStringList paths;
        const QString folder = bench.dir.filePath(QStringLiteral("Documents/folder-%1").arg(round));
        if (!writeSmallFiles(folder, kCount, bench.random, &paths))
            return false;
        bench::syncAll();
        const qint64 elapsed = timedItems(bench, {folder}, true, inRound(QStringLiteral("1 folder"), round));
        bench::syncAll();
        if (elapsed < 0)
            return false;
        figures.add("hide-1000-in-folder-seconds", double(elapsed) / 1e9);
        return true;
    };
    const bool ran = bench::interleave(bench.rounds, {asItems, asFolder}, [&] {
        figures.addRatio("hide-1000-items-vs-folder", "hide-1000-items-seconds",
                         "hide-1000-in-folder-seconds");
        ++round;
        return true;
    });
    if (!ran)
        return fail("hiding the small files failed");
    figures.print();
    return 0;
}

// A photo of about 1 to 3 MB: a noisy picture saved as a JPEG of good quality.
bool writePhoto(const QString &path, QRandomGenerator &random)
{
    const int width = 2400 + int(random.bounded(1600));
    const int height = width * 3 / 4;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0x3f3f3fu) | quint32((x * 255 / width) << 16);
    }
    return image.save(path, "JPEG", 80);
}

int runPhotos(Bench &bench)
{
    constexpr int kCount = 200;
    bench::RoundFigures figures;
    int round = 0;
    const auto photos = [&] {
        const QString folder = bench.dir.filePath(QStringLiteral("Pictures/photos-%1").arg(round));
        QDir().mkpath(folder);
        QStringList paths;
        qint64 bytes = 0;
        for (int i = 0; i < kCount; ++i) {
            const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
            if (!writePhoto(path, bench.random))
                return false;
            bytes += QFileInfo(path).size();
            paths.append(path);
        }
        note(QStringLiteral("  photos: %1 MB on average").arg(double(bytes) / kCount / 1e6, 0, 'f', 2));
        bench::syncAll();
        const qint64 elapsed = timedItems(bench, paths, false, inRound(QStringLiteral("200 photos"), round));
        bench::syncAll();
        if (elapsed < 0)
            return false;
        figures.add("hide-photos-per-second", kCount / (double(elapsed) / 1e9));
        return true;
    };
    if (!bench::interleave(bench.rounds, {photos}, [&] {
            ++round;
            return true;
        }))
        return fail("hiding the photos failed");
    figures.print();
    return 0;
}

// Runs one part in this process: the vault, the manager and the eraser are its own.
int runPart(QChar part, const QString &base, int rounds)
{
    QTemporaryDir dir(base + QStringLiteral("/velmo-bench-hide-XXXXXX"));
    if (!dir.isValid())
        return fail("cannot make the working folder");
    auto eraser = std::make_shared<VQSecureEraser>([] { return VQFileRemoveOperation::Method{true, 0}; });
    VQSecureEraserInterface::setSharedInstance(eraser);
    VQVault::Ptr vault = VQVault::createVaultAtURL(dir.filePath(QStringLiteral("Bench.vvault")),
                                                   QStringLiteral("bench password"), nullptr);
    if (!vault)
        return fail("cannot create the vault");
    StepClock clock;
    VQHideManager manager;
    manager.setOperationFactory([&clock](const VQHideManager::ItemPtr &item, uint direction) {
        VQVault *parent = item->parentVault();
        auto operation = std::make_shared<VQItemHideOperation>(
            item, parent ? parent->weak_from_this().lock() : nullptr, VQHideOperation::Direction(direction));
        operation->setStepHook([&clock](const char *step) {
            // One per file; and the steps of many items at once would say little.
            if (std::strcmp(step, VQItemHideOperation::kStepPieceWritten) != 0 && clock.recordsSteps())
                clock.reached(step);
        });
        return operation;
    });
    AllowAll delegate;
    manager.setDelegate(&delegate);
    QRandomGenerator random(20261214);
    Bench bench{dir, vault, manager, *eraser, clock, random, rounds};
    bench::resetPeak();
    int result = 1;
    if (part == QLatin1Char('a'))
        result = runBigFile(bench);
    else if (part == QLatin1Char('b'))
        result = runTree(bench, kTenThousand);
    else if (part == QLatin1Char('c'))
        result = runTree(bench, kHundredThousand);
    else if (part == QLatin1Char('d'))
        result = runManyItems(bench);
    else if (part == QLatin1Char('e'))
        result = runPhotos(bench);
    if (result == 0)
        print(qPrintable(QStringLiteral("peak-rss-%1-mib").arg(part)),
              double(bench::statusKiB("VmHWM")) / 1024.0);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const int rounds = bench::takeRounds(arguments, kDefaultRounds);
    if (rounds <= 0)
        return fail("usage: velmo-bench-hide [--rounds N] [folder] [parts]");
    const QString base = arguments.size() > 1 ? arguments.at(1) : QDir::tempPath();
    const QString parts = arguments.size() > 2 ? arguments.at(2) : QStringLiteral("abc");
    bench::print("rounds", double(rounds));
    if (parts.size() == 1)
        return runPart(parts.front(), base, rounds);

    // Each part in a child process of its own; its lines pass through as they come.
    double peak = 0;
    for (const QChar part : parts) {
        if (!QStringLiteral("abcde").contains(part))
            return fail("the parts are \"a\" to \"e\"");
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {base, QString(part), QStringLiteral("--rounds"), QString::number(rounds)});
        if (!child.waitForStarted())
            return fail("cannot start a part");
        QByteArray pending;
        for (;;) {
            const bool running = child.state() != QProcess::NotRunning;
            if (running)
                child.waitForReadyRead(1000);
            pending += child.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith("rounds:"))
                    continue; // told once, above
                std::printf("%s\n", line.constData());
                std::fflush(stdout);
                if (line.startsWith("peak-rss-"))
                    peak = std::max(peak, line.mid(line.indexOf(':') + 1).trimmed().toDouble());
            }
            if (!running)
                break;
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return fail("a part failed");
    }
    print("peak-rss-mib", peak);
    return 0;
}
