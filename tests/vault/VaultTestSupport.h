#pragma once

// Helpers of the vault tests: work on a worker thread while the main thread serves the main-thread
// announcements, a recording delegate and reflector, and a recording alert presenter.

#include "shared/AlertPresenter.h"
#include "shared/VQAlertManager.h"
#include "vault/VQVault.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace vaulttest {

// Runs `body` on a new thread and serves the main thread's events until it is done.
inline void runOnWorker(const std::function<void()> &body)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        body();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    QCoreApplication::processEvents();
}

// Serves the main thread's events until `condition` holds or a generous limit (60 s) passed.
inline bool pumpUntil(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return condition();
}

// Calls arrive on the thread that changed the vault (several workers at once in some tests).
struct RecordingDelegate : VQVaultDelegate
{
    QList<VQItem *> added;
    QList<VQItem *> removed;
    QList<QList<std::shared_ptr<VQItem>>> removedArrays;
    void didAddItem(VQVault *, VQItem *item) override
    {
        std::lock_guard lock(mutex);
        added.append(item);
    }
    void didAddItemsArray(VQVault *, const QList<std::shared_ptr<VQItem>> &) override {}
    void didRemovedItem(VQVault *, VQItem *item) override
    {
        std::lock_guard lock(mutex);
        removed.append(item);
    }
    void didRemovedItemsInArray(VQVault *, const QList<std::shared_ptr<VQItem>> &items) override
    {
        std::lock_guard lock(mutex);
        removedArrays.append(items);
    }
    std::mutex mutex;
};

struct RecordingReflector : VQVaultReflectorDelegate
{
    QList<VQCategory *> added;
    QList<VQCategory *> removed;
    void didAddCategory(VQVault *, VQCategory *category) override { added.append(category); }
    void didRemoveCategory(VQVault *, VQCategory *category) override { removed.append(category); }
};

class RecordingAlertPresenter : public shared::AlertPresenter
{
public:
    RecordingAlertPresenter()
    {
        VQAlertManager::Services services;
        services.presenter = this;
        services.trackEvent = [](const QVariantMap &) {};
        m_previous = VQAlertManager::setServices(services);
    }
    ~RecordingAlertPresenter() override { VQAlertManager::setServices(m_previous); }
    shared::AlertResponse run(const shared::AlertDescription &alert) override
    {
        shown.append(alert);
        return {};
    }
    QList<shared::AlertDescription> shown;

private:
    VQAlertManager::Services m_previous;
};

} // namespace vaulttest

#include "FsTestHelpers.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

namespace vaulttest {

// Runs `body` on a thread of its own in a private mount namespace while the main thread serves its
// events. Returns an empty string, or why the namespace could not be had.
inline QString runInMountNamespace(const std::function<void()> &body)
{
    QString failure;
    runOnWorker([&] {
        failure = fstest::enterPrivateMountNamespace();
        if (failure.isEmpty())
            body();
    });
    return failure;
}

// A temporary folder with vaults made in it.
class VaultFixture : public ::testing::Test
{
protected:
    static constexpr const char *kPassword = "correct horse";

    QString path(const QString &name) const { return dir.file(name); }
    VQVault::Ptr create(const QString &name = QStringLiteral("Vault.vvault"),
                        const QString &password = QString::fromLatin1(kPassword))
    {
        return VQVault::createVaultAtURL(path(name), password, &delegate);
    }
    // Unloads `vault` and opens and loads its folder again in a new object; null when that fails.
    VQVault::Ptr reopen(VQVault::Ptr &vault, const QString &password = QString::fromLatin1(kPassword))
    {
        const QString folder = vault->vaultPath();
        vault->unload();
        vault.reset();
        VQVault::Ptr again = VQVault::vaultAtURL(folder);
        if (!again || !again->openWithPassword(password, &delegate))
            return nullptr;
        return again;
    }

    testsupport::TempDir dir;
    RecordingDelegate delegate;
};

} // namespace vaulttest
