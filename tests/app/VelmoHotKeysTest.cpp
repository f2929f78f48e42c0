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
    const int locks = logCount(kLocked);
    // No shortcut of the program's windows is Control+Super+L: only the grab can take it.
    QString error;
    ASSERT_TRUE(m_display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+super+l")}, &error))
        << error.toStdString();
    ASSERT_TRUE(waitForLog(kLocked, locks)) << diagnostics();
    endWith(velmo, SIGTERM);
}

} // namespace
