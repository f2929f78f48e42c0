// The vault manager's repair flow offscreen: scripted alerts, real vaults with scripted doctors, and
// the progress window driven by code.

#include "VaultManagerTestSupport.h"
#include "VaultTestSupport.h"
#include "engine/repair/VQConsistencyWindowController.h"
#include "shared/QXAnalyticsTracker.h"

#include <QPushButton>
#include <QTest>

namespace {

using namespace registrytest;

// What the scripted doctors did, in order, from whichever thread.
struct Journal
{
    // Takes the lock because doctors may append from a repair thread while the test thread reads.
    void add(const QString &line)
    {
        std::lock_guard lock(mutex);
        lines.append(line);
    }
    // Returns a copy made under the lock, so the caller compares it with no lock held.
    QStringList snapshot()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::mutex mutex;
    QStringList lines;
};

// Finds every vault broken; a repair reports two steps of progress and marks the vault treated
// unless it was cancelled.
class ScriptedDoctor : public VQVaultDoctorInterface
{
public:
    ScriptedDoctor(VQVault *vault, Journal &journal)
        : m_vault(vault)
        , m_journal(journal)
    {}
    bool vaultIsCorrupted() override { return true; }
    // Clears any cancel left from an earlier run, so each treatment starts uncancelled.
    void beginTreatment() override { m_cancelled = false; }
    // The name is journaled before the cancel check, so a cancelled treatment still shows up as
    // "treat"; the two progress calls add up to 50, and a cancel requested from inside the
    // progress handler makes this return false without marking the vault.
    bool treatVault() override
    {
        m_journal.add(QStringLiteral("treat ") + name());
        if (m_progress) {
            m_progress(30);
            m_progress(20);
        }
        if (m_cancelled)
            return false;
        m_vault->markTreated();
        return true;
    }
    void cancelTreating() override
    {
        m_cancelled = true;
        m_journal.add(QStringLiteral("cancel ") + name());
    }
    // The handler may stay empty; treatVault only calls it when set.
    void setProgressHandler(ProgressHandler handler) override { m_progress = std::move(handler); }

private:
    // The last path component, such as "Photos.vvault", which is how the journal expectations
    // spell vaults.
    QString name() const { return platform::paths::lastComponent(m_vault->vaultPath()); }
    VQVault *m_vault;
    Journal &m_journal;
    // Atomic so a cancel set from another thread is seen by treatVault.
    std::atomic<bool> m_cancelled = false;
    ProgressHandler m_progress;
};

class VaultRepairFlowTest : public VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        // Installed before restart(), so everything restart() sets up already gets scripted
        // doctors writing into this fixture's journal.
        VQVaultDoctorInterface::setFactory(
            [this](VQVault *vault) { return std::make_unique<ScriptedDoctor>(vault, journal); });
        restart();
    }
    void TearDown() override
    {
        // Waits for any running repair to end before the journal and the factory go away; EXPECT
        // rather than ASSERT so the rest of the teardown still runs.
        if (manager) {
            EXPECT_TRUE(vaulttest::pumpUntil([&] { return !manager->isRepairing(); }));
        }
        // An empty factory, so no later test builds doctors through a lambda holding this
        // destroyed fixture.
        VQVaultDoctorInterface::setFactory({});
        VaultManagerFixture::TearDown();
    }

    // A drive vault `name` in the registry, loaded with its doctor and checked: broken.
    VQVault::Ptr brokenVault(const QString &name)
    {
        // Created, unloaded and opened again from disk, so the registry holds a freshly loaded
        // instance rather than the creating one.
        VQVault::Ptr made = VQVault::createVaultAtURL(stick() + QLatin1Char('/') + name, kPassword, nullptr);
        EXPECT_TRUE(made);
        made->unload();
        VQVault::Ptr vault = VQVault::initWithURL(stick() + QLatin1Char('/') + name);
        EXPECT_TRUE(vault && vault->openWithPassword(kPassword, manager.get()));
        // The scripted doctor calls every vault corrupted, so the check always leaves the
        // treatment mark expected next.
        vault->healthCheck();
        EXPECT_TRUE(vault->needTreatment());
        manager->addVaultToStorage(vault);
        return vault;
    }

    QStringList alertTexts() const
    {
        QStringList texts;
        // One entry per alert the scripted presenter showed, in the order shown.
        for (const auto &shown : presenter.shown)
            texts.append(shown.alert.messageText);
        return texts;
    }

    bool waitForTheEnd()
    {
        // False if the repair has not ended within pumpUntil's limit.
        return vaulttest::pumpUntil([&] { return !manager->isRepairing(); });
    }

    Journal journal;
};

TEST_F(VaultRepairFlowTest, NoBrokenVaultNoAlertNoWindow)
{
    // Never health-checked, so it carries no treatment mark and there is nothing to repair.
    VQVault::Ptr made =
        VQVault::createVaultAtURL(stick() + QStringLiteral("/Fine.vvault"), kPassword, nullptr);
    ASSERT_TRUE(made);
    manager->addVaultToStorage(made);
    manager->repairBrokenVaults();
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_FALSE(manager->isRepairing());
}

TEST_F(VaultRepairFlowTest, OneBrokenDriveVaultIsNamedAndRepaired)
{
    const VQVault::Ptr photos = brokenVault(QStringLiteral("Photos.vvault"));
    manager->repairVaultsIfNeeded({photos});
    ASSERT_TRUE(manager->isRepairing());
    VQConsistencyWindowController *window = manager->repairWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(window->window()->isModal());
    // Indeterminate until a first progress report arrives.
    EXPECT_TRUE(window->isIndeterminate());
    ASSERT_TRUE(waitForTheEnd());

    // The repair question and the completion message.
    ASSERT_EQ(presenter.shown.size(), 2);
    EXPECT_TRUE(alertTexts().first().contains(QStringLiteral("Photos")));
    // The alert names the vault without its extension.
    EXPECT_FALSE(alertTexts().first().contains(QStringLiteral("vvault")));
    EXPECT_EQ(alertTexts().last(), QStringLiteral("Vault repair complete!"));
    EXPECT_EQ(journal.snapshot(), QStringList{QStringLiteral("treat Photos.vvault")});
    EXPECT_FALSE(photos->needTreatment());
}

TEST_F(VaultRepairFlowTest, ADeclinedRepairLeavesTheMarks)
{
    const VQVault::Ptr photos = brokenVault(QStringLiteral("Photos.vvault"));
    // The question alert is dismissed with Escape, so nothing is repaired.
    presenter.answers = {testsupport::kEscape};
    manager->repairBrokenVaults();
    EXPECT_EQ(presenter.shown.size(), 1);
    EXPECT_FALSE(manager->isRepairing());
    EXPECT_TRUE(journal.snapshot().isEmpty());
    EXPECT_TRUE(photos->needTreatment());
}

TEST_F(VaultRepairFlowTest, SeveralBrokenVaultsAreRepairedInOrderUnderOneAlert)
{
    const VQVault::Ptr first = brokenVault(QStringLiteral("A.vvault"));
    const VQVault::Ptr second = brokenVault(QStringLiteral("B.vvault"));
    manager->repairBrokenVaults();
    ASSERT_TRUE(waitForTheEnd());
    // One question covers both vaults; the second alert is the completion.
    EXPECT_EQ(presenter.shown.size(), 2);
    EXPECT_EQ(journal.snapshot(),
              (QStringList{QStringLiteral("treat A.vvault"), QStringLiteral("treat B.vvault")}));
    EXPECT_FALSE(first->needTreatment());
    EXPECT_FALSE(second->needTreatment());
}

// Cancel once the first vault is done and before the second starts: the second is never started,
// no completion alert is shown, and the second vault keeps its mark.
TEST_F(VaultRepairFlowTest, ACancelBetweenTwoVaultsStopsTheRun)
{
    const VQVault::Ptr first = brokenVault(QStringLiteral("A.vvault"));
    const VQVault::Ptr second = brokenVault(QStringLiteral("B.vvault"));
    manager->repairBrokenVaults();
    VQConsistencyWindowController *window = manager->repairWindow();
    ASSERT_TRUE(window);
    // Guarded because the dialog may be deleted when the run ends; the last check accepts a
    // deleted or a hidden dialog.
    QPointer<QProgressDialog> dialog = window->window();
    // The window is the context object, so the connection goes away with it; repairingVault
    // carries the name without extension, hence "B".
    QObject::connect(window, &VQConsistencyWindowController::repairingVault, window,
                     [&](const QString &name) {
                         if (name == QStringLiteral("B")) {
                             auto *cancel = dialog->findChild<QPushButton *>();
                             ASSERT_TRUE(cancel);
                             QTest::mouseClick(cancel, Qt::LeftButton);
                         }
                     });
    ASSERT_TRUE(waitForTheEnd());
    EXPECT_EQ(journal.snapshot(), QStringList{QStringLiteral("treat A.vvault")});
    EXPECT_EQ(presenter.shown.size(), 1); // the question, no completion
    EXPECT_FALSE(first->needTreatment());
    EXPECT_TRUE(second->needTreatment());
    EXPECT_TRUE(!dialog || !dialog->isVisible());
}

TEST(ConsistencyWindowTest, ProgressAddsUpAndCancelReportsAndRunsTheBlock)
{
    QList<QVariantMap> events;
    // Collects every analytics event the window reports.
    VQConsistencyWindowController window([&](const QVariantMap &event) { events.append(event); });
    window.showWindow();
    EXPECT_TRUE(window.isIndeterminate());
    window.updateProgress(1.5);
    EXPECT_FALSE(window.isIndeterminate());
    window.updateProgress(2.25);
    EXPECT_DOUBLE_EQ(window.progress(), 3.75);
    // Progress adds up, 1.5 + 2.25 = 3.75, and the dialog shows 3 with the fraction dropped.
    EXPECT_EQ(window.window()->value(), 3);

    int cancels = 0;
    // Clicking Cancel runs this block once and reports one analytics event, yet leaves the dialog
    // up.
    window.setCancellationBlock([&] { ++cancels; });
    auto *button = window.window()->findChild<QPushButton *>();
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(window.window()->isVisible()); // the repair closes it
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().value(kQXAnalyticsEventCategoryKey).toString(), QStringLiteral("Alert"));
    EXPECT_EQ(events.first().value(kQXAnalyticsEventActionKey).toString(),
              QStringLiteral("Vault – Broken – Progress"));
    EXPECT_EQ(events.first().value(kQXAnalyticsEventLabelKey).toString(), QStringLiteral("Cancel"));
    EXPECT_EQ(events.first().value(kQXAnalyticsEventValueKey).toInt(), 1);
    // Closed by hand since no repair runs here to close it.
    window.closeWindow();
}

} // namespace
