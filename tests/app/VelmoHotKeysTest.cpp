// The velmo program's global hot keys end to end: grabbed at launch, pressed on the X server with
// xdotool as from any program.

#include "VelmoProcessTest.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("velmo-hotkeys-5820");

class VelmoHotKeysTest : public VelmoProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
    }
};

TEST_F(VelmoHotKeysTest, TheLockHotKeyLocksTheUnlockedProgram)
{
    QProcess *velmo = startVelmo({});
    ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
    ASSERT_NO_FATAL_FAILURE(lockWithHotKey());
    endWith(velmo, SIGTERM);
}

} // namespace
