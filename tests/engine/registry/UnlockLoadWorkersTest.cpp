// The unlock's load in steps hands its slow steps to workers: the doctor's look at the whole primary
// vault and the opening of the notes' database (the key's derivation), at the first unlock and at an
// unlock after a lock, when the vaults are loaded already. While each runs the main thread serves
// events, the load waits for its answer, and what it finds reaches the manager; a lock that comes
// meanwhile wins, and nothing the step brings back afterwards opens anything.

#include "HeldDoctor.h"
#include "VaultManagerTestSupport.h"
#include "WorkerHold.h"
#include "engine/registry/OffMainThread.h"
#include "vault/VQItem.h"

#include <QTest>
#include <QTimer>
#include <atomic>

using namespace registrytest;

namespace {

constexpr int kWaitMs = 30000;
using testsupport::HeldDoctor;
using testsupport::WorkerHold;

enum class Step { DoctorLook, NotesOpening, NotesOpeningAfterLock };

struct Case
{
    const char *name;
    Step step;
};

const std::vector<Case> kCases = {
    {"the doctor's look", Step::DoctorLook},
    {"the notes' opening", Step::NotesOpening},
    {"the notes' opening at an unlock after a lock", Step::NotesOpeningAfterLock},
};

class UnlockLoadWorkersTest : public VaultManagerFixture
{
protected:
    void TearDown() override
    {
        // A step a failed expectation left at its hold goes on.
        if (hold)
            hold->release();
        VQVaultDoctorInterface::setFactory({});
        VaultManagerFixture::TearDown();
    }

    // A primary vault with an item and a note (made by the first case), and a new manager that holds
    // its password; `step` of its load stops at a new hold. For an unlock after a lock the manager
    // has loaded the vaults and been locked first.
    VQVaultManager &prepare(Step step)
    {
        if (hold)
            hold->release();
        if (!QFileInfo::exists(documentsVault())) {
            withPrimaryVault();
            const VQVault::Ptr primary = manager->defaultVault();
            const QString origin = dir.file(QStringLiteral("files/a.txt"));
            EXPECT_TRUE(testsupport::writeFile(origin, "x"));
            const VQItem::Ptr item = primary->addItemWithOriginURL(origin, nullptr, 1, false);
            EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
            EXPECT_TRUE(manager->loadAllVaults());
            EXPECT_TRUE(manager->notesVault() &&
                        manager->notesVault()->addNoteWithTitle(QStringLiteral("Note")));
            manager->closeNotes();
        }

        hold = std::make_shared<WorkerHold>();
        const std::shared_ptr<WorkerHold> held = hold;
        const auto armed = std::make_shared<std::atomic<bool>>(step != Step::NotesOpeningAfterLock);
        VQVaultDoctorInterface::setFactory(
            [held, step](VQVault *) -> std::unique_ptr<VQVaultDoctorInterface> {
                if (step == Step::DoctorLook)
                    return std::make_unique<HeldDoctor>(held);
                return std::make_unique<VQHealthyVaultDoctor>();
            });
        manager.reset();
        VQVault::unloadDefaultVault();
        VQVaultManager::Services s = services();
        s.openNotesDatabase = [held, step, armed](const VQNotesVault::Place &place,
                                                  const QString &passphrase) {
            if (step != Step::DoctorLook && *armed)
                held->stop();
            return VQNotesVault::openDatabase(place, passphrase);
        };
        manager = std::make_unique<VQVaultManager>(s);
        EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
        if (step == Step::NotesOpeningAfterLock) {
            startLoad(*manager);
            EXPECT_TRUE(QTest::qWaitFor([&] { return doneTold > 0; }, kWaitMs));
            EXPECT_TRUE(loadedWhole);
            lock.locked = true;
            manager->forgetPassword();
            manager->closeNotes();
            lock.locked = false;
            EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
            EXPECT_EQ(manager->vaults().size(), 1);
            readyTold = doneTold = 0;
            *armed = true;
        }
        return *manager;
    }

    void startLoad(VQVaultManager &m)
    {
        m.loadAllVaultsInSteps([this] { ++readyTold; },
                               [this](bool whole) {
                                   ++doneTold;
                                   loadedWhole = whole;
                               });
    }

    std::shared_ptr<WorkerHold> hold;
    int readyTold = 0;
    int doneTold = 0;
    bool loadedWhole = false;
};

TEST_F(UnlockLoadWorkersTest, TheMainThreadServesEventsWhileASlowStepRunsAndItsAnswerArrives)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        readyTold = doneTold = 0;
        VQVaultManager &m = prepare(c.step);
        startLoad(m);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold->isWaiting(); }, kWaitMs));

        // An event posted now is served while the step still waits at its hold.
        bool servedWhileHeld = false;
        bool served = false;
        QTimer::singleShot(0, [&] {
            served = true;
            servedWhileHeld = hold->isWaiting();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return served; }, kWaitMs));
        EXPECT_TRUE(servedWhileHeld);
        EXPECT_EQ(doneTold, 0);
        if (c.step == Step::DoctorLook) {
            // Until the look has answered nothing may move items in or out of the vault.
            ASSERT_TRUE(m.defaultVault());
            EXPECT_TRUE(m.defaultVault()->isLoading());
        } else {
            // The main window is made only once the notes are open.
            EXPECT_EQ(readyTold, 0);
        }

        hold->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold > 0; }, kWaitMs));
        EXPECT_TRUE(loadedWhole);
        EXPECT_EQ(readyTold, 1);
        EXPECT_EQ(doneTold, 1);
        EXPECT_EQ(hold->passed(), 1);
        ASSERT_TRUE(m.defaultVault());
        EXPECT_FALSE(m.defaultVault()->isLoading());
        EXPECT_EQ(m.items().size(), 1);
        // What the doctor found is the vault's, for the repair's offer.
        EXPECT_EQ(m.defaultVault()->needTreatment(), c.step == Step::DoctorLook);
        ASSERT_TRUE(m.notesVault());
        EXPECT_TRUE(m.notesVault()->isLoaded());
        EXPECT_EQ(m.notesVault()->items().size(), 1);
        m.closeNotes();
    }
}

TEST_F(UnlockLoadWorkersTest, ALockWhileASlowStepRunsWinsAndTheNextUnlockGoesThrough)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        readyTold = doneTold = 0;
        VQVaultManager &m = prepare(c.step);
        startLoad(m);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold->isWaiting(); }, kWaitMs));
        // The doctor looks once every item is in; the notes open meanwhile.
        if (c.step == Step::DoctorLook) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return readyTold == 1; }, kWaitMs));
        }

        // The lock is served while the step waits at its hold.
        lock.locked = true;
        m.forgetPassword();
        m.closeNotes();
        ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold > 0; }, kWaitMs));
        EXPECT_TRUE(hold->isWaiting());
        EXPECT_FALSE(loadedWhole);
        EXPECT_FALSE(m.isLoadingVaults());
        // Vaults loaded before the unlock stay loaded while locked, as after any lock; what the
        // unlock loaded itself goes.
        const qsizetype vaultsLeft = c.step == Step::NotesOpeningAfterLock ? 1 : 0;
        EXPECT_EQ(m.vaults().size(), vaultsLeft);
        EXPECT_FALSE(m.notesVault());

        // What the step brings back after the lock opens nothing.
        hold->release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold->passed() == 1; }, kWaitMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(m.vaults().size(), vaultsLeft);
        EXPECT_FALSE(m.notesVault());
        EXPECT_EQ(readyTold, c.step == Step::DoctorLook ? 1 : 0);
        EXPECT_EQ(doneTold, 1);

        // The next unlock goes through, the step no longer held.
        lock.locked = false;
        ASSERT_TRUE(m.validateDefaultPassword(kPassword));
        startLoad(m);
        ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold > 1; }, kWaitMs));
        EXPECT_TRUE(loadedWhole);
        EXPECT_EQ(doneTold, 2);
        ASSERT_TRUE(m.defaultVault());
        EXPECT_FALSE(m.defaultVault()->isLoading());
        EXPECT_EQ(m.items().size(), 1);
        ASSERT_TRUE(m.notesVault());
        EXPECT_TRUE(m.notesVault()->isLoaded());
        EXPECT_EQ(m.notesVault()->items().size(), 1);
        m.closeNotes();
    }
}

// The first opening of the notes makes their database. A lock drops that opening when it comes back
// late, while the next unlock's opening already uses the file it made: the notes written there stay
// on the disk, and the unlock after finds them.
TEST_F(UnlockLoadWorkersTest, ALateFirstOpeningOfTheNotesLeavesTheFileTheNextUnlockUses)
{
    withPrimaryVault();
    const QString notesFile =
        manager->defaultVault()->vaultPath() + QLatin1Char('/') + VQNotesVault::kIndexFileName;
    ASSERT_FALSE(QFileInfo::exists(notesFile));
    manager.reset();
    VQVault::unloadDefaultVault();

    hold = std::make_shared<WorkerHold>();
    const std::shared_ptr<WorkerHold> held = hold;
    auto openings = std::make_shared<std::atomic<int>>(0);
    VQVaultManager::Services s = services();
    s.openNotesDatabase = [held, openings](const VQNotesVault::Place &place, const QString &passphrase) {
        std::shared_ptr<VQNotesVault::OpenedDatabase> opened = VQNotesVault::openDatabase(place, passphrase);
        // The first opening has made the file when it stops.
        if (openings->fetch_add(1) == 0)
            held->stop();
        return opened;
    };
    manager = std::make_unique<VQVaultManager>(s);
    VQVaultManager &m = *manager;
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    startLoad(m);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->isWaiting(); }, kWaitMs));
    ASSERT_TRUE(QFileInfo::exists(notesFile));

    lock.locked = true;
    m.forgetPassword();
    m.closeNotes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold == 1; }, kWaitMs));

    // The next unlock opens the file the held opening made, and a note is written to it.
    lock.locked = false;
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    startLoad(m);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold == 2; }, kWaitMs));
    ASSERT_TRUE(m.notesVault() && m.notesVault()->isLoaded());
    ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QStringLiteral("Note")));

    // The held opening comes back now, for no one.
    hold->release();
    ASSERT_TRUE(engine::waitForOffMainWork(std::chrono::milliseconds(kWaitMs)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(notesFile));

    m.closeNotes();
    lock.locked = true;
    m.forgetPassword();
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold == 2 && !m.isLoadingVaults(); }, kWaitMs));
    lock.locked = false;
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    startLoad(m);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneTold == 3; }, kWaitMs));
    ASSERT_TRUE(m.notesVault() && m.notesVault()->isLoaded());
    EXPECT_EQ(m.notesVault()->items().size(), 1);
    m.closeNotes();
}

} // namespace
