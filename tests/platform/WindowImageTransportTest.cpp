// Shared-memory window images are turned off for the program's own display connection only: once the
// connection is made, the environment is the one the program was started with, and so is the
// environment of every program it starts.

#include "platform/desktop/WindowImageTransport.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

namespace {

const char *const kVariable = "QT_XCB_NO_MITSHM";

std::optional<QByteArray> current()
{
    if (!qEnvironmentVariableIsSet(kVariable))
        return std::nullopt;
    return qgetenv(kVariable);
}

// The variable as a program started now sees it ("unset" when it has none).
QByteArray asAStartedProgramSeesIt()
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s \"${QT_XCB_NO_MITSHM-unset}\"")});
    if (!shell.waitForFinished(30000))
        return "did not run";
    return shell.readAllStandardOutput();
}

TEST(WindowImageTransport, TheSettingHoldsWhileTheConnectionIsMadeAndStartedProgramsGetTheUsersEnvironment)
{
    struct Case
    {
        const char *what;
        std::optional<QByteArray> users;
    };
    const Case cases[] = {
        {"the user set nothing", std::nullopt},
        {"the user set it to 0", QByteArray("0")},
        {"the user set it empty", QByteArray("")},
        {"the user set it to 1", QByteArray("1")},
    };
    const std::optional<QByteArray> before = current();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.users)
            qputenv(kVariable, *c.users);
        else
            qunsetenv(kVariable);
        {
            platform::WindowImageTransport transport;
            EXPECT_TRUE(qEnvironmentVariableIsSet(kVariable))
                << "the connection is made without shared memory";
            EXPECT_EQ(current(), c.users ? c.users : std::optional(QByteArray("1")));
            transport.connectionMade();
            EXPECT_EQ(current(), c.users);
            EXPECT_EQ(asAStartedProgramSeesIt(), c.users ? *c.users : QByteArray("unset"));
        }
        EXPECT_EQ(current(), c.users) << "the end of the transport changes nothing more";
    }
    if (before)
        qputenv(kVariable, *before);
    else
        qunsetenv(kVariable);
}

} // namespace
