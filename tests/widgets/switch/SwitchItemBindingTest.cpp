#include "widgets/switch/SwitchItemBinding.h"

#include "SwitchTestSupport.h"
#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"

#include <QLabel>

using namespace switchtest;

namespace {

// An operation whose announced state the test sets, as the engine's operation does while it works.
struct ScriptedOperation : VQHideOperation
{
    using VQHideOperation::setIsExecuting;
    using VQHideOperation::setIsWaiting;
    using VQHideOperation::setProgress;
    using VQHideOperation::setResultState;
    using VQHideOperation::VQHideOperation;
};

// Refuses every hide and unhide, as the checks before a hide do for an item that may not go.
struct RefusingDelegate : VQHideManagerDelegate
{
    bool allowItemHide(VQHideManager *, VQItem *, bool *) override { return false; }
    bool allowItemUnhide(VQHideManager *, VQItem *, bool *) override { return false; }
    void didStartHideItem(VQHideManager *, VQItem *) override {}
    void didRefusedHideItem(VQHideManager *, VQItem *) override { ++refused; }
    void didFailHideItem(VQHideManager *, VQItem *) override {}
    void didFinishUnhideItem(VQHideManager *, VQItem *) override {}
    int refused = 0;
};

// A switch bound to a real item of a real vault.
class SwitchItemBindingTest : public SwitchFixture
{
protected:
    void SetUp() override
    {
        SwitchFixture::SetUp();
        vault = VQVault::createVaultAtURL(dir.file(QStringLiteral("Vault.vvault")),
                                          QStringLiteral("correct horse"), &delegate);
        ASSERT_TRUE(vault);
        item =
            vault->addItemWithOriginURL(dir.file(QStringLiteral("Documents/report.txt")), nullptr, 1, false);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->setupAndSaveToParentContext(true));
        ASSERT_FALSE(item->isHidden());
        button->setStatusLabel(&label);
    }
    void TearDown() override
    {
        delete binding;
        if (vault)
            vault->unload();
    }

    void bind() { binding = new widgets::SwitchItemBinding(button, item.get()); }

    // Gives the item a new operation, queued, as the hide manager does.
    std::shared_ptr<ScriptedOperation> queue(VQHideOperation::Direction direction)
    {
        auto operation = std::make_shared<ScriptedOperation>(direction);
        item->setHideOperation(operation);
        return operation;
    }

    // Runs `operation` through its queue to its end, checking the switch on the way; `hidden` is the
    // item's state it ends with.
    void run(ScriptedOperation &operation, const char *runningText, bool hidden)
    {
        // Queued: the stripes come after the delay.
        EXPECT_FALSE(button->isWaiting());
        ASSERT_TRUE(waitingTimer->isActive());
        waitingTimer->fire();
        EXPECT_TRUE(button->isWaiting());
        EXPECT_EQ(label.text(), QStringLiteral("Waiting…"));

        operation.setIsWaiting(false);
        operation.setIsExecuting(true);
        EXPECT_TRUE(button->isProcessing());
        EXPECT_FALSE(button->isWaiting());
        EXPECT_EQ(label.text(), QString::fromUtf8(runningText));
        operation.setProgress(50);
        EXPECT_EQ(button->progressValue(), 50);

        operation.setResultState(VQHideOperation::Done);
        operation.setIsExecuting(false);
        EXPECT_FALSE(button->isProcessing());
        EXPECT_EQ(button->operationResult(), uint(VQHideOperation::Done));
        ASSERT_TRUE(item->setIsHidden(hidden));
        EXPECT_EQ(button->isItemHidden(), hidden);
        EXPECT_EQ(button->isOn(), !hidden);
        EXPECT_EQ(label.text(), hidden ? QStringLiteral("Hidden") : QStringLiteral("Visible"));
        settle();
        EXPECT_EQ(button->knobRect().left(), hidden ? 5 : 29);
    }

    testsupport::TempDir dir;
    vaulttest::RecordingDelegate delegate;
    VQVault::Ptr vault;
    VQItem::Ptr item;
    QLabel label;
    widgets::SwitchItemBinding *binding = nullptr;
};

} // namespace

TEST_F(SwitchItemBindingTest, TheSwitchFollowsAnItemThatIsHiddenAndUnhidden)
{
    bind();
    EXPECT_TRUE(button->isOn());
    EXPECT_FALSE(button->isWaiting());
    EXPECT_FALSE(button->isProcessing());
    EXPECT_EQ(label.text(), QStringLiteral("Visible"));

    const auto hide = queue(VQHideOperation::Hide);
    EXPECT_EQ(binding->operation(), hide.get());
    run(*hide, "Hiding…", true);

    const auto unhide = queue(VQHideOperation::Unhide);
    EXPECT_EQ(binding->operation(), unhide.get());
    run(*unhide, "Unhiding…", false);
}

TEST_F(SwitchItemBindingTest, AReplacedOperationIsNoLongerFollowed)
{
    bind();
    const auto first = queue(VQHideOperation::Hide);
    const auto second = queue(VQHideOperation::Hide);
    first->setIsWaiting(false);
    first->setIsExecuting(true);
    first->setProgress(70);
    EXPECT_FALSE(button->isProcessing());
    EXPECT_EQ(button->progressValue(), 0);
    second->setIsWaiting(false);
    second->setIsExecuting(true);
    EXPECT_TRUE(button->isProcessing());
}

TEST_F(SwitchItemBindingTest, TheCurrentStateIsShownAtOnceWhenBound)
{
    item->setQuickHide(false);
    const auto running = queue(VQHideOperation::Unhide);
    running->setIsWaiting(false);
    running->setIsExecuting(true);
    running->setProgress(30);
    ASSERT_TRUE(item->setIsHidden(true));
    bind();
    EXPECT_TRUE(button->isItemHidden());
    EXPECT_TRUE(button->isProcessing());
    EXPECT_EQ(button->progressValue(), 30);
    EXPECT_TRUE(button->isProgressAreaShown());
    EXPECT_EQ(label.text(), QStringLiteral("Unhiding…"));
    EXPECT_FALSE(waitingTimer->isActive());
}

TEST_F(SwitchItemBindingTest, AQuickHideItemShowsNoRunningOperation)
{
    bind();
    item->setQuickHide(true);
    EXPECT_TRUE(button->isAbleToQuickHide());
    const auto hide = queue(VQHideOperation::Hide);
    hide->setIsWaiting(false);
    hide->setIsExecuting(true);
    EXPECT_FALSE(button->isProcessing());
    EXPECT_EQ(button->sizeHint().width(), VQSwitchButton::kIdleWidth);
    ASSERT_TRUE(item->setIsHidden(true));
    EXPECT_TRUE(button->isItemHidden());
}

// An item's size, and so whether it hides at once, is known only once its tree has been measured,
// while its hide runs: the run already shown still ends, and the switch shows the item's state, with no
// cancel button left for an operation that is over.
TEST_F(SwitchItemBindingTest, ARunEndsOnTheSwitchWhenTheItemBecomesQuickWhileItRuns)
{
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hide" : "unhide");
        item->setQuickHide(false);
        bind();
        const auto operation = queue(hide ? VQHideOperation::Hide : VQHideOperation::Unhide);
        operation->setIsWaiting(false);
        operation->setIsExecuting(true);
        ASSERT_TRUE(button->isProcessing());

        item->setQuickHide(true);
        operation->setResultState(VQHideOperation::Done);
        operation->setIsExecuting(false);
        ASSERT_TRUE(item->setIsHidden(hide));
        EXPECT_FALSE(button->isProcessing());
        EXPECT_FALSE(button->isProgressAreaShown());
        EXPECT_EQ(button->sizeHint().width(), VQSwitchButton::kIdleWidth);
        EXPECT_EQ(label.text(), hide ? QStringLiteral("Hidden") : QStringLiteral("Visible"));
        delete std::exchange(binding, nullptr);
    }
}

TEST_F(SwitchItemBindingTest, DeletingTheBindingUnbindsTheSwitch)
{
    bind();
    const auto hide = queue(VQHideOperation::Hide);
    delete std::exchange(binding, nullptr);
    hide->setIsWaiting(false);
    hide->setIsExecuting(true);
    ASSERT_TRUE(item->setIsHidden(true));
    EXPECT_FALSE(button->isProcessing());
    EXPECT_FALSE(button->isItemHidden());
}

// The switch is the sender of the row's request: the hide manager's refusal reaches it and returns it
// to idle, on the item's side.
TEST_F(SwitchItemBindingTest, TheHideManagersRefusalReachesTheSwitch)
{
    RefusingDelegate refusing;
    VQHideManager manager([] { return std::make_unique<platform::ManualTimer>(); });
    manager.setDelegate(&refusing);
    bind();
    // As the row shows it between its request and the answer.
    button->setProcessing(true, false);
    button->setProgressValue(20, false);
    manager.hideItem(item, button, {});
    EXPECT_EQ(refusing.refused, 1);
    EXPECT_FALSE(button->isProcessing());
    EXPECT_FALSE(button->isWaiting());
    EXPECT_EQ(button->progressValue(), 0);
    EXPECT_FALSE(button->isProgressAreaShown());
    EXPECT_TRUE(button->isOn());
    EXPECT_EQ(label.text(), QStringLiteral("Visible"));
}
