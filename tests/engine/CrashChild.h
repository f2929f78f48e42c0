#pragma once

// Children that die at a step: this test executable started again to run one disabled test, which
// ends the process (as a kill or a power cut would) where the step is reached; the parent then looks
// at what the disk holds and starts the program's pieces on it.

#include "VaultManagerTestSupport.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace crashchild {

// Runs one disabled test of this program as a child, with `environment` (offscreen), to its death;
// false (with its output) when it did not die.
inline bool runChildUntilKilled(const char *test, QProcessEnvironment environment, QString *output)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QLatin1String(test),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    const bool finished = child.waitForFinished(300000);
    *output = QString::fromUtf8(child.readAll());
    if (!finished)
        child.kill();
    return finished && child.exitStatus() == QProcess::CrashExit;
}

// The services of a child that dies at a step of the primary vault's life: its Documents folder
// `documents`, no drive, the given settings, chooser and lock.
inline VQVaultManager::Services stepChildServices(platform::Settings &settings,
                                                  registrytest::ScriptedVaultChooser &chooser,
                                                  registrytest::RecordingLock &lock, const QString &documents)
{
    VQVaultManager::Services s;
    s.settings = &settings;
    s.lockControl = [&lock] { return &lock; };
    s.vaultChooser = &chooser;
    s.documentsDefaultVaultURL = documents;
    s.legacyDefaultVaultURL = documents + QStringLiteral(".legacy");
    s.volumePathForPath = [](const QString &) -> std::optional<QString> { return QString(); };
    return s;
}

} // namespace crashchild
