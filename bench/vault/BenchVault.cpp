// What a vault of many items costs: its unlock, the memory it holds, the bytes it reads, a search of
// its list, and how fast many files become many items.
//
//   velmo-bench-vault [--rounds N (default 3)] [folder for the vaults (default: the current folder;
//                     not /tmp, where no vault may live)] [sizes (default "2000,20000,100000")]
//                     [kinds (default "small,photo")] [parts (default "load,intake")]
//
// load: for each kind and size, a primary vault of that many items is made through the program's own
//   intake (VQAddRemoveItemsWorker, each file handed over as an item of its own, hidden by the hide
//   manager), in chunks of 1,000 files. "small" items are files of 1 to 4 KiB, "photo" items JPEG
//   pictures of 640x480 (their stored thumbnails are what the load meets). Each round then unlocks it in
//   a process of its own, as the program does (the vault manager's password check and load of every
//   vault), and tells:
//     password-ms            the check of the password (the key's unwrapping), before the load
//     load-us-per-item       the load's time from the checked password to the whole list, per item
//     first-rows-ms          the time from the password to the first items in the vault's list (the
//                            load runs as at an unlock: batches from a worker, the main thread free)
//     rss-kib-per-item       the resident size after the load above the size before it, per item
//     peak-rss-mib           the process's peak resident size
//     read-kib-per-item      the bytes the load read (read calls, /proc/self/io) per item
//     search-ms              one search of the list (the lists' matcher over every item's path)
//   and, per kind, the time per item at the largest size against the smallest ("load-scaling").
//   Each round then unlocks it once more in a process of its own as the program's unlock does (the
//   load in steps, the main thread serving events meanwhile), and tells:
//     steps-first-rows-ms    the time from the password to the load's "ready" (first items, notes open)
//     steps-done-ms          the time from the password to the load's end (every item in, checked)
//     steps-stall-ms         the longest time the main thread served no event during that load
//     steps-call-ms          the time the load's call held the main thread (with the drive monitor's
//                            first scan of this machine's mounts)
// intake: each round hands 1,000 small files to the intake as 1,000 items and the same files in one
//   folder as one item (each awaited until hidden and erased; "items-vs-folder" is the ratio of the
//   two times), and 100 photos of 1 to 3 MB as 100 items ("photos-per-s").
// Each figure is the median of the rounds with its least ("-min") and most ("-max"). Every round of a
// load runs in a new process, so that its memory figures are its own.

#include "AllowingHideDelegate.h"
#include "BenchRounds.h"
#include "BenchSupport.h"
#include "engine/drives/VQExternalVaultMonitor.h"
#include "engine/eraser/VQSecureEraser.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "engine/intake/VQAddRemoveItemsWorker.h"
#include "engine/intake/VQIgnoreList.h"
#include "engine/lock/VQLockControl.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Settings.h"
#include "shared/AlertPresenter.h"
#include "shared/VQAlertManager.h"
#include "shared/search/SearchMatcher.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace {

using bench::print;

constexpr int kDefaultRounds = 3;
constexpr int kChunk = 1000;       // files handed to the intake at once while a vault is made
constexpr int kIntakeFiles = 1000; // small files of one intake round
constexpr int kIntakePhotos = 100; // photos of one intake round
const QString kPassword = QStringLiteral("bench password");

int fail(const QString &what)
{
    std::fprintf(stderr, "velmo-bench-vault: %s\n", qPrintable(what));
    return 1;
}

void note(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

// The bytes this process has read through read calls (the page cache's included).
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

using AllowAll = testsupport::AllowingHideDelegate;

// Every alert answered with its default button, and said on standard error.
struct DefaultAnswers : shared::AlertPresenter
{
    shared::AlertResponse run(const shared::AlertDescription &alert) override
    {
        note(QStringLiteral("  alert: %1").arg(alert.messageText));
        shared::AlertResponse response;
        response.buttonCode = shared::kAlertDefaultReturn;
        return response;
    }
};

struct Unlocked : VQLockControl
{
    bool isLocked() const override { return false; }
    void setLocked(bool) override {}
    void silentlyLock() override {}
};

// One bench home: its settings, its primary vault in Documents and the program's services over them.
class Home
{
public:
    explicit Home(const QString &root)
        : m_root(root)
        , m_settings(root + QStringLiteral("/settings.ini"))
    {
        QDir().mkpath(root + QStringLiteral("/home/Documents"));
        QDir().mkpath(files());
        VQAlertManager::Services alerts;
        alerts.presenter = &m_alerts;
        alerts.trackEvent = [](const QVariantMap &) {};
        VQAlertManager::setServices(alerts);
    }

    QString files() const { return m_root + QStringLiteral("/home/files"); }
    QString vaultPath() const { return m_root + QStringLiteral("/home/Documents/MyVault.vvault"); }

    // A new vault manager, as at the start of the program; `drives`: with the program's drive monitor
    // over this machine's mounts.
    VQVaultManager &start(bool drives = false)
    {
        m_manager.reset();
        VQVault::unloadDefaultVault();
        VQVaultManager::Services s;
        s.settings = &m_settings;
        s.lockControl = [this] { return &m_lock; };
        s.documentsDefaultVaultURL = vaultPath();
        s.legacyDefaultVaultURL = m_root + QStringLiteral("/home/Library/.depot/default.vvault");
        s.showCreationVaultWindow = [] {};
        s.volumePathForPath = [](const QString &) -> std::optional<QString> { return QString(); };
        if (drives) {
            s.makeMonitor = [](VQVaultMonitorDelegate *delegate) -> std::unique_ptr<VQVaultMonitor> {
                return std::make_unique<VQExternalVaultMonitor>(delegate);
            };
            s.loadDriveVaultsOnWorkers = true;
        }
        m_manager = std::make_unique<VQVaultManager>(s);
        return *m_manager;
    }

    // The intake over a started manager, hiding through `hideManager`.
    std::unique_ptr<VQAddRemoveItemsWorker> intake(VQHideManager &hideManager)
    {
        if (!m_ignoreList) {
            VQIgnoreList::Places places;
            places.homeDir = m_root + QStringLiteral("/home");
            VQVaultManager *registry = m_manager.get();
            places.vaultFolders = [registry] {
                QStringList folders;
                for (const VQVault::Ptr &vault : registry->vaults())
                    folders.append(vault->vaultPath());
                return folders;
            };
            m_ignoreList = std::make_unique<VQIgnoreList>(places);
        }
        VQAddRemoveItemsWorker::Services s;
        s.hideManager = &hideManager;
        s.vaultManager = m_manager.get();
        s.ignoreList = m_ignoreList.get();
        s.settings = &m_settings;
        s.trackEvent = [](const QVariantMap &) {};
        return std::make_unique<VQAddRemoveItemsWorker>(s);
    }

    ~Home()
    {
        m_manager.reset();
        VQVault::unloadDefaultVault();
    }

private:
    QString m_root;
    platform::Settings m_settings;
    DefaultAnswers m_alerts;
    Unlocked m_lock;
    std::unique_ptr<VQVaultManager> m_manager;
    std::unique_ptr<VQIgnoreList> m_ignoreList;
};

// Serves events until `condition` holds; the main thread sleeps between them.
void serveUntil(const std::function<bool()> &condition)
{
    QTimer wake;
    wake.start(5);
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A JPEG picture of `width` x `height` at `quality`: a gradient under noise, so that it compresses as
// a photo does rather than to nothing.
QByteArray photoBytes(int width, int height, int quality, QRandomGenerator &random)
{
    QImage image(width, height, QImage::Format_RGB32);
    const quint32 base = random.generate();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(48u));
            line[x] = qRgb((x * 255 / width + noise + int(base & 0xff)) & 0xff,
                           (y * 255 / height + noise + int((base >> 8) & 0xff)) & 0xff,
                           ((x + y) * 127 / (width + height) + noise) & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// Writes `count` files of the kind into `folder`: "small" files of 1 to 4 KiB, or "photo" copies of
// `photos` in turn. Returns their paths.
QStringList writeFiles(const QString &folder, const QString &kind, int count, const QList<QByteArray> &photos,
                       QRandomGenerator &random)
{
    QDir().mkpath(folder);
    QStringList paths;
    QByteArray small(4096, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const bool photo = kind == QLatin1String("photo");
        const QString path = QStringLiteral("%1/%2-%3.%4")
                                 .arg(folder, kind)
                                 .arg(i, 6, 10, QLatin1Char('0'))
                                 .arg(photo ? QStringLiteral("jpg") : QStringLiteral("txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        if (photo) {
            file.write(photos.at(i % photos.size()));
        } else {
            const qsizetype length = 1024 + qsizetype(random.bounded(3073u));
            random.fillRange(reinterpret_cast<quint32 *>(small.data()), small.size() / 4);
            file.write(small.constData(), length);
        }
        paths.append(path);
    }
    return paths;
}

// Hands `paths` to the intake (each an item of its own) and waits until every new item is hidden and
// its plain copy erased. Nanoseconds, or -1 when an item was not hidden.
qint64 handOver(Home &home, VQHideManager &hideManager, VQSecureEraser &eraser, const QStringList &paths)
{
    auto intake = home.intake(hideManager);
    QElapsedTimer timer;
    timer.start();
    const QList<VQItem::Ptr> items = intake->addFilesURLs(paths, nullptr, nullptr, nullptr, true);
    if (items.size() != paths.size()) {
        note(QStringLiteral("  the intake took %1 of %2 paths").arg(items.size()).arg(paths.size()));
        return -1;
    }
    serveUntil([&] {
        return !VQAddRemoveItemsWorker::hasBackgroundWork() && !hideManager.isProcessing() &&
               std::all_of(items.begin(), items.end(),
                           [](const VQItem::Ptr &item) { return item->isHidden(); });
    });
    eraser.waitUntilIdle();
    return timer.nsecsElapsed();
}

struct Engine
{
    std::shared_ptr<VQSecureEraser> eraser;
    AllowAll delegate;
    std::unique_ptr<VQHideManager> hideManager;

    Engine()
        : eraser(std::make_shared<VQSecureEraser>([] {
            return VQFileRemoveOperation::Method{true, 0};
        }))
        , hideManager(std::make_unique<VQHideManager>())
    {
        VQSecureEraserInterface::setSharedInstance(eraser);
        hideManager->setDelegate(&delegate);
    }
};

// Makes the vault of `count` items of `kind` below `root` (child process).
int makeVault(const QString &root, const QString &kind, int count)
{
    Home home(root);
    VQVaultManager &manager = home.start();
    if (!manager.createDefaultVaultAtURL(home.vaultPath(), kPassword))
        return fail(QStringLiteral("cannot create the vault in %1").arg(root));
    if (!manager.loadAllVaults())
        return fail(QStringLiteral("cannot load the new vault"));
    Engine engine;
    QRandomGenerator random(20261217);
    QList<QByteArray> photos;
    if (kind == QLatin1String("photo")) {
        for (int i = 0; i < 16; ++i)
            photos.append(photoBytes(640, 480, 85, random));
    }
    QElapsedTimer timer;
    timer.start();
    for (int done = 0; done < count; done += kChunk) {
        const QString folder = QStringLiteral("%1/chunk-%2").arg(home.files()).arg(done / kChunk);
        const QStringList paths = writeFiles(folder, kind, std::min(kChunk, count - done), photos, random);
        if (paths.isEmpty())
            return fail(QStringLiteral("cannot write the files of %1").arg(folder));
        bench::syncAll();
        if (handOver(home, *engine.hideManager, *engine.eraser, paths) < 0)
            return fail(QStringLiteral("cannot hide the files of %1").arg(folder));
        note(QStringLiteral("  made %1 of %2 %3 items, %4 s")
                 .arg(done + paths.size())
                 .arg(count)
                 .arg(kind)
                 .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    }
    return 0;
}

// Unlocks the vault below `root` as the program does and prints the round's figures (child process).
int loadVault(const QString &root, int count)
{
    Home home(root);
    VQVaultManager &manager = home.start();
    bench::syncAll();
    const qint64 rssBefore = bench::statusKiB("VmRSS");
    const qint64 readBefore = bytesRead();
    bench::resetPeak();

    QElapsedTimer timer;
    qint64 firstRows = -1;
    timer.start();
    if (!manager.validateDefaultPassword(kPassword))
        return fail(QStringLiteral("the password does not open the vault"));
    VQVault::Ptr vault = manager.defaultVault() ? manager.defaultVault() : VQVault::defaultVault();
    if (!vault)
        return fail(QStringLiteral("the password check left no vault"));
    const qint64 passwordChecked = timer.nsecsElapsed();
    // The first rows are the first items the vault's list announces.
    QObject::connect(vault.get(), &platform::ObservableObject::valuesDidChange, vault.get(),
                     [&](platform::ObservableObject::ChangeKind, const platform::ObservableObject::Indexes &,
                         const QByteArray &key) {
                         if (firstRows < 0 && key == "items" && !vault->items().isEmpty())
                             firstRows = timer.nsecsElapsed();
                     });
    // The program's unlock: the vault's items come in batches while the main thread serves events.
    std::optional<bool> loaded;
    manager.loadAllVaultsInSteps([] {}, [&](bool done) { loaded = done; });
    serveUntil([&] { return loaded.has_value(); });
    const qint64 elapsed = timer.nsecsElapsed();
    if (!*loaded)
        return fail(QStringLiteral("the vault does not load"));
    if (firstRows < 0)
        firstRows = elapsed;
    const qint64 readAfter = bytesRead();
    const qint64 rssAfter = bench::statusKiB("VmRSS");
    const QList<VQItem::Ptr> items = manager.items();
    if (items.size() != count)
        note(QStringLiteral("  the vault holds %1 items, not %2").arg(items.size()).arg(count));

    // One search as the lists make it: the matcher over every item's path.
    QElapsedTimer searchTimer;
    searchTimer.start();
    const shared::SearchMatcher matcher(QStringLiteral("0042*"));
    int hits = 0;
    for (const VQItem::Ptr &item : items)
        hits += matcher.matches(item->originPath()) ? 1 : 0;
    const qint64 searched = searchTimer.nsecsElapsed();

    const double perItem = double(std::max<qsizetype>(items.size(), 1));
    print("password-ms", double(passwordChecked) / 1e6);
    print("load-us-per-item", double(elapsed - passwordChecked) / 1e3 / perItem);
    print("first-rows-ms", double(firstRows) / 1e6);
    print("rss-kib-per-item", double(rssAfter - rssBefore) / perItem);
    print("peak-rss-mib", double(bench::statusKiB("VmHWM")) / 1024.0);
    print("read-kib-per-item", double(readAfter - readBefore) / 1024.0 / perItem);
    print("search-ms", double(searched) / 1e6);
    note(QStringLiteral("  load of %1 items: %2 s, %3 hits")
             .arg(items.size())
             .arg(double(elapsed) / 1e9)
             .arg(hits));
    return 0;
}

// Unlocks the vault below `root` as the program's unlock does, in steps, and prints how long the main
// thread went without serving an event meanwhile (child process).
int loadVaultInSteps(const QString &root)
{
    Home home(root);
    VQVaultManager &manager = home.start(true);
    bench::syncAll();
    QElapsedTimer timer;
    // One unlock: its times from the password's check on, and the longest time the main thread
    // served nothing. A timer due at every turn of the event loop: the longest gap between two of its
    // runs is that time.
    struct Unlock
    {
        qint64 ready = -1;
        qint64 done = -1;
        qint64 stall = 0;
        qint64 call = 0;
    };
    const auto unlock = [&](Unlock &figures) {
        qint64 lastTurn = 0;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = timer.nsecsElapsed();
            figures.stall = std::max(figures.stall, now - lastTurn);
            lastTurn = now;
        });
        timer.start();
        if (!manager.validateDefaultPassword(kPassword))
            return fail(QStringLiteral("the password does not open the vault"));
        lastTurn = timer.nsecsElapsed();
        const qint64 passwordChecked = lastTurn;
        bool loaded = false;
        turn.start(0);
        manager.loadAllVaultsInSteps([&] { figures.ready = timer.nsecsElapsed() - passwordChecked; },
                                     [&](bool whole) {
                                         figures.done = timer.nsecsElapsed() - passwordChecked;
                                         loaded = whole;
                                     });
        // What the call itself held the main thread for (the drive monitor's first scan among it)
        // counts as a stall too.
        figures.call = timer.nsecsElapsed() - lastTurn;
        figures.stall = std::max(figures.stall, figures.call);
        lastTurn = timer.nsecsElapsed();
        serveUntil([&] { return figures.done >= 0; });
        turn.stop();
        if (!loaded)
            return fail(QStringLiteral("the vault does not load in steps"));
        return 0;
    };
    Unlock first;
    if (const int failed = unlock(first))
        return failed;
    print("steps-first-rows-ms", double(first.ready) / 1e6);
    print("steps-done-ms", double(first.done) / 1e6);
    print("steps-stall-ms", double(first.stall) / 1e6);
    print("steps-call-ms", double(first.call) / 1e6);
    // A lock, then an unlock that finds the vaults loaded: the notes open again.
    manager.forgetPassword();
    manager.closeBeforeLock();
    Unlock later;
    if (const int failed = unlock(later))
        return failed;
    print("later-unlock-done-ms", double(later.done) / 1e6);
    print("later-unlock-stall-ms", double(later.stall) / 1e6);
    print("later-unlock-call-ms", double(later.call) / 1e6);
    return 0;
}

// One round of the intake below `root` (child process): 1,000 small files as items and as one folder,
// and 100 photos as items.
int intakeRound(const QString &root, int round)
{
    Home home(root);
    VQVaultManager &manager = home.start();
    if (!QFileInfo::exists(home.vaultPath()) && !manager.createDefaultVaultAtURL(home.vaultPath(), kPassword))
        return fail(QStringLiteral("cannot create the vault in %1").arg(root));
    if (!manager.validateDefaultPassword(kPassword) || !manager.loadAllVaults())
        return fail(QStringLiteral("cannot load the intake vault"));
    Engine engine;
    QRandomGenerator random(20261217 + quint32(round));
    const QString base = QStringLiteral("%1/round-%2").arg(home.files()).arg(round);
    const QStringList asItems =
        writeFiles(base + QStringLiteral("/items"), QStringLiteral("small"), kIntakeFiles, {}, random);
    const QStringList inFolder =
        writeFiles(base + QStringLiteral("/folder"), QStringLiteral("small"), kIntakeFiles, {}, random);
    QList<QByteArray> photos;
    qint64 photoBytesTotal = 0;
    for (int i = 0; i < 8; ++i) {
        // 1 to 3 MB each: 2000x1500 to 2800x2100 pictures.
        const int width = 2000 + int(random.bounded(801u));
        photos.append(photoBytes(width, width * 3 / 4, 88, random));
        photoBytesTotal += photos.last().size();
    }
    const QStringList photoPaths =
        writeFiles(base + QStringLiteral("/photos"), QStringLiteral("photo"), kIntakePhotos, photos, random);
    if (asItems.isEmpty() || inFolder.isEmpty() || photoPaths.isEmpty())
        return fail(QStringLiteral("cannot write the intake's files"));
    bench::syncAll();

    bench::RoundFigures figures;
    const auto items = [&] {
        const qint64 time = handOver(home, *engine.hideManager, *engine.eraser, asItems);
        if (time > 0)
            figures.add("items-s", double(time) / 1e9);
        return time > 0;
    };
    const auto folder = [&] {
        const qint64 time =
            handOver(home, *engine.hideManager, *engine.eraser, {base + QStringLiteral("/folder")});
        if (time > 0)
            figures.add("folder-s", double(time) / 1e9);
        return time > 0;
    };
    // The two take turns at going first from round to round.
    const bool ok = round % 2 == 0 ? items() && folder() : folder() && items();
    if (!ok)
        return fail(QStringLiteral("the intake failed"));
    const qint64 photosTime = handOver(home, *engine.hideManager, *engine.eraser, photoPaths);
    if (photosTime < 0)
        return fail(QStringLiteral("the photos were not hidden"));
    print("items-s", figures.spread("items-s").median);
    print("folder-s", figures.spread("folder-s").median);
    print("photos-per-s", double(kIntakePhotos) / (double(photosTime) / 1e9));
    print("photo-mib", double(photoBytesTotal) / double(photos.size()) / double(1 << 20));
    return 0;
}

// Runs this program again with `arguments` and gathers its "name: value" lines.
std::optional<std::map<QByteArray, double>> runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted() || !child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return std::nullopt;
    std::map<QByteArray, double> values;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            values[line.left(colon)] = line.mid(colon + 1).trimmed().toDouble();
    }
    return values;
}

int runLoad(const QString &base, const QStringList &kinds, const QList<int> &sizes, int rounds)
{
    for (const QString &kind : kinds) {
        std::map<int, double> perItem;
        for (const int size : sizes) {
            const QString root = QStringLiteral("%1/vault-%2-%3").arg(base, kind).arg(size);
            if (!QFileInfo::exists(root + QStringLiteral("/made"))) {
                QDir(root).removeRecursively();
                note(QStringLiteral("making the vault of %1 %2 items").arg(size).arg(kind));
                if (!runChild({QStringLiteral("--make"), root, kind, QString::number(size)}))
                    return fail(QStringLiteral("cannot make the vault of %1 %2 items").arg(size).arg(kind));
                QFile made(root + QStringLiteral("/made"));
                made.open(QIODevice::WriteOnly);
            }
            bench::RoundFigures figures;
            for (int round = 0; round < rounds; ++round) {
                auto values = runChild({QStringLiteral("--load"), root, QString::number(size)});
                const auto stepped = runChild({QStringLiteral("--load-steps"), root});
                if (!values || !stepped)
                    return fail(QStringLiteral("the load of %1 %2 items failed").arg(size).arg(kind));
                values->insert(stepped->begin(), stepped->end());
                for (const auto &[name, value] : *values)
                    figures.add(QStringLiteral("%1-%2-%3")
                                    .arg(kind)
                                    .arg(size)
                                    .arg(QString::fromLatin1(name))
                                    .toLatin1(),
                                value);
            }
            figures.print();
            perItem[size] =
                figures.spread(QStringLiteral("%1-%2-load-us-per-item").arg(kind).arg(size).toLatin1())
                    .median;
        }
        if (perItem.size() > 1)
            print(qPrintable(QStringLiteral("%1-load-scaling").arg(kind)),
                  perItem.rbegin()->second / perItem.begin()->second);
    }
    return 0;
}

int runIntake(const QString &base, int rounds)
{
    const QString root = base + QStringLiteral("/intake");
    QDir(root).removeRecursively();
    bench::RoundFigures figures;
    for (int round = 0; round < rounds; ++round) {
        const auto values = runChild({QStringLiteral("--intake"), root, QString::number(round)});
        if (!values)
            return fail(QStringLiteral("an intake round failed"));
        figures.add("intake-items-seconds", values->at("items-s"));
        figures.add("intake-folder-seconds", values->at("folder-s"));
        figures.add("intake-items-vs-folder", values->at("items-s") / values->at("folder-s"));
        figures.add("intake-photos-per-s", values->at("photos-per-s"));
        figures.add("intake-photo-mib", values->at("photo-mib"));
    }
    figures.print();
    QDir(root).removeRecursively();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("--make"))
        return makeVault(arguments.at(2), arguments.at(3), arguments.at(4).toInt());
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--load"))
        return loadVault(arguments.at(2), arguments.at(3).toInt());
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--load-steps"))
        return loadVaultInSteps(arguments.at(2));
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--intake"))
        return intakeRound(arguments.at(2), arguments.at(3).toInt());

    const int rounds = bench::takeRounds(arguments, kDefaultRounds);
    const QString base = QDir(arguments.size() > 1 ? arguments.at(1) : QDir::currentPath()).absolutePath();
    QList<int> sizes;
    for (const QString &size : (arguments.size() > 2 ? arguments.at(2) : QStringLiteral("2000,20000,100000"))
                                   .split(QLatin1Char(',')))
        sizes.append(size.toInt());
    const QStringList kinds =
        (arguments.size() > 3 ? arguments.at(3) : QStringLiteral("small,photo")).split(QLatin1Char(','));
    const QStringList parts =
        (arguments.size() > 4 ? arguments.at(4) : QStringLiteral("load,intake")).split(QLatin1Char(','));
    if (rounds <= 0 || std::any_of(sizes.begin(), sizes.end(), [](int size) { return size <= 0; }))
        return fail(QStringLiteral("usage: velmo-bench-vault [--rounds N] [folder] [sizes] [kinds] [parts]"));
    std::sort(sizes.begin(), sizes.end());
    print("rounds", double(rounds));
    if (parts.contains(QLatin1String("load")) && runLoad(base, kinds, sizes, rounds) != 0)
        return 1;
    if (parts.contains(QLatin1String("intake")) && runIntake(base, rounds) != 0)
        return 1;
    return 0;
}
