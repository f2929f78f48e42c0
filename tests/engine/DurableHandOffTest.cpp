// What a power cut leaves is what was flushed. Before a hide gives the plain copy to the eraser,
// and before an unhide gives it the hidden tree, the index commit they depend on is on the disk
// (the vault folder flushed after the commit), and every move back to the origin is flushed on both
// sides before the place it left is erased. The order is read from the moves and flushes the
// program makes, and from the hand-offs to the eraser.

#include "AllowingHideDelegate.h"
#include "FileSystemTrace.h"
#include "HidingTestSupport.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "platform/Paths.h"
#include "platform/timers/Timer.h"
#include "vault/VQSecureEraserInterface.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <string_view>

using namespace hidingtest;
using State = VQHideOperation::ResultState;

namespace {

// Marks each hand-off in the trace ("erase <folder>/<name>"), then removes as the default eraser
// does.
class MarkingEraser : public VQSecureEraserInterface
{
public:
    explicit MarkingEraser(testsupport::FileSystemTrace &trace)
        : m_trace(trace)
    {}
    void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock) override
    {
        m_trace.mark(QStringLiteral("erase %1").arg(path));
        m_plain.securelyRemoveFileAtPath(path, errorBlock);
    }
    void securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder, const QString &folderName,
                                  const QString &name, const ErrorBlock &errorBlock) override
    {
        m_trace.mark(QStringLiteral("erase %1/%2").arg(folderName, name));
        m_plain.securelyRemoveVaultEntry(vaultFolder, folderName, name, errorBlock);
    }

private:
    testsupport::FileSystemTrace &m_trace;
    VQPlainEraser m_plain;
};

class DurableHandOffTest : public HidingFixture
{
protected:
    void SetUp() override
    {
        HidingFixture::SetUp();
        m_eraserBefore = VQSecureEraserInterface::sharedInstance();
    }
    void TearDown() override
    {
        VQSecureEraserInterface::setSharedInstance(m_eraserBefore);
        HidingFixture::TearDown();
    }

    // Runs an operation of `direction` with a new trace and a marking eraser; the steps are marked
    // too ("step <name>"), and `atStep` runs at each.
    std::unique_ptr<testsupport::FileSystemTrace> traced(VQHideOperation::Direction direction, uint expected,
                                                         const std::function<void(const char *)> &atStep = {})
    {
        auto trace = std::make_unique<testsupport::FileSystemTrace>();
        VQSecureEraserInterface::setSharedInstance(std::make_shared<MarkingEraser>(*trace));
        testsupport::FileSystemTrace *marks = trace.get();
        auto operation = run(direction, [&, marks](const char *name) {
            if (std::string_view(name) != VQItemHideOperation::kStepPieceWritten)
                marks->mark(QStringLiteral("step %1").arg(QString::fromLatin1(name)));
            if (atStep)
                atStep(name);
        });
        EXPECT_EQ(operation->resultState(), expected);
        VQSecureEraserInterface::setSharedInstance(m_eraserBefore);
        return trace;
    }

    // The vault folder as the engine names it (links resolved).
    QString vaultFolder() const { return QFileInfo(vault->vaultPath()).canonicalFilePath(); }

    std::shared_ptr<VQSecureEraserInterface> m_eraserBefore;
};

// The whole trace, for messages.
std::string dump(const testsupport::FileSystemTrace &trace)
{
    return trace.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DurableHandOffTest, AHideFlushesItsIndexCommitBeforeThePlainCopyIsErased)
{
    const auto trace = traced(VQHideOperation::Hide, State::Done);
    const int commit = trace->find(QStringLiteral("step beforeCommit"));
    const int erase = trace->find(QStringLiteral("erase .vvault_temp/"));
    ASSERT_GE(commit, 0) << dump(*trace);
    ASSERT_GT(erase, commit) << dump(*trace);
    const int flush = trace->findExactly(QStringLiteral("flush %1").arg(vaultFolder()), commit);
    EXPECT_TRUE(flush > commit && flush < erase) << dump(*trace);
}

namespace {

using AllowingDelegate = testsupport::AllowingHideDelegate;

} // namespace

// Many items hidden in one batch, their operations running side by side: each plain copy goes to
// the eraser only after the vault folder was flushed following that item's own index commit, and
// after a flush of the vault's file system that followed the item's stored entry.
TEST_F(DurableHandOffTest, EachItemOfABatchIsCommittedAndFlushedBeforeItsPlainCopyIsErased)
{
    constexpr int kItems = 24;
    QList<VQItem::Ptr> items;
    for (int i = 0; i < kItems; ++i) {
        const QString file = path(QStringLiteral("Pictures/shot-%1.txt").arg(i));
        ASSERT_TRUE(testsupport::writeFile(file, testsupport::pattern(3000 + i)));
        const VQItem::Ptr added = vault->addItemWithOriginURL(file, nullptr, 4096, false);
        ASSERT_TRUE(added && added->setupAndSaveToParentContext(true));
        items.append(added);
    }
    auto trace = std::make_unique<testsupport::FileSystemTrace>();
    VQSecureEraserInterface::setSharedInstance(std::make_shared<MarkingEraser>(*trace));
    AllowingDelegate delegate;
    VQHideManager manager([] { return std::make_unique<platform::ManualTimer>(); });
    manager.setDelegate(&delegate);
    testsupport::FileSystemTrace *marks = trace.get();
    manager.setOperationFactory([&, marks](const VQItem::Ptr &of, uint direction) {
        auto operation =
            std::make_shared<VQItemHideOperation>(of, vault, VQHideOperation::Direction(direction));
        const QString title = of->title();
        operation->setStepHook([marks, title](const char *name) {
            if (std::string_view(name) != VQItemHideOperation::kStepPieceWritten)
                marks->mark(QStringLiteral("step %1 %2").arg(QString::fromLatin1(name), title));
        });
        return operation;
    });
    std::atomic<bool> done = false;
    vaulttest::runOnWorker([&] {
        for (const VQItem::Ptr &pushed : std::as_const(items))
            manager.pushToHideQueue(pushed);
        manager.forceHidePushedItems();
    });
    manager.hideItems({items.first()}, {}, [&] { done = true; }); // skipped: ends after the others
    ASSERT_TRUE(vaulttest::pumpUntil([&] {
        return done &&
               std::all_of(items.begin(), items.end(), [](const VQItem::Ptr &i) { return i->isHidden(); });
    }));
    VQSecureEraserInterface::setSharedInstance(m_eraserBefore);

    const QString flushVault = QStringLiteral("flush %1").arg(vaultFolder());
    for (const VQItem::Ptr &hidden : std::as_const(items)) {
        const QString title = hidden->title();
        SCOPED_TRACE(title.toStdString());
        // The item's transfer folder, from its move in.
        const int move = trace->find(QStringLiteral("move %1 -> ").arg(hidden->originPath()));
        ASSERT_GE(move, 0) << dump(*trace);
        const QString transfer = platform::paths::lastComponent(
            platform::paths::parent(trace->lines().at(move).section(QStringLiteral(" -> "), 1)));
        const int encrypted = trace->find(QStringLiteral("step encrypted %1").arg(title), move);
        const int commit = trace->find(QStringLiteral("step beforeCommit %1").arg(title), move);
        const int erase = trace->find(QStringLiteral("erase .vvault_temp/%1").arg(transfer), move);
        ASSERT_TRUE(encrypted > move && commit > encrypted && erase > commit) << dump(*trace);
        // A flush of the file system between the item's stored entry and the end of its run.
        const int stored = trace->find(QStringLiteral("step encrypting %1").arg(title), move);
        const int syncfs = trace->find(QStringLiteral("syncfs "), stored);
        EXPECT_TRUE(stored > move && syncfs > stored && syncfs < encrypted) << dump(*trace);
        const int flush = trace->findExactly(flushVault, commit);
        EXPECT_TRUE(flush > commit && flush < erase) << dump(*trace);
    }
}

// The move back of an unhide, and of a hide that was cancelled: the origin's folder and the
// transfer folder are flushed after the move, before the transfer folder or the hidden tree goes;
// an unhide's index commit is flushed before the hidden tree goes.
struct MoveBackCase
{
    const char *name;
    bool hideFirst;
    VQHideOperation::Direction direction;
    const char *cancelAt; // a step to cancel at, or none
    uint expected;
    bool erasesHiddenTree;
};

void PrintTo(const MoveBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class DurableMoveBackTest : public DurableHandOffTest, public ::testing::WithParamInterface<MoveBackCase>
{
};

TEST_P(DurableMoveBackTest, FlushesBothFoldersBeforeAnythingIsErased)
{
    const MoveBackCase &c = GetParam();
    if (c.hideFirst)
        ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
    const auto trace = traced(c.direction, c.expected, [&](const char *name) {
        if (c.cancelAt && std::string_view(name) == c.cancelAt)
            item->hideOperation()->cancel();
    });
    const QString originFolder = platform::paths::parent(origin);
    const int move = trace->find(QStringLiteral("move %1/").arg(tempFolder()));
    ASSERT_GE(move, 0) << dump(*trace);
    ASSERT_TRUE(trace->lines().at(move).endsWith(QStringLiteral(" -> ") + origin)) << dump(*trace);
    const QString transferFolder =
        platform::paths::parent(trace->lines().at(move).section(QStringLiteral(" -> "), 0, 0).mid(5));
    const int originFlush = trace->findExactly(QStringLiteral("flush %1").arg(originFolder), move);
    const int transferFlush = trace->findExactly(QStringLiteral("flush %1").arg(transferFolder), move);
    const int firstErase = trace->find(QStringLiteral("erase "), move);
    ASSERT_GT(firstErase, move) << dump(*trace);
    EXPECT_TRUE(originFlush > move && originFlush < firstErase) << dump(*trace);
    EXPECT_TRUE(transferFlush > move && transferFlush < firstErase) << dump(*trace);
    if (c.erasesHiddenTree) {
        const int treeErase = trace->find(QStringLiteral("erase Radezuza/"), move);
        const int commitFlush = trace->findExactly(QStringLiteral("flush %1").arg(vaultFolder()), move);
        ASSERT_GT(treeErase, move) << dump(*trace);
        EXPECT_TRUE(commitFlush > move && commitFlush < treeErase) << dump(*trace);
    }
    EXPECT_EQ(readTree(origin), original);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DurableMoveBackTest,
    ::testing::Values(MoveBackCase{"unhide", true, VQHideOperation::Unhide, nullptr, State::Done, true},
                      MoveBackCase{"hideCancelledWhileEncrypting", false, VQHideOperation::Hide,
                                   VQItemHideOperation::kStepEncrypting, State::Cancelled, false},
                      MoveBackCase{"hideCancelledBeforeCommit", false, VQHideOperation::Hide,
                                   VQItemHideOperation::kStepBeforeCommit, State::Cancelled, false}),
    [](const ::testing::TestParamInfo<MoveBackCase> &info) { return std::string(info.param.name); });

} // namespace
