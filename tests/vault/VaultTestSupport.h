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
#include "store/Context.h"
#include "vault/index/VQFileRecord.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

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

// Runs `body` in a private mount namespace with a tmpfs mounted at `mountPoint` (an existing
// folder) with the mount `options` ("size=4m", "size=4m,nr_inodes=16"). Returns an empty string,
// or why the namespace or the mount could not be had (the caller skips).
inline QString runWithTmpfs(const QString &mountPoint, const char *options, const std::function<void()> &body)
{
    QString mountFailure;
    const QString failure = runInMountNamespace([&] {
        if (::mount("velmo-test", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, options) != 0) {
            mountFailure = QStringLiteral("mounting a tmpfs failed: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        body();
        ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    });
    return failure.isEmpty() ? mountFailure : failure;
}

// Writes one file in `folder` until its file system has no byte left; returns the file's path.
inline QString fillFileSystem(const QString &folder)
{
    const QString filler = folder + QStringLiteral("/filler");
    const int fd =
        ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return filler;
    const QByteArray chunk(64 * 1024, 'f');
    for (qsizetype size : {qsizetype(64 * 1024), qsizetype(4096), qsizetype(512), qsizetype(1)}) {
        while (::write(fd, chunk.constData(), size_t(size)) == ssize_t(size)) {
        }
    }
    ::close(fd);
    return filler;
}

// Takes every free inode of the file system that holds `folder` but `spare` with empty files.
inline void takeInodes(const QString &folder, int spare)
{
    QStringList made;
    for (int i = 0;; ++i) {
        const QString name = folder + QStringLiteral("/inode-%1").arg(i);
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            break;
        ::close(fd);
        made.append(name);
    }
    for (int i = 0; i < spare && !made.isEmpty(); ++i)
        ::unlink(QFile::encodeName(made.takeLast()).constData());
}

// The permission bits of `path` (the link itself for a link); -1 when it does not exist.
inline int modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// The number of file records in the index of `vault` (the key record included).
inline int fileRecordCount(VQVault &vault)
{
    int records = -1;
    auto context = vault.context();
    if (!context)
        return records;
    context->performAndWait(
        [&] { records = int(context->count(store::FetchRequest(VQFileRecord::entityName())).value_or(-1)); });
    return records;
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
