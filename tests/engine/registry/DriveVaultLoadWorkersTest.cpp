// A drive vault is read and checked on workers once its key opened, whether the unlock's first scan
// found its drive or the drive came while unlocked: the main thread serves events meanwhile, the
// vault joins the lists only once read and checked (nothing is hidden or unhidden in it before), and
// the unlock's load waits for it. A lock that comes meanwhile wins: the vault is closed, what its
// check brings back afterwards opens nothing, and the next unlock opens it again. A password change
// meanwhile changes it with the other vaults.

#include "HeldDoctor.h"
#include "VaultManagerTestSupport.h"
#include "WorkerHold.h"
#include "vault/VQItem.h"

#include <QTest>
#include <QTimer>

using namespace registrytest;

namespace {

constexpr int kWaitMs = 30000;
using testsupport::HeldDoctor;
using testsupport::WorkerHold;

// How the drive's vault is offered.
enum class Offer { FirstScan, DriveCameWhileUnlocked };

struct Case
{
    const char *name;
    Offer offer;
};

const std::vector<Case> kCases = {
    {"found by the unlock's first scan", Offer::FirstScan},
    {"a drive that came while unlocked", Offer::DriveCameWhileUnlocked},
};

class DriveVaultLoadWorkersTest : public VaultManagerFixture
{
protected:
    void TearDown() override
    {
        if (hold)
            hold->release();
        VQVaultDoctorInterface::setFactory({});
        VaultManagerFixture::TearDown();
    }

    QString driveVault() const { return stick() + QStringLiteral("/Stick.vvault"); }

    // A primary vault and a drive vault with an item each (made by the first case), and a new manager
    // holding the password whose drive vault's look stops at a new hold. For a drive that comes while
    // unlocked, the manager has loaded the vaults first, the drive not there yet.
    VQVaultManager &prepare(Offer offer)
    {
        if (hold)
            hold->release();
        if (!QFileInfo::exists(driveVault())) {
            withPrimaryVault();
            addItem(manager->defaultVault(), dir.file(QStringLiteral("files/a.txt")));
            const VQVault::Ptr drive = VQVault::createVaultAtURL(driveVault(), kPassword, nullptr);
            EXPECT_TRUE(drive);
            if (drive) {
                addItem(drive, stick() + QStringLiteral("/b.txt"));
                drive->unload();
            }
        }
        hold = std::make_shared<WorkerHold>();
        const std::shared_ptr<WorkerHold> held = hold;
        const QString drivePath = driveVault();
        VQVaultDoctorInterface::setFactory(
            [held, drivePath](VQVault *vault) -> std::unique_ptr<VQVaultDoctorInterface> {
                if (vault->vaultPath() == drivePath)
                    return std::make_unique<HeldDoctor>(held);
                return std::make_unique<VQHealthyVaultDoctor>();
            });
        manager.reset();
        VQVault::unloadDefaultVault();
        monitoredVolumes = offer == Offer::FirstScan ? QStringList{stick()} : QStringList{};
        VQVaultManager::Services s = services();
        s.loadDriveVaultsOnWorkers = true;
        s.repairVaultsIfNeeded = [this](const QList<VQVault::Ptr> &vaults) {
            for (const VQVault::Ptr &vault : vaults)
                repairsOffered.append(platform::paths::lastComponent(vault->vaultPath()));
        };
        manager = std::make_unique<VQVaultManager>(s);
        manager->registerListener(&listener);
        EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
        readyTold = doneTold = 0;
        if (offer == Offer::DriveCameWhileUnlocked) {
            startLoad(*manager);
            EXPECT_TRUE(QTest::qWaitFor([&] { return doneTold > 0; }, kWaitMs));
            EXPECT_TRUE(loadedWhole);
            readyTold = doneTold = 0;
        }
        listener.calls.clear();
        repairsOffered.clear();
        return *manager;
    }

    void addItem(const VQVault::Ptr &vault, const QString &origin)
    {
        EXPECT_TRUE(testsupport::writeFile(origin, "x"));
        const VQItem::Ptr item = vault->addItemWithOriginURL(origin, nullptr, 1, false);
        EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
    }

    // The drive's vault is offered: the unlock's load with its first scan, or the drive's coming.
    void offerDrive(VQVaultManager &m, Offer offer)
    {
        if (offer == Offer::FirstScan)
            startLoad(m);
        else
            EXPECT_TRUE(m.mountVaultAtURL(driveVault()));
    }

    void startLoad(VQVaultManager &m)
    {
        m.loadAllVaultsInSteps([this] { ++readyTold; },
                               [this](bool whole) {
                                   ++doneTold;
                                   loadedWhole = whole;
                               });
    }

    bool driveVaultListed(VQVaultManager &m) const
    {
        for (const VQVault::Ptr &vault : m.vaults()) {
            if (vault->vaultPath() == driveVault())
                return true;
        }
        return false;
    }

    std::shared_ptr<WorkerHold> hold;
    RecordingListener listener;
    QStringList repairsOffered;
    int readyTold = 0;
    int doneTold = 0;
    bool loadedWhole = false;
};

TEST_F(DriveVaultLoadWorkersTest, TheMainThreadServesEventsWhileTheDriveVaultIsReadAndChecked)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        VQVaultManager &m = prepare(c.offer);
        offerDrive(m, c.offer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold->isWaiting(); }, kWaitMs));

        // An event posted now is served while the look still waits at its hold.
        bool servedWhileHeld = false;
        bool served = false;
        QTimer::singleShot(0, [&] {
            served = true;
            servedWhileHeld = hold->isWaiting();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return served; }, kWaitMs));
        EXPECT_TRUE(servedWhileHeld);
        // Not listed (nothing can be hidden into it or unhidden from it) until it is checked; the
        // unlock's load waits for it.
        EXPECT_TRUE(m.isLoadingDriveVaults());
        EXPECT_FALSE(driveVaultListed(m));
        EXPECT_TRUE(listener.calls.isEmpty()) << listener.calls.join(u',').toStdString();
        EXPECT_EQ(doneTold, 0);

        hold->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.isLoadingDriveVaults(); }, kWaitMs));
        if (c.offer == Offer::FirstScan) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold > 0; }, kWaitMs));
            EXPECT_TRUE(loadedWhole);
            EXPECT_EQ(readyTold, 1);
            // The unlock offers the repair of every vault at its end.
            EXPECT_TRUE(repairsOffered.isEmpty());
        } else {
            EXPECT_EQ(listener.calls, QStringList{QStringLiteral("mount Stick.vvault")});
            EXPECT_EQ(repairsOffered, QStringList{QStringLiteral("Stick.vvault")});
        }
        EXPECT_EQ(hold->passed(), 1);
        ASSERT_TRUE(driveVaultListed(m));
        EXPECT_EQ(m.vaults().size(), 2);
        EXPECT_EQ(m.items().size(), 2);
        const VQVault::Ptr drive = m.vaults().at(1);
        EXPECT_TRUE(drive->isLoaded());
        EXPECT_FALSE(drive->isLoading());
        // What the doctor found is the vault's, for the repair's offer.
        EXPECT_TRUE(drive->needTreatment());
        m.closeNotes();
    }
}

TEST_F(DriveVaultLoadWorkersTest, ALockWhileTheDriveVaultIsCheckedWinsAndTheNextUnlockOpensIt)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        VQVaultManager &m = prepare(c.offer);
        offerDrive(m, c.offer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold->isWaiting(); }, kWaitMs));
        const VQVault::Ptr drive = monitor->mountedVaults().value(0);
        ASSERT_TRUE(drive);

        // The lock is served while the look waits at its hold.
        lock.locked = true;
        m.forgetPassword();
        m.closeNotes();
        EXPECT_TRUE(hold->isWaiting());
        EXPECT_FALSE(m.isLoadingDriveVaults());
        EXPECT_FALSE(driveVaultListed(m));
        EXPECT_FALSE(drive->isLoaded());
        EXPECT_FALSE(drive->isLoading());
        if (c.offer == Offer::FirstScan) {
            // The unlock's load started over: nothing it loaded stays (its monitor gone with it).
            EXPECT_TRUE(m.vaults().isEmpty());
            ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold > 0; }, kWaitMs));
            EXPECT_FALSE(loadedWhole);
        } else {
            // The vaults loaded before stay, as after any lock; the monitor has let the drive's go.
            EXPECT_EQ(m.vaults().size(), 1);
            EXPECT_TRUE(monitor->mountedVaults().isEmpty());
        }

        // What the look brings back after the lock opens nothing.
        hold->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold->passed() == 1; }, kWaitMs));
        QCoreApplication::processEvents();
        EXPECT_FALSE(driveVaultListed(m));
        EXPECT_FALSE(drive->isLoaded());
        EXPECT_TRUE(listener.calls.isEmpty()) << listener.calls.join(u',').toStdString();
        EXPECT_TRUE(repairsOffered.isEmpty());

        // The next unlock opens it again: the first scan of a load started over, or the retry of the
        // vaults a lock closed.
        lock.locked = false;
        ASSERT_TRUE(m.validateDefaultPassword(kPassword));
        doneTold = 0;
        startLoad(m);
        ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold > 0; }, kWaitMs));
        EXPECT_TRUE(loadedWhole);
        if (c.offer == Offer::DriveCameWhileUnlocked) {
            EXPECT_EQ(m.failedExternalVaultsURLs().size(), 1);
            m.loadFailedVolumes();
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !m.isLoadingDriveVaults() && driveVaultListed(m); }, kWaitMs));
        EXPECT_EQ(m.vaults().size(), 2);
        EXPECT_EQ(m.items().size(), 2);
        m.closeNotes();
    }
}

TEST_F(DriveVaultLoadWorkersTest, APasswordChangeWhileTheDriveVaultLoadsChangesItToo)
{
    const QString changed = QStringLiteral("battery staple");
    VQVaultManager &m = prepare(Offer::DriveCameWhileUnlocked);
    offerDrive(m, Offer::DriveCameWhileUnlocked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->isWaiting(); }, kWaitMs));
    EXPECT_TRUE(m.changePassphraseTo(changed));
    hold->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.isLoadingDriveVaults() && driveVaultListed(m); }, kWaitMs));
    m.closeNotes();
    manager.reset();
    VQVault::unloadDefaultVault();
    // Both open with the new password alone, the drive's without a prompt at the next unlock.
    EXPECT_TRUE(opensWith(documentsVault(), changed));
    EXPECT_TRUE(opensWith(driveVault(), changed));
    EXPECT_FALSE(opensWith(driveVault(), kPassword));
}

} // namespace
