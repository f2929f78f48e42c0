#pragma once

// Fixtures of the intake tests: a real vault manager over temporary folders (a primary vault in the
// home's Documents, drive vaults in folders that stand for drives), an ignore list of that home and
// those vaults, and a hide manager whose delegate lets everything go.

#include "VaultManagerTestSupport.h"
#include "VaultTestSupport.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "engine/intake/VQAddRemoveItemsWorker.h"
#include "engine/intake/VQIgnoreList.h"
#include "engine/intake/VQItemValidator.h"
#include "platform/timers/Timer.h"

#include <QDir>
#include <QDirIterator>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace intaketest {

using registrytest::kPassword;

using registrytest::AllowingDelegate;

class IntakeFixture : public registrytest::VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        hideManager =
            std::make_unique<VQHideManager>([] { return std::make_unique<platform::ManualTimer>(); });
        hideManager->setDelegate(&delegate);
    }
    void TearDown() override
    {
        // The second phases of the requests end before what they work on goes.
        EXPECT_TRUE(vaulttest::pumpUntil([&] { return backgroundRunning == 0; }));
        for (std::thread &run : backgroundRuns)
            run.join();
        hideManager.reset();
        VaultManagerFixture::TearDown();
    }

    QString home() const { return dir.file(QStringLiteral("home")); }

    // Loads the primary vault, and the drive vaults of `volumes`, unlocked.
    void loadVaults(const QStringList &volumes = {})
    {
        withPrimaryVault();
        monitoredVolumes = volumes;
        ASSERT_TRUE(restart().validateDefaultPassword(kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        ASSERT_EQ(manager->vaults().size(), volumes.size() + 1);
    }

    std::unique_ptr<VQIgnoreList> makeIgnoreList()
    {
        VQIgnoreList::Places places;
        places.homeDir = home();
        VQVaultManager *registry = manager.get();
        places.vaultFolders = [registry] {
            QStringList folders;
            for (const VQVault::Ptr &vault : registry->vaults())
                folders.append(vault->vaultPath());
            return folders;
        };
        return std::make_unique<VQIgnoreList>(places);
    }

    VQAddRemoveItemsWorker::Services workerServices()
    {
        if (!ignoreList)
            ignoreList = makeIgnoreList();
        VQAddRemoveItemsWorker::Services s;
        s.hideManager = hideManager.get();
        s.vaultManager = manager.get();
        s.ignoreList = ignoreList.get();
        s.settings = &settings;
        s.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        s.delay = [] {};
        s.runInBackground = [this](std::function<void()> job) {
            ++backgroundRunning;
            backgroundRuns.emplace_back([this, job = std::move(job)] {
                job();
                --backgroundRunning;
            });
        };
        return s;
    }

    // Whether the manager has settled: nothing is being processed and every item is `hidden`.
    bool waitUntil(const std::function<bool()> &condition) { return vaulttest::pumpUntil(condition); }

    AllowingDelegate delegate;
    std::unique_ptr<VQHideManager> hideManager;
    std::unique_ptr<VQIgnoreList> ignoreList;
    std::atomic<int> backgroundRunning = 0;
    std::vector<std::thread> backgroundRuns;
};

// An entry's metadata that a round trip keeps: kind, permissions, owner, modification time.
inline QString metadataOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("link");
    return QStringLiteral("%1 %2:%3 %4.%5")
        .arg(status.st_mode, 0, 8)
        .arg(status.st_uid)
        .arg(status.st_gid)
        .arg(status.st_mtim.tv_sec)
        .arg(status.st_mtim.tv_nsec);
}

// Every entry below `root` (the root included) with its metadata.
inline QMap<QString, QString> metadataTree(const QString &root)
{
    QMap<QString, QString> tree{{QStringLiteral("."), metadataOf(root)}};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path), metadataOf(path));
    }
    return tree;
}

} // namespace intaketest
