// A hide or an unhide killed at each of its steps: after the next load the item is either whole at
// its origin (and visible), or hidden and unhides to the original bytes; never neither, never both,
// and no plain copy is left in the vault. The run is killed in a child process (this executable,
// running a disabled test) at a step reached through the operation's step hook. The child writes
// the tree's records in small batches, so that a run also dies with some of them in the index.
// The move of the primary vault is killed the same way at each of its steps: the next start finds
// the vault at its old or its new place, the settings agree, and the vault opens. So is the first
// creation of the primary vault: the next start finds the whole vault, or nothing it takes for one
// (and the first run can make it again under the same name).

#include "CrashChild.h"
#include "FileSystemTrace.h"
#include "HidingTestSupport.h"
#include "VaultManagerTestSupport.h"
#include "engine/registry/VaultMoveRecord.h"
#include "engine/registry/VaultPlace.h"
#include "platform/Paths.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/fs/FileMove.h"
#include "store/Context.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/index/VQFileRecord.h"
#include "vault/transfers/VQTransferJournal.h"

#include <QProcess>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace hidingtest;
using crashchild::runChildUntilKilled;
using crashchild::stepChildServices;
using State = VQHideOperation::ResultState;

namespace {

constexpr char kVaultVariable[] = "VELMO_CRASH_VAULT";
constexpr char kDirectionVariable[] = "VELMO_CRASH_DIRECTION";
constexpr char kStepVariable[] = "VELMO_CRASH_STEP";
constexpr char kCountVariable[] = "VELMO_CRASH_COUNT";
constexpr char kEraseStep[] = "erasing";

// Removes one entry of the tree it is given, then dies: a crash in the middle of an erase.
class DyingEraser : public VQSecureEraserInterface
{
public:
    void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &) override { removeOneAndDie(path); }
    void securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder, const QString &folderName,
                                  const QString &name, const ErrorBlock &) override
    {
        removeOneAndDie(vaultFolder.pathOf(folderName + QLatin1Char('/') + name));
    }

private:
    static void removeOneAndDie(const QString &path)
    {
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        if (it.hasNext())
            QFile::remove(it.next());
        ::kill(::getpid(), SIGKILL);
    }
};

// Where a run dies: at the `count`th time it reaches `step`. A wide run carries a tree of many
// small files, several at once, so that it dies with files half written on several workers.
struct CrashCase
{
    const char *step;
    VQHideOperation::Direction direction;
    bool wide = false;
    int count = 1;
};

void PrintTo(const CrashCase &c, std::ostream *out)
{
    *out << (c.direction == VQHideOperation::Hide ? "hide-" : "unhide-") << c.step << (c.wide ? "-wide" : "");
}

// Records per batch in the child: the wide tree's run stores many batches before its commit.
constexpr int kCrashBatchLimit = 64;

// The file records of the vault's index: all of them, or those below `runFolder`.
int storedRecords(VQVault &vault, const QString &runFolder = {})
{
    int count = -1;
    auto index = vault.context();
    store::FetchRequest request(VQFileRecord::entityName());
    if (!runFolder.isEmpty())
        request = *VQFileRecord::requestForRunFolders({runFolder});
    index->performAndWait([&] { count = int(index->count(request).value_or(-1)); });
    return count;
}

constexpr int kWideFolders = 10;
constexpr int kWideFiles = 100;

// Many small files (0 to 4 KiB) beside the fixture's tree.
bool addWideTree(const QString &origin)
{
    for (int folder = 0; folder < kWideFolders; ++folder)
        for (int file = 0; file < kWideFiles; ++file)
            if (!testsupport::writeFile(origin + QStringLiteral("/wide-%1/file-%2").arg(folder).arg(file),
                                        testsupport::pattern((folder * kWideFiles + file) * 37 % 4097)))
                return false;
    return true;
}

class HideCrashTest : public HidingFixture, public ::testing::WithParamInterface<CrashCase>
{
protected:
    // Runs the child to its death; false (with its output) when it did not die at the step.
    bool runChild(const CrashCase &c, QString *output)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kVaultVariable), vault->vaultPath());
        environment.insert(QString::fromLatin1(kDirectionVariable), QString::number(c.direction));
        environment.insert(QString::fromLatin1(kStepVariable), QString::fromLatin1(c.step));
        environment.insert(QString::fromLatin1(kCountVariable), QString::number(c.count));
        return runChildUntilKilled("HideCrashChild.DISABLED_RunUntilKilled", environment, output);
    }
};

} // namespace

TEST_P(HideCrashTest, LoadSettlesTheItemOneWayOrTheOther)
{
    const CrashCase &c = GetParam();
    if (c.wide) {
        ASSERT_TRUE(addWideTree(origin));
        original = readTree(origin);
    }
    if (c.direction == VQHideOperation::Unhide) {
        ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
        item->setIsHidden(true);
    }
    item.reset();
    const QString folder = vault->vaultPath();
    vault->unload();

    QString output;
    ASSERT_TRUE(runChild(c, &output)) << output.toStdString();

    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault && vault->openWithPassword(QString::fromLatin1(kPassword), &delegate));
    ASSERT_EQ(vault->items().size(), 1);
    item = vault->items().first();
    const bool atOrigin = QFileInfo::exists(origin);
    EXPECT_NE(atOrigin, item->isHidden()) << "at origin: " << atOrigin << ", hidden: " << item->isHidden();
    // Settled by the load itself: the doctor finds nothing to repair.
    vault->healthCheck();
    EXPECT_FALSE(vault->needTreatment());
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_TRUE(isEmptyOrMissing(vault->vaultPath() + QStringLiteral("/.VSETemp")));
    // No record outlives its run: besides the key record, only those of the hidden tree.
    const QString runFolder = platform::paths::firstComponent(item->vaultResourceKey());
    EXPECT_EQ(storedRecords(*vault) - (atOrigin ? 0 : storedRecords(*vault, runFolder)), 1);
    if (atOrigin) {
        EXPECT_EQ(readTree(origin), original);
        EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
    } else {
        EXPECT_EQ(run(VQHideOperation::Unhide)->resultState(), State::Done);
        EXPECT_EQ(readTree(origin), original);
    }
}

// Every step of a serial run (a small tree), and the same for a wide tree whose files are carried
// by several workers at once, with deaths in the middle of those files in both directions.
const CrashCase kCrashCases[] = {
    {VQItemHideOperation::kStepMovedToTransfer, VQHideOperation::Hide},
    {VQItemHideOperation::kStepEncrypting, VQHideOperation::Hide},
    {VQItemHideOperation::kStepPieceWritten, VQHideOperation::Hide},
    {VQItemHideOperation::kStepEncrypted, VQHideOperation::Hide},
    {VQItemHideOperation::kStepBeforeCommit, VQHideOperation::Hide},
    {VQItemHideOperation::kStepAfterCommit, VQHideOperation::Hide},
    {kEraseStep, VQHideOperation::Hide},
    {VQItemHideOperation::kStepJournalRemoved, VQHideOperation::Hide},
    {VQItemHideOperation::kStepDecrypting, VQHideOperation::Unhide},
    {VQItemHideOperation::kStepPieceWritten, VQHideOperation::Unhide},
    {VQItemHideOperation::kStepDecrypted, VQHideOperation::Unhide},
    {VQItemHideOperation::kStepMovedBack, VQHideOperation::Unhide},
    {VQItemHideOperation::kStepJournalRemoved, VQHideOperation::Unhide},
    {VQItemHideOperation::kStepMovedToTransfer, VQHideOperation::Hide, true},
    {VQItemHideOperation::kStepPieceWritten, VQHideOperation::Hide, true, 300},
    {VQItemHideOperation::kStepRecordsStored, VQHideOperation::Hide, true, 3},
    {VQItemHideOperation::kStepEncrypted, VQHideOperation::Hide, true},
    {VQItemHideOperation::kStepBeforeCommit, VQHideOperation::Hide, true},
    {VQItemHideOperation::kStepAfterCommit, VQHideOperation::Hide, true},
    {kEraseStep, VQHideOperation::Hide, true},
    {VQItemHideOperation::kStepPieceWritten, VQHideOperation::Unhide, true, 300},
    {VQItemHideOperation::kStepDecrypted, VQHideOperation::Unhide, true},
    {VQItemHideOperation::kStepMovedBack, VQHideOperation::Unhide, true},
};

INSTANTIATE_TEST_SUITE_P(Steps, HideCrashTest, ::testing::ValuesIn(kCrashCases),
                         [](const ::testing::TestParamInfo<CrashCase> &param) {
                             return std::string(param.param.direction == VQHideOperation::Hide ? "Hide_"
                                                                                               : "Unhide_") +
                                    param.param.step + (param.param.wide ? "_Wide" : "");
                         });

// The child: opens the vault, runs the operation and dies at the step.
TEST(HideCrashChild, DISABLED_RunUntilKilled)
{
    const QString folder = qEnvironmentVariable(kVaultVariable);
    const auto direction = VQHideOperation::Direction(qEnvironmentVariableIntValue(kDirectionVariable));
    const QByteArray step = qgetenv(kStepVariable);
    const int count = std::max(1, qEnvironmentVariableIntValue(kCountVariable));
    ASSERT_FALSE(folder.isEmpty());
    vaulttest::RecordingDelegate delegate;
    VQVault::Ptr vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault && vault->openWithPassword(QStringLiteral("correct horse"), &delegate));
    ASSERT_EQ(vault->items().size(), 1);
    VQItem::Ptr item = vault->items().first();
    item->setRecordBatchLimit(kCrashBatchLimit);
    if (step == kEraseStep)
        VQSecureEraserInterface::setSharedInstance(std::make_shared<DyingEraser>());
    auto operation = std::make_shared<VQItemHideOperation>(item, vault, direction);
    operation->setErrorsHandler(std::make_shared<RecordingErrorsHandler>());
    std::atomic<int> reached = 0;
    operation->setStepHook([&](const char *name) {
        if (step == name && ++reached >= count)
            ::kill(::getpid(), SIGKILL);
    });
    vaulttest::runOnWorker([&] { operation->start(); });
    ADD_FAILURE() << "the run ended without reaching " << step.constData() << " (result "
                  << operation->resultState() << ")";
}

namespace {
class TransferRecoveryTest : public HidingFixture
{
};
} // namespace

// What nobody accounts for is never erased: a transfer folder with a file and no journal stays, and
// the vault says it needs attention; an empty one and the eraser's staging leftovers go.
TEST_F(TransferRecoveryTest, UnaccountedCopiesStayAndMarkTheVault)
{
    const QString stray =
        tempFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString empty =
        tempFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(testsupport::writeFile(stray + QStringLiteral("/someone.txt"), "whose?"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(
        testsupport::writeFile(vault->vaultPath() + QStringLiteral("/.VSETemp/old/leftover"), "plain"));
    item.reset();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->needTreatment());
    EXPECT_EQ(testsupport::readFile(stray + QStringLiteral("/someone.txt")), QByteArray("whose?"));
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_TRUE(isEmptyOrMissing(vault->vaultPath() + QStringLiteral("/.VSETemp")));
}

namespace {

// Hands every removal to the plain eraser, after noting whether what it was handed holds the entry
// `guarded` (by device and inode): an eraser overwrites what it is given.
class GuardingEraser : public VQSecureEraserInterface
{
public:
    explicit GuardingEraser(const QString &guarded)
    {
        struct stat status = {};
        if (::lstat(QFile::encodeName(guarded).constData(), &status) == 0) {
            m_device = status.st_dev;
            m_inode = status.st_ino;
        }
    }
    void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errors) override
    {
        note(path);
        VQPlainEraser().securelyRemoveFileAtPath(path, errors);
    }
    void securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder, const QString &folderName,
                                  const QString &name, const ErrorBlock &errors) override
    {
        note(vaultFolder.pathOf(QFile::encodeName(folderName + QLatin1Char('/') + name)));
        VQPlainEraser().securelyRemoveVaultEntry(vaultFolder, folderName, name, errors);
    }
    bool handedTheGuardedEntry() const { return m_handed; }

private:
    void note(const QString &path)
    {
        QStringList entries{path};
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(it.next());
        for (const QString &entry : std::as_const(entries)) {
            struct stat status = {};
            if (::lstat(QFile::encodeName(entry).constData(), &status) == 0 && status.st_dev == m_device &&
                status.st_ino == m_inode)
                m_handed = true;
        }
    }

    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_handed = false;
};

// A hidden file whose unhide was cut short after its journal said the tree was decrypted: the file
// stands at its origin again (as the move back left it), and the run's folder is there too.
class UnhideRecoveryTest : public HidingFixture
{
protected:
    void SetUp() override
    {
        HidingFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fileOrigin = path(originRelative);
        ASSERT_TRUE(QDir().mkpath(platform::paths::parent(fileOrigin)));
        ASSERT_TRUE(testsupport::writeFile(fileOrigin, kLetter));
        item = vault->addItemWithOriginURL(fileOrigin, nullptr, kLetter.size(), false);
        ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
        ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
        item->setIsHidden(true);
        ASSERT_FALSE(QFileInfo::exists(fileOrigin));
        hiddenTree = platform::paths::firstComponent(item->vaultResourceKey());
        ASSERT_FALSE(hiddenTree.isEmpty());
        run_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        runFolder = tempFolder() + QLatin1Char('/') + run_;
        ASSERT_TRUE(QDir().mkpath(runFolder));
        const VQTransferJournal journal{VQHideOperation::Unhide, VQTransferJournal::Decrypted,
                                        item->managedObjectID().toString(), item->originPath(),
                                        item->vaultResourceKey()};
        platform::Error error;
        ASSERT_TRUE(journal.write(runFolder, *vault->valueCryptor(), &error))
            << error.toString().toStdString();
        copyName = item->hiddenTreeName().isEmpty() ? item->storedName() : item->hiddenTreeName();
        ASSERT_TRUE(testsupport::writeFile(fileOrigin, kLetter)); // the move back
        itemId = item->managedObjectID().toString();
        item.reset();
    }

    void TearDown() override
    {
        VQSecureEraserInterface::setSharedInstance(m_previousEraser);
        HidingFixture::TearDown();
    }

    VQItem::Ptr loadedItem() const { return vault ? vault->itemWithObjectID(itemId) : nullptr; }
    bool treeStored() const { return QFileInfo::exists(dataFolder() + QLatin1Char('/') + hiddenTree); }
    bool journalKept() const
    {
        return QFileInfo::exists(runFolder + QLatin1String(VQTransferJournal::kSuffix));
    }
    static nlink_t linksOf(const QString &path)
    {
        struct stat status = {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_nlink : 0;
    }

    const QByteArray kLetter = QByteArrayLiteral("Dear reader, this letter was hidden once.");
    QString originRelative = QStringLiteral("Documents/letter.txt"); // set before SetUp
    QString fileOrigin;
    QString hiddenTree;
    QString run_;
    QString runFolder;
    QString copyName;
    QString itemId;
    std::shared_ptr<VQSecureEraserInterface> m_previousEraser = VQSecureEraserInterface::sharedInstance();
};

} // namespace

namespace {

struct MovedBackCase
{
    const char *name;
    bool sameFile; // the run's copy is the file at the origin (a second link)
};

void PrintTo(const MovedBackCase &c, std::ostream *out)
{
    *out << c.name;
}

class UnhideMovedBackTest : public UnhideRecoveryTest, public ::testing::WithParamInterface<MovedBackCase>
{
};

} // namespace

// A power cut right after the move back, on a file system that replays its log, can leave the restored
// file with a name in both folders (one file, two links). That name in the run's folder is the restored
// file itself: the unhide is finished, and the file is never handed to the eraser. Another file that
// stands at the origin is any taken name: the copy goes, the item stays hidden.
TEST_P(UnhideMovedBackTest, AFileMovedBackIsFinishedAndNeverErased)
{
    const MovedBackCase &c = GetParam();
    const QString copy = runFolder + QLatin1Char('/') + copyName;
    if (c.sameFile)
        ASSERT_EQ(::link(QFile::encodeName(fileOrigin).constData(), QFile::encodeName(copy).constData()), 0)
            << std::strerror(errno);
    else
        ASSERT_TRUE(testsupport::writeFile(copy, kLetter));
    const auto eraser = std::make_shared<GuardingEraser>(fileOrigin);
    VQSecureEraserInterface::setSharedInstance(eraser);

    vault = reopen(vault);
    ASSERT_TRUE(vault);
    const VQItem::Ptr loaded = loadedItem();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(eraser->handedTheGuardedEntry()) << "the file at the origin went to the eraser";
    EXPECT_EQ(testsupport::readFile(fileOrigin), kLetter);
    EXPECT_EQ(linksOf(fileOrigin), nlink_t(1));
    EXPECT_FALSE(QFileInfo::exists(runFolder));
    EXPECT_FALSE(journalKept());
    EXPECT_FALSE(vault->needTreatment());
    EXPECT_EQ(loaded->isHidden(), !c.sameFile);
    EXPECT_EQ(treeStored(), !c.sameFile);
    // Settled in the index too.
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(loadedItem());
    EXPECT_EQ(loadedItem()->isHidden(), !c.sameFile);
}

INSTANTIATE_TEST_SUITE_P(Origins, UnhideMovedBackTest,
                         ::testing::Values(MovedBackCase{"the same file under both names", true},
                                           MovedBackCase{"another file at the origin", false}),
                         [](const ::testing::TestParamInfo<MovedBackCase> &param) {
                             return std::string(param.param.sameFile ? "SameFile" : "AnotherFile");
                         });

// The load that finishes an unhide updates the index first: when the index cannot be written, the
// hidden tree and the run's journal stay, and the next load finishes the unhide.
TEST_F(UnhideRecoveryTest, AnIndexThatCannotBeUpdatedKeepsTheTreeForTheNextLoad)
{
    QDir().rmdir(runFolder); // the move back took the copy out of it
    // The index cannot take a write once the load flushes the origin's folder: a folder stands where
    // its journal would be made.
    const QString indexJournal =
        vault->vaultPath() + QLatin1Char('/') + VQVault::kIndexFileName + QStringLiteral("-journal");
    const QString originFolder = QFileInfo(platform::paths::parent(fileOrigin)).canonicalFilePath();
    std::atomic<bool> planted = false;
    {
        testsupport::FileSystemTrace trace;
        trace.setAnnotate([&](const QString &flushed) {
            if (!planted && QFileInfo(flushed).canonicalFilePath() == originFolder)
                planted = QDir().mkdir(indexJournal);
            return QString();
        });
        vault = reopen(vault);
    }
    ASSERT_TRUE(vault);
    ASSERT_TRUE(planted);
    EXPECT_TRUE(treeStored());
    EXPECT_TRUE(journalKept());
    EXPECT_TRUE(vault->needTreatment());
    EXPECT_EQ(testsupport::readFile(fileOrigin), kLetter);

    ASSERT_TRUE(QDir().rmdir(indexJournal));
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    const VQItem::Ptr loaded = loadedItem();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->isHidden());
    EXPECT_FALSE(treeStored());
    EXPECT_FALSE(journalKept());
    EXPECT_FALSE(vault->needTreatment());
    EXPECT_EQ(testsupport::readFile(fileOrigin), kLetter);
}

// The origin two folders down, so that a folder above its own can be swapped.
class UnhideBelowASwappableFolderTest : public UnhideRecoveryTest
{
protected:
    UnhideBelowASwappableFolderTest() { originRelative = QStringLiteral("Documents/Letters/letter.txt"); }
};

// A folder above the origin's swapped for a link after the move back: the load never takes the folder
// reached through the link for the origin's, neither to confirm the restored file nor to flush it
// before the hidden tree goes. The unhide stays unfinished (tree and journal kept) until the origin's
// own folder is back in its place; the next load then finishes it.
TEST_F(UnhideBelowASwappableFolderTest, AFolderSwappedAboveTheOriginIsNeverFlushedForIt)
{
    QDir().rmdir(runFolder); // the move back took the copy out of it
    const QString documents = path(QStringLiteral("Documents"));
    const QString aside = path(QStringLiteral("Documents.real"));
    const QString decoy = path(QStringLiteral("Decoy"));
    ASSERT_TRUE(QDir().rename(documents, aside));
    ASSERT_TRUE(QDir().mkpath(decoy + QStringLiteral("/Letters")));
    ASSERT_TRUE(
        testsupport::writeFile(decoy + QStringLiteral("/Letters/letter.txt"), QByteArrayLiteral("a decoy")));
    ASSERT_TRUE(QFile::link(decoy, documents));
    const QString decoyFolder = QFileInfo(decoy + QStringLiteral("/Letters")).canonicalFilePath();
    std::atomic<bool> decoyFlushed = false;
    {
        testsupport::FileSystemTrace trace;
        trace.setAnnotate([&](const QString &flushed) {
            if (QFileInfo(flushed).canonicalFilePath() == decoyFolder)
                decoyFlushed = true;
            return QString();
        });
        vault = reopen(vault);
    }
    ASSERT_TRUE(vault);
    EXPECT_FALSE(decoyFlushed) << "the folder behind the link was flushed for the origin's";
    EXPECT_TRUE(treeStored());
    EXPECT_TRUE(journalKept());
    EXPECT_TRUE(vault->needTreatment());
    EXPECT_EQ(testsupport::readFile(aside + QStringLiteral("/Letters/letter.txt")), kLetter);

    ASSERT_TRUE(QFile::remove(documents));
    ASSERT_TRUE(QDir().rename(aside, documents));
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    const VQItem::Ptr loaded = loadedItem();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->isHidden());
    EXPECT_FALSE(treeStored());
    EXPECT_FALSE(journalKept());
    EXPECT_FALSE(vault->needTreatment());
    EXPECT_EQ(testsupport::readFile(fileOrigin), kLetter);
}

// --- the primary vault's move ---

namespace {

// A step hook that kills the process, as a power cut would end it, where `step` is reached.
std::function<void(const char *)> killAt(const QByteArray &step)
{
    return [step](const char *reached) {
        if (step == reached)
            ::kill(::getpid(), SIGKILL);
    };
}

// The test name of a case of a step: the step's name, '-' written as '_'.
template<typename Case> std::string stepTestName(const ::testing::TestParamInfo<Case> &param)
{
    std::string name = param.param.step;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

constexpr char kMoveSettingsVariable[] = "VELMO_CRASH_MOVE_SETTINGS";
constexpr char kMoveDocumentsVariable[] = "VELMO_CRASH_MOVE_DOCUMENTS";
constexpr char kMoveDestinationVariable[] = "VELMO_CRASH_MOVE_DESTINATION";
constexpr char kMoveStepVariable[] = "VELMO_CRASH_MOVE_STEP";

// Where a move dies, and whether the folder had moved by then.
struct MoveCrashCase
{
    const char *step;
    bool moved;
};

void PrintTo(const MoveCrashCase &c, std::ostream *out)
{
    *out << c.step;
}

// A primary vault with an item and its notes, moved in a child that dies at the step, then a start
// as the program makes it: the settings read from disk, the location search, the unlock's load.
class VaultMoveCrashTest : public registrytest::VaultManagerFixture,
                           public ::testing::WithParamInterface<MoveCrashCase>
{
protected:
    // The home lies on the build's disk: the vault is never moved into /tmp.
    VaultMoveCrashTest()
        : VaultManagerFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    QString destination() const { return dir.file(QStringLiteral("home/Hidden/MyVault.vvault")); }

    bool runChild(const char *step, QString *output)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kMoveSettingsVariable), settings.fileName());
        environment.insert(QString::fromLatin1(kMoveDocumentsVariable), documentsVault());
        environment.insert(QString::fromLatin1(kMoveDestinationVariable), destination());
        environment.insert(QString::fromLatin1(kMoveStepVariable), QString::fromLatin1(step));
        return runChildUntilKilled("VaultMoveCrashChild.DISABLED_MoveUntilKilled", environment, output);
    }
};

} // namespace

TEST_P(VaultMoveCrashTest, TheNextStartOpensTheVaultWhereItIs)
{
    const MoveCrashCase &c = GetParam();
    withPrimaryVault();
    ASSERT_TRUE(manager->loadAllVaults());
    ASSERT_TRUE(manager->notesVault());
    const QString origin = dir.file(QStringLiteral("files/report.txt"));
    ASSERT_TRUE(testsupport::writeFile(origin, "report"));
    {
        const VQItem::Ptr item = manager->defaultVault()->addItemWithOriginURL(origin, nullptr, 6, false);
        ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    }
    ASSERT_TRUE(QDir().mkpath(platform::paths::parent(destination())));
    manager.reset();
    VQVault::unloadDefaultVault();
    settings.sync();

    QString output;
    ASSERT_TRUE(runChild(c.step, &output)) << output.toStdString();

    const QString expected = c.moved ? destination() : documentsVault();
    const QString other = c.moved ? documentsVault() : destination();
    EXPECT_TRUE(engine::VaultMoveRecord::holdsVault(expected));
    EXPECT_FALSE(platform::entryExistsAtPath(other));

    platform::Settings onDisk(settings.fileName());
    VQVaultManager::Services s = services();
    s.settings = &onDisk;
    VQVaultManager started(s);
    // The vault is known, so the first-run window does not come; nobody was asked anything.
    EXPECT_TRUE(started.defaultVaultExists());
    EXPECT_EQ(started.defaultVaultPath(), expected);
    EXPECT_TRUE(started.missingDefaultVaultPath().isEmpty());
    EXPECT_TRUE(chooser.requests.isEmpty());
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(creationWindows, 0);
    // The record agrees, on disk.
    const platform::Settings record(settings.fileName());
    EXPECT_EQ(record.stringValue(kVQDefaultVaultPathKey), expected);
    EXPECT_EQ(platform::Bookmark::resolve(record.dataValue(kVQDefaultVaultBookmarkKey)), expected);
    EXPECT_FALSE(record.contains(engine::kVaultMoveSourceKey));
    EXPECT_FALSE(record.contains(engine::kVaultMoveDestinationKey));
    // The unlock opens the vault there, with its item and its notes.
    ASSERT_TRUE(started.validateDefaultPassword(registrytest::kPassword));
    ASSERT_TRUE(started.loadAllVaults());
    EXPECT_EQ(started.defaultVault()->vaultPath(), expected);
    ASSERT_EQ(started.items().size(), 1);
    EXPECT_EQ(started.items().first()->originPath(), origin);
    EXPECT_TRUE(started.notesVault());
}

const MoveCrashCase kMoveCrashCases[] = {
    {VQVaultManager::kMoveStepStarting, false},
    {VQVaultManager::kMoveStepRecorded, false},
    {VQVaultManager::kMoveStepRenamed, true},
    {VQVaultManager::kMoveStepSettled, true},
};

INSTANTIATE_TEST_SUITE_P(Steps, VaultMoveCrashTest, ::testing::ValuesIn(kMoveCrashCases),
                         stepTestName<MoveCrashCase>);

// The child: unlocks the primary vault as the program does, then moves it and dies at the step.
TEST(VaultMoveCrashChild, DISABLED_MoveUntilKilled)
{
    const QString documents = qEnvironmentVariable(kMoveDocumentsVariable);
    const QString destination = qEnvironmentVariable(kMoveDestinationVariable);
    const QByteArray step = qgetenv(kMoveStepVariable);
    ASSERT_FALSE(documents.isEmpty() || destination.isEmpty() || step.isEmpty());
    platform::Settings settings(qEnvironmentVariable(kMoveSettingsVariable));
    registrytest::ScriptedVaultChooser chooser;
    registrytest::RecordingLock lock;
    VQVaultManager::Services s = stepChildServices(settings, chooser, lock, documents);
    s.moveStepHook = killAt(step);
    VQVaultManager manager(s);
    ASSERT_TRUE(manager.validateDefaultPassword(registrytest::kPassword));
    ASSERT_TRUE(manager.loadAllVaults());
    const bool moved = manager.moveDefaultVaultToURL(destination);
    ADD_FAILURE() << "the move ended (" << moved << ") without reaching " << step.constData();
}

namespace {

constexpr char kCreateSettingsVariable[] = "VELMO_CRASH_CREATE_SETTINGS";
constexpr char kCreateDocumentsVariable[] = "VELMO_CRASH_CREATE_DOCUMENTS";
constexpr char kCreateStepVariable[] = "VELMO_CRASH_CREATE_STEP";

struct CreationCrashCase
{
    const char *step;
    bool made; // the vault was whole in its place when the kill came
};

void PrintTo(const CreationCrashCase &c, std::ostream *out)
{
    *out << c.step;
}

// The first run's creation of the primary vault in Documents, in a child that dies at the step, then
// a start as the program makes it: the settings read from disk and the location search.
class VaultCreationCrashTest : public registrytest::VaultManagerFixture,
                               public ::testing::WithParamInterface<CreationCrashCase>
{
protected:
    // The home lies on the build's disk: no vault is made in /tmp.
    VaultCreationCrashTest()
        : VaultManagerFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    bool runChild(const char *step, QString *output)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCreateSettingsVariable), settings.fileName());
        environment.insert(QString::fromLatin1(kCreateDocumentsVariable), documentsVault());
        environment.insert(QString::fromLatin1(kCreateStepVariable), QString::fromLatin1(step));
        return runChildUntilKilled("VaultCreationCrashChild.DISABLED_CreateUntilKilled", environment, output);
    }
};

} // namespace

TEST_P(VaultCreationCrashTest, TheNextStartFindsTheWholeVaultOrTheFirstRun)
{
    const CreationCrashCase &c = GetParam();
    const QString documents = platform::paths::parent(documentsVault());
    settings.sync();
    QString output;
    ASSERT_TRUE(runChild(c.step, &output)) << output.toStdString();

    platform::Settings onDisk(settings.fileName());
    VQVaultManager::Services s = services();
    s.settings = &onDisk;
    VQVaultManager started(s);
    const QStringList left =
        QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    EXPECT_FALSE(onDisk.contains(engine::kVaultCreationKey));
    EXPECT_TRUE(chooser.requests.isEmpty());
    EXPECT_TRUE(presenter.shown.isEmpty());
    if (c.made) {
        // The vault is known: the gate comes, and the password chosen opens it.
        EXPECT_TRUE(started.defaultVaultExists());
        EXPECT_EQ(started.defaultVaultPath(), documentsVault());
        EXPECT_EQ(left, QStringList{QStringLiteral("MyVault.vvault")});
        EXPECT_EQ(platform::Settings(settings.fileName()).stringValue(kVQDefaultVaultPathKey),
                  documentsVault());
        ASSERT_TRUE(started.validateDefaultPassword(registrytest::kPassword));
        EXPECT_TRUE(started.loadAllVaults());
        return;
    }
    // Nothing is taken for a vault: the first-run window comes, and makes the vault under the same name.
    EXPECT_FALSE(started.defaultVaultExists());
    EXPECT_TRUE(left.isEmpty()) << "left behind: " << left.join(QLatin1Char(' ')).toStdString();
    const std::optional<engine::VaultPlace> place = engine::VaultPlace::open(documents);
    ASSERT_TRUE(place);
    platform::Error error;
    EXPECT_TRUE(started.createDefaultVaultInPlace(*place, QStringLiteral("MyVault.vvault"),
                                                  registrytest::kPassword, &error))
        << error.toString().toStdString();
    EXPECT_EQ(started.defaultVaultPath(), documentsVault());
    started.unloadDefaultVault();
    EXPECT_TRUE(registrytest::opensWith(documentsVault(), registrytest::kPassword));
}

const CreationCrashCase kCreationCrashCases[] = {
    {VQVaultManager::kCreationStepRecorded, false}, {VQVault::kCreationStepFolderMade, false},
    {VQVault::kCreationStepOpened, false},          {VQVault::kCreationStepFlushed, false},
    {VQVault::kCreationStepPlaced, true},
};

INSTANTIATE_TEST_SUITE_P(Steps, VaultCreationCrashTest, ::testing::ValuesIn(kCreationCrashCases),
                         stepTestName<CreationCrashCase>);

// The child: a start without a primary vault, then the first run's creation in Documents, dying at
// the step.
TEST(VaultCreationCrashChild, DISABLED_CreateUntilKilled)
{
    const QString documents = qEnvironmentVariable(kCreateDocumentsVariable);
    const QByteArray step = qgetenv(kCreateStepVariable);
    ASSERT_FALSE(documents.isEmpty() || step.isEmpty());
    platform::Settings settings(qEnvironmentVariable(kCreateSettingsVariable));
    registrytest::ScriptedVaultChooser chooser;
    registrytest::RecordingLock lock;
    VQVaultManager::Services s = stepChildServices(settings, chooser, lock, documents);
    s.createStepHook = killAt(step);
    VQVaultManager manager(s);
    ASSERT_FALSE(manager.defaultVaultExists());
    const std::optional<engine::VaultPlace> place =
        engine::VaultPlace::open(platform::paths::parent(documents));
    ASSERT_TRUE(place);
    const bool made = manager.createDefaultVaultInPlace(*place, platform::paths::lastComponent(documents),
                                                        registrytest::kPassword);
    ADD_FAILURE() << "the creation ended (" << made << ") without reaching " << step.constData();
}
