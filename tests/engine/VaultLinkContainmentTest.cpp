// Links and special files planted inside a vault folder (in the place of its staging, transfer and
// data folders, or of a folder on an item's hidden path) and another volume mounted there, through
// what touches the inside of a vault: loading (the transfer recovery), the doctor's check and
// repair, and the unhide with the removal of the hidden tree. Nothing outside the vault may
// change (a canary folder outside is compared entry by entry, modes and contents), and a vault
// whose own folders are not its own is marked as needing repair.
#include "FsSnapshot.h"
#include "HidingTestSupport.h"
#include "engine/eraser/VQSecureEraser.h"
#include "platform/Paths.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVaultDoctorInterface.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hidingtest;

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Every entry below `root` (and `root` itself as "."): its kind and mode, and a file's bytes or a
// link's target. Read straight from the file system, links not followed.
QMap<QString, QByteArray> canaryState(const QString &root)
{
    QMap<QString, QByteArray> state;
    const auto note = [&](const QString &path, const QString &relative) {
        struct stat st = {};
        if (::lstat(native(path).constData(), &st) != 0)
            return;
        QByteArray value = QByteArray::number(uint(st.st_mode), 8) + ':';
        if (S_ISREG(st.st_mode))
            value += testsupport::readFile(path);
        else if (S_ISLNK(st.st_mode))
            value += fstest::linkTarget(path);
        state.insert(relative, value);
    };
    note(root, QStringLiteral("."));
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        note(path, path.mid(root.size() + 1));
    }
    return state;
}

// What a hostile folder holds: files, a folder, an empty folder named like a transfer folder and
// a name like a journal write cut short, so that whatever lists it by path finds work to do.
void fillCanary(const QString &root)
{
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/precious.txt"), "the user's words"));
    ASSERT_TRUE(
        testsupport::writeFile(root + QStringLiteral("/photos/one.jpg"), testsupport::pattern(70000)));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/0B5F6C2E-3A1D-4C8E-9F00-1234567890AB")));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/.tabula-0123456789abcdef0123456789abcdef.new"),
                                       "half a journal"));
    ASSERT_EQ(::chmod(native(root).constData(), 0755), 0);
}

// What is planted, and where.
enum class Plant {
    StagingLink,      // ".VSETemp" is a link to the canary
    StagingFile,      // ".VSETemp" is a regular file
    StagingFifo,      // ".VSETemp" is a FIFO
    TransferLink,     // ".vvault_temp" is a link to the canary
    DataLink,         // "Radezuza" is a link to the canary
    HiddenFolderLink, // the hidden tree's top folder is a link to where the tree was moved
};

const char *plantName(Plant plant)
{
    switch (plant) {
    case Plant::StagingLink:
        return "staging folder is a link";
    case Plant::StagingFile:
        return "staging folder is a file";
    case Plant::StagingFifo:
        return "staging folder is a FIFO";
    case Plant::TransferLink:
        return "transfer folder is a link";
    case Plant::DataLink:
        return "data folder is a link";
    case Plant::HiddenFolderLink:
        return "a folder on the hidden path is a link";
    }
    return "?";
}

// Whether the plant takes the place of one of the vault's own folders.
bool replacesOwnFolder(Plant plant)
{
    return plant != Plant::HiddenFolderLink;
}

class VaultLinkContainmentTest : public HidingFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        HidingFixture::SetUp();
        canary = path(QStringLiteral("canary"));
        ASSERT_TRUE(QDir().mkpath(canary));
        if (secureEraser()) {
            eraser = std::make_shared<VQSecureEraser>([] { return VQFileRemoveOperation::Method{true, 0}; });
            VQSecureEraserInterface::setSharedInstance(eraser);
        }
    }
    void TearDown() override
    {
        if (eraser)
            eraser->waitUntilIdle();
        VQSecureEraserInterface::setSharedInstance(nullptr);
        if (vault)
            vault->unload();
    }

    bool secureEraser() const { return GetParam(); }
    void waitForEraser()
    {
        if (eraser)
            eraser->waitUntilIdle();
    }

    QString inVault(const QString &name) const { return vault->vaultPath() + QLatin1Char('/') + name; }

    // Plants `plant` among the vault's own folders (the hidden-path case is planted by the unhide).
    void plantOwnFolder(Plant plant)
    {
        const QString staging = inVault(QStringLiteral(".VSETemp"));
        ::rmdir(native(staging).constData()); // the eraser's, when it made one (empty when idle)
        switch (plant) {
        case Plant::StagingLink:
            ASSERT_EQ(::symlink(native(canary).constData(), native(staging).constData()), 0);
            break;
        case Plant::StagingFile:
            ASSERT_TRUE(testsupport::writeFile(staging, "not a folder"));
            break;
        case Plant::StagingFifo:
            ASSERT_EQ(::mkfifo(native(staging).constData(), 0600), 0);
            break;
        case Plant::TransferLink:
            ASSERT_TRUE(QDir(vault->tempStorageURL()).removeRecursively());
            ASSERT_EQ(::symlink(native(canary).constData(), native(vault->tempStorageURL()).constData()), 0);
            break;
        case Plant::DataLink:
            ASSERT_TRUE(QDir(vault->vaultDataURL()).removeRecursively());
            ASSERT_EQ(::symlink(native(canary).constData(), native(vault->vaultDataURL()).constData()), 0);
            break;
        case Plant::HiddenFolderLink:
            break;
        }
    }

    // Loads the vault folder anew (the transfer recovery runs) and checks its health.
    void loadAgain()
    {
        vault = reopen(vault);
        ASSERT_TRUE(vault);
        vault->healthCheck();
    }

    QString canary;
    std::shared_ptr<VQSecureEraser> eraser;
};

const Plant kOwnFolderPlants[] = {Plant::StagingLink, Plant::StagingFile, Plant::StagingFifo,
                                  Plant::TransferLink, Plant::DataLink};

// Loading a vault whose own folders are planted links or special files reaches nothing through
// them, and marks the vault as needing repair; the doctor's repair does nothing through them
// either and leaves the mark.
TEST_P(VaultLinkContainmentTest, LoadAndRepairReachNothingThroughPlantedFolders)
{
    for (const Plant plant : kOwnFolderPlants) {
        SCOPED_TRACE(plantName(plant));
        if (!vault) {
            vault = create(QStringLiteral("Vault-%1.vvault").arg(int(plant)));
            ASSERT_TRUE(vault);
        }
        QDir(canary).removeRecursively();
        fillCanary(canary);
        const QMap<QString, QByteArray> before = canaryState(canary);
        plantOwnFolder(plant);

        loadAgain();
        waitForEraser();
        EXPECT_EQ(canaryState(canary), before) << "the load changed what the plant leads to";
        EXPECT_TRUE(vault->needTreatment()) << "the vault is not marked as needing repair";

        bool treated = true;
        vaulttest::runOnWorker([&] {
            vault->doctor()->beginTreatment();
            treated = vault->doctor()->treatVault();
        });
        waitForEraser();
        EXPECT_FALSE(treated) << "a repair cannot mend what is not the vault's";
        EXPECT_TRUE(vault->needTreatment());
        EXPECT_EQ(canaryState(canary), before) << "the repair changed what the plant leads to";
        vault->unload();
        vault.reset();
    }
}

// A volume mounted in the place of the staging folder is another device: its files stay, and the
// vault is marked. (The plain eraser runs on the thread that sees the mount.)
TEST_P(VaultLinkContainmentTest, StagingFolderOnAnotherVolumeIsLeftAlone)
{
    if (secureEraser())
        GTEST_SKIP() << "the secure eraser's threads do not see a mount of the test's own namespace";
    const QString staging = inVault(QStringLiteral(".VSETemp"));
    ASSERT_TRUE(QDir().mkpath(staging));
    QMap<QString, QByteArray> before;
    QMap<QString, QByteArray> afterLoad;
    QMap<QString, QByteArray> afterRepair;
    bool marked = false;
    bool treated = true;
    const QString skip = vaulttest::runWithTmpfs(staging, "size=4m", [&] {
        fillCanary(staging);
        before = canaryState(staging);
        loadAgain();
        afterLoad = canaryState(staging);
        marked = vault->needTreatment();
        vault->doctor()->beginTreatment();
        treated = vault->doctor()->treatVault();
        afterRepair = canaryState(staging);
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    EXPECT_EQ(afterLoad, before) << "the load erased files of another volume";
    EXPECT_EQ(afterRepair, before) << "the repair erased files of another volume";
    EXPECT_TRUE(marked);
    EXPECT_FALSE(treated);
}

// An unhide whose data folder, staging folder or hidden path is swapped for a link (or the staging
// folder for a file, so that the clean-up falls back to erasing in place) after the copy went back:
// the removal of the hidden tree reaches nothing through the link, the user's file is back, and a
// vault whose own folder was replaced is marked.
TEST_P(VaultLinkContainmentTest, UnhideRemovesNothingThroughPlantedLinks)
{
    const Plant plants[] = {Plant::DataLink, Plant::StagingLink, Plant::HiddenFolderLink, Plant::StagingFile};
    for (const Plant plant : plants) {
        for (const bool withStagingFile : {false, true}) {
            if ((plant == Plant::StagingFile || plant == Plant::StagingLink) && withStagingFile)
                continue;
            SCOPED_TRACE(plantName(plant));
            SCOPED_TRACE(withStagingFile ? "and the staging folder is a file" : "alone");
            if (!vault) {
                SetUp();
                if (HasFatalFailure())
                    return;
            }
            ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), VQHideOperation::Done);
            item->setIsHidden(true); // the hide manager's part
            const QString protector = platform::paths::firstComponent(item->vaultResourceKey());
            QDir(canary).removeRecursively();
            fillCanary(canary);
            QMap<QString, QByteArray> planted;
            const auto operation = run(VQHideOperation::Unhide, [&](const char *step) {
                if (QByteArray(step) != VQItemHideOperation::kStepMovedBack)
                    return;
                waitForEraser(); // the transfer folder the copy left
                const QString data = vault->vaultDataURL();
                if (plant == Plant::DataLink) {
                    // The data folder with the hidden tree moves outside; a link takes its place.
                    ASSERT_EQ(::rename(native(data).constData(),
                                       native(canary + QStringLiteral("/data")).constData()),
                              0);
                    ASSERT_EQ(::symlink(native(canary + QStringLiteral("/data")).constData(),
                                        native(data).constData()),
                              0);
                } else if (plant == Plant::HiddenFolderLink) {
                    const QString top = data + QLatin1Char('/') + protector;
                    ASSERT_EQ(::rename(native(top).constData(),
                                       native(canary + QLatin1Char('/') + protector).constData()),
                              0);
                    ASSERT_EQ(::symlink(native(canary + QLatin1Char('/') + protector).constData(),
                                        native(top).constData()),
                              0);
                } else {
                    plantOwnFolder(plant);
                }
                if (withStagingFile)
                    plantOwnFolder(Plant::StagingFile);
                planted = canaryState(canary);
            });
            waitForEraser();
            ASSERT_FALSE(planted.isEmpty()) << "the unhide never reached the step";
            EXPECT_EQ(canaryState(canary), planted) << "the removal of the hidden tree reached outside";
            EXPECT_EQ(readTree(origin), original);
            EXPECT_EQ(operation->resultState(), VQHideOperation::Done);
            item->setIsHidden(false); // the hide manager's part
            item.reset();
            loadAgain();
            waitForEraser();
            EXPECT_EQ(canaryState(canary), planted) << "the next load reached outside";
            EXPECT_EQ(vault->needTreatment(), replacesOwnFolder(plant) || withStagingFile);
            vault->unload();
            vault.reset();
            QDir(path(QStringLiteral("Vault.vvault"))).removeRecursively();
            QDir(path(QStringLiteral("Documents"))).removeRecursively();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Erasers, VaultLinkContainmentTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return std::string(param.param ? "SecureEraser" : "PlainEraser");
                         });

} // namespace
