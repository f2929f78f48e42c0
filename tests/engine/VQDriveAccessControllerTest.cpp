#include "engine/VQDriveAccessController.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

// Every question is answered yes, for a folder the user cannot write too: the caller's own file
// operation reports the failure.
TEST(VQDriveAccessControllerTest, AnswersYesWithoutAskingAndKeepsNoState)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0500), 0);
    auto &access = VQDriveAccessController::sharedInstance();
    EXPECT_EQ(&access, &VQDriveAccessController::sharedInstance());
    EXPECT_TRUE(access.rootAccess());
    access.startAccess();
    EXPECT_TRUE(access.hasAccessToURL(dir.path(), true));
    EXPECT_TRUE(
        access.hasAccessToURL(dir.path(), true, true, QStringLiteral("prompt"), QStringLiteral("message")));
    EXPECT_TRUE(access.askDriveAccess(QStringLiteral("/")));
    access.stopAccess();
    access.stopAccess();
    EXPECT_TRUE(access.rootAccess());
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
}
