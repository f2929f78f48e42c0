#pragma once

// Runs one disabled test of the calling test executable in a child process that has a private mount
// namespace of its own (`unshare --mount`), so that a test whose code under test works on many
// threads can mount volumes that every one of those threads sees.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

// Runs the disabled test `fullName` ("Suite.DISABLED_Name") with `variables` added to the
// environment. Empty when it passed; "skip: ..." when it could not run here; its output otherwise.
inline QString runTestInOwnMountNamespace(const QString &fullName, const QProcessEnvironment &variables)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variables);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + fullName,
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForFinished(300000)) {
        child.kill();
        return QStringLiteral("the child did not finish: ") + QString::fromUtf8(child.readAll());
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains(QStringLiteral("[  SKIPPED ]")) ||
        (child.exitCode() == 1 && output.contains(QStringLiteral("unshare:"))))
        return QStringLiteral("skip: ") + output;
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
        output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        return {};
    return output;
}

// Runs the disabled test `fullName` as above and gives its outcome to the running test: skipped when
// this machine cannot give the child its namespace (`needs` names what it wanted), failed with the
// child's output when it did not pass.
inline void expectTestPassesInOwnMountNamespace(const QString &fullName, const QProcessEnvironment &variables,
                                                const char *needs)
{
    const QString result = runTestInOwnMountNamespace(fullName, variables);
    if (result.startsWith(QStringLiteral("skip: ")))
        GTEST_SKIP() << "no private mount namespace with " << needs << " here: " << result.toStdString();
    EXPECT_TRUE(result.isEmpty()) << result.toStdString();
}

} // namespace testsupport
