// Hiding and unhiding on a full volume: the run fails with "not enough space", the user's file and
// the hidden tree are both whole afterwards. A vault's work runs on many threads, so the volume is
// mounted in a child process (this executable, running a disabled test) that has a private mount
// namespace of its own (`unshare --mount`).

#include "ChildMountNamespace.h"
#include "HidingTestSupport.h"
#include "engine/hiding/VQHideOperationProgressDelegate.h"
#include "platform/fs/FileMove.h"
#include "shared/TKFileSizer.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace hidingtest;
using State = VQHideOperation::ResultState;

namespace {

constexpr char kFolderVariable[] = "VELMO_FULL_DISK_FOLDER";

void runChild(const char *name)
{
    testsupport::TempDir dir;
    QProcessEnvironment variables;
    variables.insert(QString::fromLatin1(kFolderVariable), dir.path());
    testsupport::expectTestPassesInOwnMountNamespace(
        QStringLiteral("FullDiskChild.DISABLED_") + QString::fromLatin1(name), variables, "a tmpfs");
}

// A vault and a folder to hide on a small tmpfs of their own, in the child.
class FullDiskChild : public HidingFixture
{
protected:
    void SetUp() override
    {
        const QString folder = qEnvironmentVariable(kFolderVariable);
        ASSERT_FALSE(folder.isEmpty());
        if (::mount("velmo-test", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=8m") != 0)
            GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
        volume = folder;
        vault = VQVault::createVaultAtURL(volume + QStringLiteral("/Vault.vvault"),
                                          QString::fromLatin1(kPassword), &delegate);
        ASSERT_TRUE(vault);
        origin = volume + QStringLiteral("/Documents/big.bin");
        ASSERT_TRUE(testsupport::writeFile(origin, testsupport::pattern(3 * 1048576 + 11)));
        item = vault->addItemWithOriginURL(origin, nullptr, 3 * 1048576 + 11, false);
        ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    }
    void TearDown() override
    {
        item.reset();
        if (vault)
            vault->unload();
    }
    // Fills the volume until at most `room` bytes are free.
    bool fill(qint64 room)
    {
        QFile filler(volume + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray chunk(65536, 'f');
        while (platform::freeSpaceForPath(volume).value_or(0) > quint64(room) &&
               filler.write(chunk) == chunk.size())
            filler.flush();
        return true;
    }

    QString volume;
};

} // namespace

TEST(FullDiskTest, HideOntoAFullVolumeFailsAndKeepsTheFile)
{
    runChild("Hide");
}

TEST(FullDiskTest, UnhideOntoAFullVolumeFailsAndKeepsTheItemHidden)
{
    runChild("Unhide");
}

TEST(FullDiskTest, HideFromAReadOnlyFolderFailsAndKeepsTheFile)
{
    runChild("ReadOnlyOrigin");
}

TEST(FullDiskTest, ASparseFileLargerThanTheRoomFailsBeforeAnythingIsWritten)
{
    runChild("SparseFile");
}

TEST_F(FullDiskChild, DISABLED_ReadOnlyOrigin)
{
    if (IsSkipped())
        return;
    const QByteArray documents = QFile::encodeName(volume + QStringLiteral("/Documents"));
    if (::mount(documents.constData(), documents.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, documents.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        GTEST_SKIP() << "a read-only bind mount failed: " << std::strerror(errno);
    auto operation = run(VQHideOperation::Hide);
    EXPECT_EQ(operation->resultState(), State::Failed);
    EXPECT_EQ(errors->calls, QStringList{QStringLiteral("moveToTemp")});
    EXPECT_EQ(testsupport::readFile(origin), testsupport::pattern(3 * 1048576 + 11));
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
    ::umount(documents.constData());
}

TEST_F(FullDiskChild, DISABLED_Hide)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(fill(2 * 1048576));
    auto operation = run(VQHideOperation::Hide);
    EXPECT_EQ(operation->resultState(), State::Failed);
    EXPECT_EQ(errors->calls, QStringList{QStringLiteral("encrypt")});
    EXPECT_EQ(errors->codes, QList<int>{platform::ErrorCode::FileWriteOutOfSpace});
    EXPECT_EQ(testsupport::readFile(origin), testsupport::pattern(3 * 1048576 + 11));
    EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_FALSE(item->isHidden());
}

TEST_F(FullDiskChild, DISABLED_Unhide)
{
    if (IsSkipped())
        return;
    ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
    item->setIsHidden(true);
    const auto stored = readTree(dataFolder());
    ASSERT_TRUE(fill(1048576));
    auto unhide = run(VQHideOperation::Unhide);
    EXPECT_EQ(unhide->resultState(), State::Failed);
    EXPECT_EQ(errors->codes, QList<int>{platform::ErrorCode::FileWriteOutOfSpace});
    EXPECT_FALSE(QFileInfo::exists(origin));
    EXPECT_EQ(readTree(dataFolder()), stored);
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));

    QFile::remove(volume + QStringLiteral("/filler"));
    errors->calls.clear();
    EXPECT_EQ(run(VQHideOperation::Unhide)->resultState(), State::Done);
    EXPECT_EQ(testsupport::readFile(origin), testsupport::pattern(3 * 1048576 + 11));
}

namespace {
struct CountingProgress : VQHideOperationProgressDelegate
{
    void didUpdateProgress(VQItemHideOperation *, double, quint64) override { ++steps; }
    std::atomic<int> steps = 0;
};
} // namespace

// A file of 32 MiB that holds a few bytes (the rest a hole) takes almost no blocks, so the room it
// seems to need fits the 8 MiB volume; its encryption would write all 32 MiB. The hide fails for
// want of room before it writes anything.
TEST_F(FullDiskChild, DISABLED_SparseFile)
{
    if (IsSkipped())
        return;
    const QString sparse = volume + QStringLiteral("/Documents/disk.img");
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("start"), 5);
        ASSERT_TRUE(file.resize(32 * 1048576));
        ASSERT_TRUE(file.seek(32 * 1048576 - 3));
        ASSERT_EQ(file.write("end"), 3);
    }
    const QByteArray content = testsupport::readFile(sparse);
    const quint64 measured = TKFileSizer::itemSizeAtPath(sparse);
    ASSERT_LT(measured, platform::freeSpaceForPath(volume).value_or(0)) << "the file is not sparse here";
    item = vault->addItemWithOriginURL(sparse, nullptr, measured, false);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));

    CountingProgress progress;
    auto operation = std::make_shared<VQItemHideOperation>(item, vault, VQHideOperation::Hide);
    operation->setErrorsHandler(errors);
    operation->setProgressDelegate(&progress);
    vaulttest::runOnWorker([&] { operation->start(); });
    EXPECT_EQ(operation->resultState(), State::Failed);
    EXPECT_EQ(errors->codes, QList<int>{platform::ErrorCode::FileWriteOutOfSpace});
    EXPECT_EQ(progress.steps, 0) << "the encryption wrote before it failed";
    EXPECT_EQ(testsupport::readFile(sparse), content);
    EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_FALSE(item->isHidden());
}
