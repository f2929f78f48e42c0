/*
 * Drives VQAddRemoveItemsWorker's addFilesURLs and removeItems against vaults loaded by
 * IntakeFixture. Each test lays out files in a temporary home or stick folder, runs one request,
 * then uses waitUntil to let background saves and the hide manager settle before it checks
 * origins, vault item lists, trace lines, alerts or analytics events. The Services from
 * workerServices() are where a test steps in: checkVault or unhideItems is replaced to make a
 * vault vanish mid-request or to send completions from many threads. Tests share fixture state
 * (presenter.shown, events, backgroundRunning, hideManager and its delegate), and a test that
 * swaps the delegate puts the fixture's one back.
 */
#include "engine/intake/VQAddRemoveItemsWorker.h"

#include "../HidingTestSupport.h"
#include "ChildMountNamespace.h"
#include "FileSystemTrace.h"
#include "IntakeTestSupport.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "engine/intake/NewItemsSave.h"
#include "shared/QXAnalyticsTracker.h"
#include "vault/tags/VQTag.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QThread>
#include <latch>
#include <sys/mount.h>
#include <thread>

using namespace intaketest;

namespace {

// True when every item is set up and not hidden; for an empty list std::all_of yields true, so a
// wait on it ends at once.
bool isVisibleAndSaved(const QList<VQItem::Ptr> &items)
{
    return std::all_of(items.begin(), items.end(),
                       [](const VQItem::Ptr &item) { return item->isSetted() && !item->isHidden(); });
}

// Origin paths in the items' own order, so comparing with a QStringList checks order as well as
// membership.
QStringList origins(const QList<VQItem::Ptr> &items)
{
    QStringList paths;
    for (const VQItem::Ptr &item : items)
        paths.append(item->originPath());
    return paths;
}

class VQAddRemoveItemsWorkerTest : public IntakeFixture
{
protected:
    // Encodes a 20x10 single-colour image as PNG in memory, giving each written file real image
    // content.
    static QByteArray pngData()
    {
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
    // A failed write is recorded as a non-fatal failure and the test goes on; returning the path
    // lets the call sit inline in a list.
    QString write(const QString &path, const QByteArray &data = "data")
    {
        EXPECT_TRUE(testsupport::writeFile(path, data));
        return path;
    }
};

} // namespace

// A drive whose vault folder vanished half-way through a request: what the request registered with
// that vault goes again, and the items of the primary vault are saved as asked.
TEST_F(VQAddRemoveItemsWorkerTest, AVanishedVaultDropsOnlyItsOwnNewItems)
{
    // Created, then unloaded, so that loadVaults finds the stick's vault on disk alongside the
    // primary one.
    ASSERT_TRUE(
        VQVault::createVaultAtURL(stick() + QStringLiteral("/Stick.vvault"), kPassword, nullptr)->unload());
    loadVaults({stick()});
    // The test takes the vault at index 1 to be the stick's vault.
    const VQVault::Ptr drive = manager->vaults().at(1);
    const QString letter = write(home() + QStringLiteral("/letter.txt"));
    const QString first = write(stick() + QStringLiteral("/first.txt"));
    const QString second = write(stick() + QStringLiteral("/second.txt"));

    VQAddRemoveItemsWorker::Services services = workerServices();
    // The drive's first check passes; on the second, its vault folder is renamed just before the
    // manager's own check runs, so the vault disappears partway through the request.
    int driveChecks = 0;
    services.checkVault = [&](const VQVault::Ptr &vault) {
        if (vault == drive && ++driveChecks == 2)
            QDir().rename(drive->vaultPath(), stick() + QStringLiteral("/Moved.vvault"));
        return manager->checkVault(vault);
    };
    VQAddRemoveItemsWorker worker(services);
    const QList<VQItem::Ptr> added =
        worker.addFilesURLs({letter, first, second}, nullptr, nullptr, nullptr, false);

    // first.txt and second.txt were routed to the vanished drive and are dropped, so only
    // letter.txt comes back, and it stays in the primary vault.
    EXPECT_EQ(origins(added), QStringList{letter});
    EXPECT_TRUE(origins(drive->items()).isEmpty()) << "the drive's new item is taken back";
    ASSERT_TRUE(waitUntil([&] { return isVisibleAndSaved(added); }));
    EXPECT_EQ(origins(manager->defaultVault()->items()), QStringList{letter});
}

// Paths refused inside one request change nothing: no item, nothing saved, one alert each.
TEST_F(VQAddRemoveItemsWorkerTest, RefusedPathsOfARequestChangeNothing)
{
    loadVaults();
    const VQVault::Ptr primary = manager->defaultVault();
    const QString site = home() + QStringLiteral("/Site");
    write(site + QStringLiteral("/index.html"));
    // Registering Site first makes Site/index.html a path inside an existing item.
    ASSERT_TRUE(primary->addItemWithOriginURL(site, nullptr, 4, true)->setupAndSaveToParentContext(true));
    const QString note = write(home() + QStringLiteral("/note.txt"));

    VQAddRemoveItemsWorker worker(workerServices());
    // Five paths: note, then note again (already listed), a file inside the Site item, and the
    // vault folder and its data URL (both ignored).
    const QList<VQItem::Ptr> added = worker.addFilesURLs(
        {note, note, site + QStringLiteral("/index.html"), primary->vaultPath(), primary->vaultDataURL()},
        nullptr, nullptr, nullptr, false);
    EXPECT_EQ(origins(added), QStringList{note});
    ASSERT_TRUE(waitUntil([&] { return isVisibleAndSaved(added); }));
    EXPECT_EQ(origins(primary->items()), (QStringList{site, note}));
    // Two ignored paths share one alert, so five paths give three alerts: ignored, already listed,
    // inside an item.
    EXPECT_EQ(presenter.shown.size(), 3) << "ignored, already listed, inside an item";
}

// Many files handed over together are saved in groups: the vault's index is committed (and its
// folder flushed) once a group, not once a file.
TEST_F(VQAddRemoveItemsWorkerTest, ManyNewItemsShareTheirCommits)
{
    loadVaults();
    const VQVault::Ptr primary = manager->defaultVault();
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths.append(write(home() + QStringLiteral("/Pictures/shot-%1.png").arg(i), pngData()));
    // Resolved through any links so the string matches the form of the flush lines in the trace.
    const QString vaultFolder = QFileInfo(primary->vaultPath()).canonicalFilePath();

    testsupport::FileSystemTrace trace;
    VQAddRemoveItemsWorker worker(workerServices());
    const QList<VQItem::Ptr> added = worker.addFilesURLs(paths, nullptr, nullptr, nullptr, false);
    ASSERT_EQ(origins(added), paths);
    // The trace is read only after all background work has ended, so every commit is in it.
    ASSERT_TRUE(waitUntil([&] { return backgroundRunning == 0; }));
    EXPECT_TRUE(isVisibleAndSaved(added));
    // Groups rounded up: with a group size of 16, 40 files would give (40 + 15) / 16 = 3 groups,
    // hence 3 flushes of the vault folder.
    const qsizetype groups = (paths.size() + engine::kNewItemsPerCommit - 1) / engine::kNewItemsPerCommit;
    // Without this guard, a group size of one would make one flush per file pass the count check
    // too.
    ASSERT_LT(groups, paths.size());
    EXPECT_EQ(trace.lines().count(QStringLiteral("flush %1").arg(vaultFolder)), groups)
        << trace.lines().join(QLatin1Char('\n')).toStdString();
}

namespace {

// Lets every item go, marking each in a trace.
struct MarkingDelegate : AllowingDelegate
{
    // Writes each hide into the same trace as the file-system flushes, so the order of hides and
    // commits can be read from one list.
    explicit MarkingDelegate(testsupport::FileSystemTrace &trace)
        : trace(trace)
    {}
    bool allowItemHide(VQHideManager *, VQItem *item, bool *) override
    {
        trace.mark(QStringLiteral("hide %1").arg(item->title()));
        return true;
    }
    testsupport::FileSystemTrace &trace;
};

} // namespace

// The first group of a large request goes to the hide manager as soon as it is stored, before the
// next group's commit; in the end every file is hidden.
TEST_F(VQAddRemoveItemsWorkerTest, HidesBeginOnceTheFirstGroupIsStored)
{
    loadVaults();
    const VQVault::Ptr primary = manager->defaultVault();
    QStringList paths;
    // Two full groups plus 6 files make three groups, so a second flush exists to bound the first
    // hide from above.
    for (int i = 0; i < 2 * engine::kNewItemsPerCommit + 6; ++i)
        paths.append(write(home() + QStringLiteral("/Notes/note-%1.txt").arg(i), "a few words"));
    const QString flushVault =
        QStringLiteral("flush %1").arg(QFileInfo(primary->vaultPath()).canonicalFilePath());

    testsupport::FileSystemTrace trace;
    MarkingDelegate marking(trace);
    hideManager->setDelegate(nullptr);
    hideManager->setDelegate(&marking);
    const QList<VQItem::Ptr> added =
        VQAddRemoveItemsWorker(workerServices()).addFilesURLs(paths, nullptr, nullptr, nullptr, true);
    ASSERT_EQ(origins(added), paths);
    ASSERT_TRUE(waitUntil([&] {
        return backgroundRunning == 0 && !hideManager->isProcessing() &&
               std::all_of(added.begin(), added.end(),
                           [](const VQItem::Ptr &item) { return item->isHidden(); });
    }));
    const int firstCommit = trace.findExactly(flushVault);
    // Searches again starting just past the first flush, to find the second commit.
    const int secondCommit = trace.findExactly(flushVault, firstCommit + 1);
    const int firstHide = trace.find(QStringLiteral("hide "));
    ASSERT_GE(firstCommit, 0);
    // The first hide must fall strictly between the first and second flush: after the first group
    // is stored, before the next is committed.
    EXPECT_TRUE(firstHide > firstCommit && firstHide < secondCommit)
        << trace.lines().join(QLatin1Char('\n')).toStdString();
    // A hidden file is no longer at its original path.
    for (const QString &path : std::as_const(paths))
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // The fixture's own delegate is put back so later steps see the hide manager as other tests
    // do.
    hideManager->setDelegate(nullptr);
    hideManager->setDelegate(&delegate);
}

TEST_F(VQAddRemoveItemsWorkerTest, TheKindOfARequestIsRecordedOnce)
{
    loadVaults();
    write(home() + QStringLiteral("/A/x"));
    write(home() + QStringLiteral("/B/y"));
    const QString file = write(home() + QStringLiteral("/c.pdf"));
    // Clears the recorded events, runs one request and returns the labels of its "Added Item Type"
    // events only.
    const auto kindOf = [&](const QStringList &paths) {
        events.clear();
        VQAddRemoveItemsWorker(workerServices()).addFilesURLs(paths, nullptr, nullptr, nullptr, false);
        QStringList labels;
        for (const QVariantMap &event : std::as_const(events)) {
            if (event.value(kQXAnalyticsEventActionKey) == QStringLiteral("Added Item Type"))
                labels.append(event.value(kQXAnalyticsEventLabelKey).toString());
        }
        return labels;
    };
    // Even an empty request records exactly one event, labelled Folder.
    EXPECT_EQ(kindOf({}), QStringList{QStringLiteral("Folder")});
    EXPECT_EQ(kindOf({home() + QStringLiteral("/A")}), QStringList{QStringLiteral("Folder")});
    // Two paths still yield one event; a folder together with a file is labelled File.
    EXPECT_EQ(kindOf({home() + QStringLiteral("/B"), file}), QStringList{QStringLiteral("File")});
}

namespace {

// Every entry below `root`, the root included (listing reads the folders: done once, up front).
QStringList entriesOf(const QString &root)
{
    // The root comes first; Hidden and System take in dot files and special entries too. The
    // listing reads folders, which itself would move access times, so it must happen before the
    // past times are set.
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    return paths;
}

// Access and modification times set far in the past on `paths` (links left alone).
bool setPastTimes(const QStringList &paths, const timespec &accessed, const timespec &modified)
{
    // utimensat takes access time first and modification time second; AT_SYMLINK_NOFOLLOW sets a
    // link's own times, not its target's. The loop stops at the first failure.
    const timespec times[2] = {accessed, modified};
    for (const QString &path : paths) {
        if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    return true;
}

// The access time of each of `paths` that is not a link, read without reading any folder.
QMap<QString, QString> accessTimes(const QStringList &paths)
{
    // lstat does not follow links and links are left out of the map; a path that cannot be read
    // maps to "missing", so an entry that vanished also shows up as a difference.
    QMap<QString, QString> times;
    for (const QString &path : paths) {
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            times.insert(path, QStringLiteral("missing"));
        else if (!S_ISLNK(status.st_mode))
            times.insert(path,
                         QStringLiteral("%1.%2").arg(status.st_atim.tv_sec).arg(status.st_atim.tv_nsec));
    }
    return times;
}

} // namespace

// Times in the past come back as they were: nothing on the way in (the size walk, the look for
// programs, the thumbnail), the hide or the unhide moves an access time of the user's entries.
TEST_F(VQAddRemoveItemsWorkerTest, AccessTimesInThePastSurviveIntakeHideAndUnhide)
{
    loadVaults();
    const VQVault::Ptr primary = manager->defaultVault();
    const QString album = home() + QStringLiteral("/Album");
    write(album + QStringLiteral("/notes.txt"), "a few words");
    write(album + QStringLiteral("/deeper/deepest/two.raw"), testsupport::pattern(70000));
    ASSERT_EQ(::symlink("notes.txt", QFile::encodeName(album + QStringLiteral("/link")).constData()), 0);
    const QString picture = home() + QStringLiteral("/picture.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));
    const QString tool = write(home() + QStringLiteral("/tool.bin"), "not a program");
    // Executable yet not a program, so it is accepted and still goes through the program check.
    ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
    const QStringList requested = {album, picture, tool};

    const timespec accessed{978307200, 123456789};  // 2001-01-01
    const timespec modified{1009843200, 987654321}; // 2002-01-01
    QStringList entries;
    for (const QString &path : requested)
        entries += entriesOf(path);
    ASSERT_TRUE(setPastTimes(entries, accessed, modified));
    // Snapshot taken right after setting the times, before anything reads the files.
    const QMap<QString, QString> before = accessTimes(entries);
    // Reading must move an access time this old here (no "noatime" mount), or the test shows nothing.
    const QString probe = write(home() + QStringLiteral("/probe"));
    ASSERT_TRUE(setPastTimes({probe}, accessed, modified));
    testsupport::readFile(probe);
    // This is how accessTimes renders `accessed`; if it is unchanged after a read, the file system
    // does not record reads and the later comparison would prove nothing.
    if (accessTimes({probe}).value(probe) == QStringLiteral("978307200.123456789"))
        GTEST_SKIP() << "reading a file does not move its access time on this file system";

    VQAddRemoveItemsWorker worker(workerServices());
    const QList<VQItem::Ptr> added = worker.addFilesURLs(requested, nullptr, nullptr, nullptr, true);
    ASSERT_EQ(origins(added), requested);
    ASSERT_TRUE(waitUntil([&] {
        return !hideManager->isProcessing() &&
               std::all_of(added.begin(), added.end(),
                           [](const VQItem::Ptr &item) { return item->isHidden(); });
    }));
    // Unhiding runs only after every item is hidden, so the comparison covers both trips.
    hideManager->unhideItems(added);
    ASSERT_TRUE(waitUntil([&] {
        return !hideManager->isProcessing() &&
               std::none_of(added.begin(), added.end(),
                            [](const VQItem::Ptr &item) { return item->isHidden(); });
    }));
    EXPECT_EQ(accessTimes(entries), before);
    // The unhide leaves all three items listed in the primary vault.
    EXPECT_EQ(primary->items().size(), 3);
}

// The unhides of a removal report from several workers at once; every item that came back is
// removed, in one save per vault.
TEST_F(VQAddRemoveItemsWorkerTest, RemovingManyHiddenItemsRemovesEveryOneThatCameBack)
{
    loadVaults();
    const VQVault::Ptr primary = manager->defaultVault();
    QList<VQItem::Ptr> items;
    // 2000 items, so the eight reporting workers overlap for long enough to race.
    for (int i = 0; i < 2000; ++i) {
        // Not saved: only the lists in memory are at stake here.
        const VQItem::Ptr item =
            primary->addItemWithOriginURL(home() + QStringLiteral("/gone-%1").arg(i), nullptr, 1, false);
        item->setIsHidden(true);
        items.append(item);
    }
    // Reports as a hide queue gives them, eight workers at once, all let go together, while the main
    // thread serves the announcements they wait for.
    std::thread queue;
    VQAddRemoveItemsWorker::Services services = workerServices();
    // Runs on its own thread: marks every item unhidden, then releases eight workers at once
    // through the latch, and calls completion only after all of them have joined.
    services.unhideItems = [&queue](const QList<VQItem::Ptr> &batch,
                                    std::function<void(VQItem *, uint)> itemCompletion,
                                    std::function<void()> completion) {
        queue = std::thread([batch, itemCompletion, completion] {
            for (const VQItem::Ptr &item : batch)
                item->setIsHidden(false);
            std::latch start(8);
            std::vector<std::thread> workers;
            for (int w = 0; w < 8; ++w) {
                workers.emplace_back([&, w] {
                    start.arrive_and_wait();
                    // Stride of eight: worker 3 reports items 3, 11, 19 and so on, so each item is
                    // reported exactly once.
                    for (qsizetype i = w; i < batch.size(); i += 8)
                        itemCompletion(batch[i].get(), VQHideOperation::Done);
                });
            }
            for (std::thread &worker : workers)
                worker.join();
            completion();
        });
    };
    // The completion follows the removal, on the main thread.
    qsizetype leftAtCompletion = -1;
    bool completionOnMainThread = false;
    // The callback records how many items are left and whether it ran on the application's main
    // thread.
    VQAddRemoveItemsWorker(services).removeItems(items, [&] {
        leftAtCompletion = primary->items().size();
        completionOnMainThread = QThread::currentThread() == qApp->thread();
    });
    // EXPECT rather than ASSERT: returning early would skip queue.join, and destroying a joinable
    // std::thread calls std::terminate.
    EXPECT_TRUE(waitUntil([&] { return leftAtCompletion >= 0; }));
    EXPECT_EQ(leftAtCompletion, 0) << "items were left";
    EXPECT_TRUE(completionOnMainThread);
    queue.join();
}

// A mixed request across the primary vault and a drive vault on a volume of its own: every item is
// hidden, and once removed every file and folder is back where it was, byte for byte.
TEST(VQAddRemoveItemsWorkerVolumes, AMixedRequestAcrossTwoVaultsHidesAndComesBack)
{
    // A result beginning "skip: " means the environment could not give the child its own mount
    // namespace; an empty result means the child test passed.
    const QString result = testsupport::runTestInOwnMountNamespace(
        QStringLiteral("VQAddRemoveItemsWorkerChild.DISABLED_MixedRequestAcrossTwoVaults"), {});
    if (result.startsWith(QStringLiteral("skip: ")))
        GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << result.toStdString();
    EXPECT_TRUE(result.isEmpty()) << result.toStdString();
}

namespace {
using VQAddRemoveItemsWorkerChild = VQAddRemoveItemsWorkerTest;
}

// The DISABLED_ prefix keeps it out of the normal run; only the namespace helper starts it, by
// name.
TEST_F(VQAddRemoveItemsWorkerChild, DISABLED_MixedRequestAcrossTwoVaults)
{
    // A tmpfs at the stick folder puts the drive vault on a file system separate from the home.
    if (::mount("velmo-test", QFile::encodeName(stick()).constData(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
    ASSERT_TRUE(
        VQVault::createVaultAtURL(stick() + QStringLiteral("/Stick.vvault"), kPassword, nullptr)->unload());
    loadVaults({stick()});
    const VQVault::Ptr primary = manager->defaultVault();
    const VQVault::Ptr drive = manager->vaults().at(1);

    const QString report = write(home() + QStringLiteral("/report.txt"), testsupport::pattern(3000000));
    const QString album = home() + QStringLiteral("/Album");
    write(album + QStringLiteral("/one.jpg"), testsupport::pattern(70000));
    write(album + QStringLiteral("/deeper/two.raw"), testsupport::pattern(1500000));
    ASSERT_EQ(::symlink("one.jpg", QFile::encodeName(album + QStringLiteral("/cover")).constData()), 0);
    ::chmod(QFile::encodeName(album + QStringLiteral("/one.jpg")).constData(), 0640);
    const QString song = write(stick() + QStringLiteral("/song.ogg"), testsupport::pattern(200000));
    const QString papers = stick() + QStringLiteral("/Papers");
    write(papers + QStringLiteral("/a.txt"), "first");
    write(papers + QStringLiteral("/b/c.txt"), QByteArray());
    const QStringList requested = {report, album, song, papers};
    // A folder maps to its tree; a file maps to a single "." entry holding its bytes.
    QMap<QString, QMap<QString, QByteArray>> contents;
    QMap<QString, QMap<QString, QString>> metadata;
    for (const QString &path : requested) {
        contents.insert(path,
                        QFileInfo(path).isDir()
                            ? hidingtest::readTree(path)
                            : QMap<QString, QByteArray>{{QStringLiteral("."), testsupport::readFile(path)}});
        metadata.insert(path, metadataTree(path));
    }

    VQTag tag(QStringLiteral("Work\n6"));
    VQAddRemoveItemsWorker worker(workerServices());
    const QList<VQItem::Ptr> added =
        worker.addFilesURLs(requested + QStringList{drive->vaultPath()}, nullptr, nullptr, &tag, true);
    ASSERT_EQ(origins(added).size(), 4);
    // Routing follows the volume: home paths go to the primary vault, stick paths to the drive
    // vault, each in request order.
    EXPECT_EQ(origins(primary->items()), (QStringList{report, album}));
    EXPECT_EQ(origins(drive->items()), (QStringList{song, papers}));
    // The tag's text, newline included, is carried unchanged into the item.
    EXPECT_EQ(added.first()->externalTagBuffer(), QStringLiteral("Work\n6"));
    ASSERT_TRUE(waitUntil([&] {
        return !hideManager->isProcessing() &&
               std::all_of(added.begin(), added.end(),
                           [](const VQItem::Ptr &item) { return item->isHidden(); });
    }));
    for (const QString &path : requested)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();

    // Removal unhides each item and returns it to its original path; afterwards both vaults must
    // be empty.
    worker.removeItems(added);
    ASSERT_TRUE(waitUntil([&] { return primary->items().isEmpty() && drive->items().isEmpty(); }));
    for (const QString &path : requested) {
        const QMap<QString, QByteArray> back =
            QFileInfo(path).isDir()
                ? hidingtest::readTree(path)
                : QMap<QString, QByteArray>{{QStringLiteral("."), testsupport::readFile(path)}};
        EXPECT_EQ(back, contents.value(path)) << path.toStdString();
        EXPECT_EQ(metadataTree(path), metadata.value(path)) << path.toStdString();
    }
}
