#include "HidingTestSupport.h"
#include "platform/fs/FileMove.h"
#include "store/Context.h"
#include "vault/cryptors/VQPathCryptor.h"

#include <QSet>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/xattr.h>

using namespace hidingtest;
using State = VQHideOperation::ResultState;

namespace {

class VQItemHideOperationTest : public HidingFixture
{
protected:
    int storedRecords()
    {
        int count = -1;
        auto index = vault->context();
        index->performAndWait([&] {
            count = int(index->count(store::FetchRequest(QStringLiteral("VQFileRecord"))).value_or(-1));
        });
        return count;
    }
};

} // namespace

// The whole road: the tree goes into the data folder under scrambled names, the plain copy goes,
// the records are in the index file (a fresh opening sees them), and unhiding brings back every
// byte and removes the encrypted tree.
TEST_F(VQItemHideOperationTest, HidesAndUnhidesATreeByteForByte)
{
    auto hide = run(VQHideOperation::Hide);
    EXPECT_EQ(hide->resultState(), State::Done);
    EXPECT_TRUE(hide->isFinished());
    EXPECT_FALSE(hide->isExecuting());
    EXPECT_FALSE(QFileInfo::exists(origin));
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_FALSE(isEmptyOrMissing(dataFolder()));
    EXPECT_GE(hide->progress(), 99.0);
    EXPECT_TRUE(errors->calls.isEmpty()) << errors->calls.join(QLatin1Char(',')).toStdString();
    const QString key = item->vaultResourceKey();
    ASSERT_FALSE(key.isEmpty());

    item->setIsHidden(true);
    item.reset();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 1);
    item = vault->items().first();
    EXPECT_EQ(item->vaultResourceKey(), key);

    auto unhide = run(VQHideOperation::Unhide);
    EXPECT_EQ(unhide->resultState(), State::Done);
    EXPECT_EQ(readTree(origin), original);
    EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_TRUE(item->vaultResourceKey().isEmpty());
}

// A cancel at each point of a hide puts the file back untouched and leaves nothing in the vault,
// records of batches already written included.
TEST_F(VQItemHideOperationTest, CancelAtEveryStepOfAHidePutsTheFileBack)
{
    const int records = storedRecords();
    for (const char *stepName :
         {VQItemHideOperation::kStepMovedToTransfer, VQItemHideOperation::kStepEncrypting,
          VQItemHideOperation::kStepRecordsStored, VQItemHideOperation::kStepBeforeCommit}) {
        SCOPED_TRACE(stepName);
        item->setRecordBatchLimit(2);
        auto operation = run(VQHideOperation::Hide, [&](const char *name) {
            if (std::string_view(name) == stepName)
                item->hideOperation()->cancel();
        });
        EXPECT_EQ(operation->resultState(), State::Cancelled);
        EXPECT_EQ(readTree(origin), original);
        EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
        EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
        EXPECT_TRUE(item->vaultResourceKey().isEmpty());
        EXPECT_EQ(storedRecords(), records);
    }
}

// A ciphertext damaged once written, before the check reads it back, stops the hide: the original
// stays, nothing is committed, nothing is left in the vault. The damage is done after each piece a
// stored copy receives (a byte of the piece just written), for a file written as a stream of pieces
// and read back alongside by a thread of the check's own, for one checked once it is whole, and for
// one written in a single piece.
class DamagedCiphertextTest : public VQItemHideOperationTest,
                              public ::testing::WithParamInterface<const char *>
{
};

TEST_P(DamagedCiphertextTest, StopsTheHideAndKeepsTheOriginal)
{
    ASSERT_TRUE(testsupport::writeFile(origin + QStringLiteral("/middle.bin"), testsupport::pattern(5000)));
    ASSERT_TRUE(
        testsupport::writeFile(origin + QStringLiteral("/large.bin"), testsupport::pattern(6 * 1048576 + 7)));
    original = readTree(origin);
    const int records = storedRecords();
    item->setRecordBatchLimit(2); // some records reach the index before the check
    const QString storedName = VQPathCryptor::encodeString(QFile::decodeName(GetParam()));
    std::mutex mutex;
    QSet<qint64> damaged; // the offsets flipped already, each once
    auto operation = run(VQHideOperation::Hide, [&](const char *name) {
        if (std::string_view(name) != VQItemHideOperation::kStepPieceWritten)
            return;
        std::lock_guard lock(mutex);
        QDirIterator it(dataFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            const qint64 at = file.size() - 100;
            if (file.fileName().section(QLatin1Char('/'), -1) != storedName || at < 0 ||
                damaged.contains(at) || !file.open(QIODevice::ReadWrite))
                continue;
            file.seek(at);
            const char byte = file.read(1).at(0);
            file.seek(at);
            file.write(QByteArray(1, char(byte ^ 0x20)));
            damaged.insert(at);
        }
    });
    EXPECT_FALSE(damaged.isEmpty());
    EXPECT_EQ(operation->resultState(), State::Failed);
    EXPECT_EQ(errors->calls, QStringList{QStringLiteral("encrypt")});
    EXPECT_EQ(readTree(origin), original);
    EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_TRUE(item->vaultResourceKey().isEmpty());
    EXPECT_EQ(storedRecords(), records);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedCiphertextTest,
                         ::testing::Values("large.bin", "big.bin", "middle.bin"),
                         [](const ::testing::TestParamInfo<const char *> &param) {
                             return std::string(param.param).substr(0, std::string(param.param).find('.'));
                         });

// A file that vanished before its hide: the handler says so, the item leaves the vault.
TEST_F(VQItemHideOperationTest, MissingFileRemovesTheItem)
{
    QDir(origin).removeRecursively();
    errors->answerMissing = true;
    auto operation = run(VQHideOperation::Hide);
    EXPECT_EQ(operation->resultState(), State::Failed);
    EXPECT_EQ(errors->calls, QStringList{QStringLiteral("moveToTemp")});
    EXPECT_EQ(errors->codes, QList<int>{platform::ErrorCode::FileNoSuchFile});
    EXPECT_TRUE(vault->items().isEmpty());
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
}

// When the file cannot go back after a cancel, the result says that it needs attention, and the
// file is still there, in the transfer folder.
TEST_F(VQItemHideOperationTest, FileThatCannotGoBackEndsAsNotPutBack)
{
    auto operation = run(VQHideOperation::Hide, [&](const char *name) {
        if (std::string_view(name) != VQItemHideOperation::kStepEncrypting)
            return;
        // Something else takes the origin's place while the hide runs.
        testsupport::writeFile(origin, "a newcomer");
        item->hideOperation()->cancel();
    });
    EXPECT_EQ(operation->resultState(), State::NotPutBack);
    EXPECT_EQ(errors->calls, (QStringList{QStringLiteral("moveBack"), QStringLiteral("leftInTemp")}));
    EXPECT_EQ(errors->codes.first(), platform::ErrorCode::FileWriteFileExists);
    EXPECT_EQ(testsupport::readFile(origin), QByteArray("a newcomer"));
    EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
    QDirIterator transfer(tempFolder(), QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_TRUE(transfer.hasNext());
    EXPECT_EQ(readTree(transfer.next() + QStringLiteral("/Project")), original);
}

// The vault folder moved away during a hide (renamed, or swapped for another folder) is no pulled
// drive: the cancelled run is undone through the folder it holds, the file is back whole, nothing
// stays in either folder, and the user is told that the vault's folder was moved or replaced.
TEST_F(VQItemHideOperationTest, AVaultFolderSwappedDuringAHideIsToldAsSwappedAndLosesNothing)
{
    const QString vaultPath = vault->vaultPath();
    const QString movedTo = path(QStringLiteral("Moved.vvault"));
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "swapped for another folder" : "renamed away");
        errors = std::make_shared<RecordingErrorsHandler>();
        auto operation = run(VQHideOperation::Hide, [&](const char *name) {
            if (std::string_view(name) != VQItemHideOperation::kStepEncrypting)
                return;
            ASSERT_EQ(
                ::rename(QFile::encodeName(vaultPath).constData(), QFile::encodeName(movedTo).constData()),
                0);
            if (replaced) {
                ASSERT_TRUE(QDir().mkpath(vaultPath + QLatin1Char('/') + VQVault::kDataFolderName));
            }
            item->hideOperation()->cancel();
        });
        EXPECT_EQ(operation->resultState(), State::Cancelled);
        ASSERT_EQ(errors->calls, QStringList{QStringLiteral("tempFolder")});
        EXPECT_TRUE(VQVault::isFolderReplacedError(errors->reported.first()))
            << errors->reported.first().toString().toStdString();
        EXPECT_EQ(readTree(origin), original);
        EXPECT_TRUE(isEmptyOrMissing(movedTo + QLatin1Char('/') + VQVault::kDataFolderName));
        if (replaced) {
            EXPECT_TRUE(isEmptyOrMissing(vaultPath + QLatin1Char('/') + VQVault::kDataFolderName));
        }
        EXPECT_TRUE(item->vaultResourceKey().isEmpty());
        // The vault folder back in its place, for the next round.
        if (replaced) {
            ASSERT_TRUE(QDir(vaultPath).removeRecursively());
        }
        ASSERT_EQ(::rename(QFile::encodeName(movedTo).constData(), QFile::encodeName(vaultPath).constData()),
                  0);
    }
}

// An unhide whose origin is taken: the user chooses another folder, and the item's origin follows;
// or chooses to overwrite, and what stood there goes.
TEST_F(VQItemHideOperationTest, UnhideIntoATakenOriginAsksWhereToGo)
{
    ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
    item->setIsHidden(true);
    ASSERT_TRUE(testsupport::writeFile(origin, "in the way"));
    const QString elsewhere = path(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    errors->answerNewLocation = elsewhere;
    auto unhide = run(VQHideOperation::Unhide);
    EXPECT_EQ(unhide->resultState(), State::Done);
    EXPECT_EQ(errors->codes, QList<int>{platform::ErrorCode::FileWriteFileExists});
    EXPECT_EQ(item->originPath(), elsewhere + QStringLiteral("/Project"));
    EXPECT_EQ(readTree(elsewhere + QStringLiteral("/Project")), original);
    EXPECT_EQ(testsupport::readFile(origin), QByteArray("in the way"));

    item->setIsHidden(false);
    ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
    item->setIsHidden(true);
    ASSERT_TRUE(testsupport::writeFile(elsewhere + QStringLiteral("/Project"), "in the way again"));
    errors->answerNewLocation.clear();
    errors->answerOverwrite = true;
    errors->moveBackAnswersLeft = 1;
    EXPECT_EQ(run(VQHideOperation::Unhide)->resultState(), State::Done);
    EXPECT_EQ(readTree(elsewhere + QStringLiteral("/Project")), original);
}

// An item whose stored origin names no place (a damaged or foreign record) can still be unhidden:
// the user is asked for a place, and the item comes back there under its stored name, or the name
// its hidden tree was stored under.
TEST_F(VQItemHideOperationTest, AnItemWithAnUnusableOriginIsUnhiddenToAChosenPlace)
{
    ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
    item->setIsHidden(true);
    struct Case
    {
        const char *name;
        QString origin;
        QString comesBackAs;
    };
    const Case cases[] = {
        {"empty", QString(), QStringLiteral("Project")},
        {"the root", QStringLiteral("/"), QStringLiteral("Project")},
        {"a parent component", path(QStringLiteral("Documents/..")), QStringLiteral("Project")},
        {"relative", QStringLiteral("Documents/Renamed"), QStringLiteral("Renamed")},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString elsewhere = path(QStringLiteral("Elsewhere%1").arg(++round));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        item->setOriginPath(c.origin);
        errors->codes.clear();
        errors->calls.clear();
        errors->answerNewLocation = elsewhere;
        errors->moveBackAnswersLeft = 1;
        EXPECT_EQ(run(VQHideOperation::Unhide)->resultState(), State::Done);
        EXPECT_EQ(errors->calls, QStringList{QStringLiteral("moveBack")});
        const QString back = elsewhere + QLatin1Char('/') + c.comesBackAs;
        EXPECT_EQ(item->originPath(), back);
        EXPECT_EQ(readTree(back), original);
        // Hidden again from there for the next case.
        item->setIsHidden(false);
        ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
        item->setIsHidden(true);
    }
}

// A cancelled or failed unhide leaves the item hidden, its tree whole, and no plain copy behind.
TEST_F(VQItemHideOperationTest, CancelledUnhideKeepsTheItemHidden)
{
    ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
    item->setIsHidden(true);
    const auto stored = readTree(dataFolder());
    auto unhide = run(VQHideOperation::Unhide, [&](const char *name) {
        if (std::string_view(name) == VQItemHideOperation::kStepDecrypting)
            item->hideOperation()->cancel();
    });
    EXPECT_EQ(unhide->resultState(), State::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(origin));
    EXPECT_EQ(readTree(dataFolder()), stored);
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_FALSE(item->vaultResourceKey().isEmpty());
}

// An empty file makes one finite step of progress; an empty resource key removes nothing.
TEST_F(VQItemHideOperationTest, EmptyItemAndEmptyKeyAreHarmless)
{
    const QString emptyOrigin = path(QStringLiteral("Documents/empty.txt"));
    ASSERT_TRUE(testsupport::writeFile(emptyOrigin, QByteArray()));
    VQItem::Ptr empty = vault->addItemWithOriginURL(emptyOrigin, nullptr, 0, false);
    ASSERT_TRUE(empty->setupAndSaveToParentContext(true));
    ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done); // fills the data folder
    const auto stored = readTree(dataFolder());

    auto operation = std::make_shared<VQItemHideOperation>(empty, vault, VQHideOperation::Hide);
    operation->setErrorsHandler(errors);
    vaulttest::runOnWorker([&] { operation->start(); });
    EXPECT_EQ(operation->resultState(), State::Done);
    EXPECT_TRUE(std::isfinite(operation->progress()));
    EXPECT_LE(operation->progress(), 100.0);

    auto keyless = std::make_shared<VQItemHideOperation>(item, vault, VQHideOperation::Unhide);
    item->clearPersistentFileRecords();
    keyless->cleanVault();
    auto withEmptyStored = readTree(dataFolder());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_TRUE(withEmptyStored.contains(it.key())) << it.key().toStdString();
}

// A tag chosen when the item was added lands on the hidden item's stored attributes and comes back
// on the file's tags when it is unhidden.
TEST_F(VQItemHideOperationTest, TagChosenAtIntakeIsStoredWithTheHiddenItem)
{
    item->setExternalTagBuffer(QStringLiteral("Work"));
    auto hide = run(VQHideOperation::Hide);
    ASSERT_EQ(hide->resultState(), State::Done);
    EXPECT_EQ(item->tagNames(), QStringList{QStringLiteral("Work")});

    item->setIsHidden(true);
    auto unhide = run(VQHideOperation::Unhide);
    ASSERT_EQ(unhide->resultState(), State::Done);
    char value[256] = {};
    const ssize_t size =
        ::lgetxattr(QFile::encodeName(origin).constData(), "user.xdg.tags", value, sizeof value - 1);
    EXPECT_EQ(QByteArray(value, size < 0 ? 0 : size), QByteArray("Work"));
}

namespace {

// The folder the item was hidden from, swapped while it was hidden by someone who may write its
// parent: for a link to a folder of theirs, or for a new folder of the same name.
class OriginFolderSwapTest : public HidingFixture, public ::testing::WithParamInterface<bool>
{
};

} // namespace

// The plain copy never goes into the swapped folder (or through the link): the user is asked for a
// place, as for a missing origin, also after the vault was loaded again.
TEST_P(OriginFolderSwapTest, AnUnhideAsksForAPlaceInsteadOfEnteringASwappedFolder)
{
    const bool asLink = GetParam();
    ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
    item.reset();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 1);
    item = vault->items().first();
    ASSERT_TRUE(item->isHidden());

    const QString documents = path(QStringLiteral("Documents"));
    const QString stranger = path(QStringLiteral("Stranger"));
    ASSERT_TRUE(QDir().mkpath(stranger));
    ASSERT_TRUE(QDir().rename(documents, path(QStringLiteral("Documents.old"))));
    if (asLink)
        ASSERT_EQ(
            ::symlink(QFile::encodeName(stranger).constData(), QFile::encodeName(documents).constData()), 0);
    else
        ASSERT_TRUE(QDir().mkpath(documents));
    const QString chosen = path(QStringLiteral("Chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    errors->answerNewLocation = chosen;

    auto unhide = run(VQHideOperation::Unhide);
    EXPECT_EQ(unhide->resultState(), State::Done);
    EXPECT_EQ(errors->calls, QStringList{QStringLiteral("moveBack")});
    EXPECT_EQ(errors->codes, QList<int>{platform::ErrorCode::FileNoSuchFile});
    EXPECT_TRUE(isEmptyOrMissing(stranger));
    EXPECT_TRUE(isEmptyOrMissing(documents));
    EXPECT_EQ(item->originPath(), chosen + QStringLiteral("/Project"));
    EXPECT_EQ(readTree(chosen + QStringLiteral("/Project")), original);
}

INSTANTIATE_TEST_SUITE_P(Swaps, OriginFolderSwapTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return std::string(param.param ? "Link" : "NewFolder");
                         });
