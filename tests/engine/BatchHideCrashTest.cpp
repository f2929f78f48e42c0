// Many items hidden in one batch, their operations side by side, killed while some are committed,
// some half encrypted and some still waiting: after the next load every item is either whole at its
// origin (visible) or hidden and unhides to its bytes; no original is lost and no plain copy stays in
// the vault. The batch runs in a child process (this executable, running a disabled test).

#include "AllowingHideDelegate.h"
#include "CrashChild.h"
#include "HidingTestSupport.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "platform/timers/Timer.h"

#include <QProcessEnvironment>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

using namespace hidingtest;
using State = VQHideOperation::ResultState;

namespace {

constexpr char kVaultVariable[] = "VELMO_BATCH_CRASH_VAULT";
constexpr char kStepVariable[] = "VELMO_BATCH_CRASH_STEP";
constexpr char kCountVariable[] = "VELMO_BATCH_CRASH_COUNT";
constexpr int kItems = 30;

using AllowingDelegate = testsupport::AllowingHideDelegate;

// Where the batch dies: the `count`th time any of its operations reaches `step`; by then at least
// `hiddenAtLeast` items are committed.
struct BatchCrashCase
{
    const char *step;
    int count;
    int hiddenAtLeast;
};

void PrintTo(const BatchCrashCase &c, std::ostream *out)
{
    *out << c.step << "-" << c.count;
}

class BatchHideCrashTest : public vaulttest::VaultFixture,
                           public ::testing::WithParamInterface<BatchCrashCase>
{
};

} // namespace

TEST_P(BatchHideCrashTest, EveryItemIsWholeAtItsOriginOrHidden)
{
    const BatchCrashCase &c = GetParam();
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    QMap<QString, QByteArray> originals;
    for (int i = 0; i < kItems; ++i) {
        const QString file = path(QStringLiteral("Pictures/shot-%1.txt").arg(i));
        const QByteArray bytes = testsupport::pattern(2000 + 97 * i);
        ASSERT_TRUE(testsupport::writeFile(file, bytes));
        ASSERT_TRUE(
            vault->addItemWithOriginURL(file, nullptr, 4096, false)->setupAndSaveToParentContext(true));
        originals.insert(file, bytes);
    }
    const QString folder = vault->vaultPath();
    const QString temp = vault->tempStorageURL();
    vault->unload();
    vault.reset();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kVaultVariable), folder);
    environment.insert(QString::fromLatin1(kStepVariable), QString::fromLatin1(c.step));
    environment.insert(QString::fromLatin1(kCountVariable), QString::number(c.count));
    QString output;
    ASSERT_TRUE(crashchild::runChildUntilKilled("BatchHideCrashChild.DISABLED_HideAllUntilKilled",
                                                environment, &output))
        << output.toStdString();

    vaulttest::RecordingDelegate delegate;
    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault && vault->openWithPassword(QStringLiteral("correct horse"), &delegate));
    ASSERT_EQ(vault->items().size(), kItems);
    int hidden = 0;
    QList<VQItem::Ptr> toUnhide;
    for (const VQItem::Ptr &item : vault->items()) {
        const QString origin = item->originPath();
        SCOPED_TRACE(origin.toStdString());
        const bool atOrigin = QFileInfo::exists(origin);
        EXPECT_NE(atOrigin, item->isHidden());
        if (atOrigin)
            EXPECT_EQ(testsupport::readFile(origin), originals.value(origin));
        else
            toUnhide.append(item);
        hidden += item->isHidden() ? 1 : 0;
    }
    EXPECT_GE(hidden, c.hiddenAtLeast);
    EXPECT_LT(hidden, kItems) << "the batch died after every item was hidden";
    vault->healthCheck();
    EXPECT_FALSE(vault->needTreatment());
    EXPECT_TRUE(isEmptyOrMissing(temp));
    for (const VQItem::Ptr &item : std::as_const(toUnhide)) {
        auto operation = std::make_shared<VQItemHideOperation>(item, vault, VQHideOperation::Unhide);
        operation->setErrorsHandler(std::make_shared<RecordingErrorsHandler>());
        vaulttest::runOnWorker([&] { operation->start(); });
        EXPECT_EQ(operation->resultState(), State::Done);
        EXPECT_EQ(testsupport::readFile(item->originPath()), originals.value(item->originPath()));
    }
}

// Deaths once a few items are committed, with others encrypting, writing or erasing beside them.
const BatchCrashCase kBatchCrashCases[] = {
    {VQItemHideOperation::kStepAfterCommit, 5, 5},
    {VQItemHideOperation::kStepEncrypted, 12, 0},
    {VQItemHideOperation::kStepJournalRemoved, 8, 8},
    {VQItemHideOperation::kStepPieceWritten, 15, 0},
};

INSTANTIATE_TEST_SUITE_P(Steps, BatchHideCrashTest, ::testing::ValuesIn(kBatchCrashCases),
                         [](const ::testing::TestParamInfo<BatchCrashCase> &param) {
                             return std::string(param.param.step) + "_" + std::to_string(param.param.count);
                         });

// The child: opens the vault, hides every item in one batch and dies at the step.
TEST(BatchHideCrashChild, DISABLED_HideAllUntilKilled)
{
    const QString folder = qEnvironmentVariable(kVaultVariable);
    const QByteArray step = qgetenv(kStepVariable);
    const int count = std::max(1, qEnvironmentVariableIntValue(kCountVariable));
    ASSERT_FALSE(folder.isEmpty());
    vaulttest::RecordingDelegate vaultDelegate;
    VQVault::Ptr vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault && vault->openWithPassword(QStringLiteral("correct horse"), &vaultDelegate));
    AllowingDelegate delegate;
    VQHideManager manager([] { return std::make_unique<platform::ManualTimer>(); });
    manager.setDelegate(&delegate);
    std::atomic<int> reached = 0;
    manager.setOperationFactory([&](const VQItem::Ptr &item, uint direction) {
        auto operation =
            std::make_shared<VQItemHideOperation>(item, vault, VQHideOperation::Direction(direction));
        operation->setStepHook([&](const char *name) {
            if (step == name && ++reached >= count)
                ::kill(::getpid(), SIGKILL);
        });
        return operation;
    });
    std::atomic<bool> done = false;
    manager.hideItems(vault->items(), {}, [&] { done = true; });
    vaulttest::pumpUntil([&] { return done.load(); });
    ADD_FAILURE() << "the batch ended without reaching " << step.constData() << " " << count << " times";
}
