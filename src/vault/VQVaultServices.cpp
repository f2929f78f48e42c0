/*
 * Keeps the vault layer's process-wide services behind one mutex: a factory that makes vault
 * doctors, and the shared eraser. makeForVault copies the factory out under the lock and calls the
 * copy after the lock is released. When no factory is set, it falls back to VQVaultDoctor. The
 * shared eraser starts as a VQPlainEraser, and setSharedInstance puts a new one back when it is
 * given null, so sharedInstance never hands out an empty pointer. The plain eraser removes entries
 * through a descriptor of their parent folder and sends failures to the caller's error block or to
 * the log.
 */
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/TreeRemoval.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVaultDoctorInterface.h"
#include "vault/doctor/VQVaultDoctor.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These are function-local statics, so each is built on first use and no order of static
// initialization between files matters. The one mutex guards both the factory and the eraser.
std::mutex &servicesMutex()
{
    static std::mutex mutex;
    return mutex;
}

VQVaultDoctorInterface::Factory &doctorFactory()
{
    static VQVaultDoctorInterface::Factory factory;
    return factory;
}

std::shared_ptr<VQSecureEraserInterface> &sharedEraser()
{
    static std::shared_ptr<VQSecureEraserInterface> eraser = std::make_shared<VQPlainEraser>();
    return eraser;
}

// A block given by the caller takes the error in place of the log. With no block, the failure is
// only logged.
void reportRemovalFailure(const QString &path, const platform::Error &error,
                          const VQSecureEraserInterface::ErrorBlock &errorBlock)
{
    if (errorBlock)
        errorBlock(error);
    else
        VLOG_ERROR(QStringLiteral("Eraser: cannot remove %1: %2").arg(path, error.toString()));
}

} // namespace

void VQVaultDoctorInterface::setFactory(Factory factory)
{
    std::lock_guard lock(servicesMutex());
    doctorFactory() = std::move(factory);
}

std::unique_ptr<VQVaultDoctorInterface> VQVaultDoctorInterface::makeForVault(VQVault *vault)
{
    // The factory is copied under the lock and called outside it. A factory that itself calls
    // setFactory or makeForVault therefore does not block on the mutex, which is not recursive.
    Factory factory;
    {
        std::lock_guard lock(servicesMutex());
        factory = doctorFactory();
    }
    if (factory)
        return factory(vault);
    return std::make_unique<VQVaultDoctor>(vault);
}

std::shared_ptr<VQSecureEraserInterface> VQSecureEraserInterface::sharedInstance()
{
    std::lock_guard lock(servicesMutex());
    return sharedEraser();
}

void VQSecureEraserInterface::setSharedInstance(std::shared_ptr<VQSecureEraserInterface> eraser)
{
    std::lock_guard lock(servicesMutex());
    sharedEraser() = eraser ? std::move(eraser) : std::make_shared<VQPlainEraser>();
}

bool VQPlainEraser::removeEntryInFolder(const platform::ContainedFolder &folder, const QByteArray &name,
                                        platform::Error *error)
{
    return platform::removeTreeAt(folder.fd(), name, folder.path(), {}, error);
}

// The trailing separators are trimmed, then the path is split into parent and last component. For
// example, "/a/b/" becomes "/a/b", "/a" is opened and "b" is removed inside it. When the parent
// comes out empty, the current folder "." is opened instead.
bool VQPlainEraser::removeTree(const QString &path, platform::Error *error)
{
    const QString trimmed = platform::paths::withoutTrailingSeparators(path);
    const QString parent = platform::paths::parent(trimmed);
    const platform::ContainedFolder::Ptr folder =
        platform::ContainedFolder::open(parent.isEmpty() ? QStringLiteral(".") : parent, error);
    return folder &&
           removeEntryInFolder(*folder, QFile::encodeName(platform::paths::lastComponent(trimmed)), error);
}

void VQPlainEraser::securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock)
{
    platform::Error error;
    if (!removeTree(path, &error))
        reportRemovalFailure(path, error, errorBlock);
}

void VQPlainEraser::securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder,
                                             const QString &folderName, const QString &name,
                                             const ErrorBlock &errorBlock)
{
    platform::Error error;
    // The group folder is opened as the vault folder's own child and the entry is removed inside
    // it. A failure at either step is reported under the joined path.
    const platform::ContainedFolder::Ptr folder = vaultFolder.openOwnFolder(folderName, false, 0700, &error);
    if (!folder || !removeEntryInFolder(*folder, QFile::encodeName(name), &error))
        reportRemovalFailure(vaultFolder.pathOf(folderName + QLatin1Char('/') + name), error, errorBlock);
}
