/*
 * Checks how a hide operation reports its state: what an idle dummy operation shows and announces,
 * that changes made on a worker are announced on the main thread in call order with the new
 * values, and that cancelling stops waiting only once. SteppingOperation calls the protected
 * setters in the order a running operation would, so one run exercises each state property.
 */
#include "vault/VQHideOperation.h"

#include "VaultTestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace vaulttest;

namespace {

// Sets the state the way a running operation does, from whatever thread calls it.
class SteppingOperation : public VQHideOperation
{
public:
    SteppingOperation()
        : VQHideOperation(Unhide)
    {}
    void run()
    {
        setIsWaiting(false);
        setIsExecuting(true);
        setProgress(42.5);
        setResultState(Done);
        setIsExecuting(false);
    }
};

} // namespace

// Cancelling the dummy must neither change what it reports nor announce anything.
TEST(VQHideOperationTest, IdleOperationReadsNothingAndItsCancelChangesNothingVisible)
{
    auto idle = VQHideOperation::dummyOperation();
    int announcements = 0;
    QObject::connect(idle.get(), &platform::ObservableObject::valueDidChange, [&] { ++announcements; });
    idle->cancel();
    EXPECT_FALSE(idle->isWaiting());
    EXPECT_FALSE(idle->isExecuting());
    EXPECT_EQ(idle->progress(), 0.0);
    EXPECT_EQ(idle->resultState(), VQHideOperation::NotFinished);
    EXPECT_EQ(announcements, 0);
}

// Observers see every change on the main thread, in the order of the setters, with the new value.
TEST(VQHideOperationTest, ChangesFromAWorkerAreAnnouncedOnTheMainThreadInOrder)
{
    SteppingOperation operation;
    EXPECT_TRUE(operation.isWaiting());
    QStringList seen;
    QObject::connect(&operation, &platform::ObservableObject::valueDidChange, [&](const QByteArray &key) {
        // The connection has no context object, yet every announcement must arrive on the
        // application's main thread.
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        const QVariant value = operation.property(key.constData());
        seen.append(QString::fromLatin1(key) + QLatin1Char('=') + value.toString());
    });
    runOnWorker([&] { operation.run(); });
    // resultState reads back as the integer of Done through the property system.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("isWaiting=false"), QStringLiteral("isExecuting=true"),
                                 QStringLiteral("progress=42.5"), QStringLiteral("resultState=1"),
                                 QStringLiteral("isExecuting=false")}));
}

TEST(VQHideOperationTest, CancelStopsWaitingOnce)
{
    SteppingOperation operation;
    int waitingChanges = 0;
    QObject::connect(&operation, &VQHideOperation::isWaitingChanged, [&] { ++waitingChanges; });
    operation.cancel();
    // The second cancel finds the operation already not waiting, so only one change is announced.
    operation.cancel();
    EXPECT_TRUE(operation.isCancelled());
    EXPECT_FALSE(operation.isWaiting());
    EXPECT_EQ(waitingChanges, 1);
}
