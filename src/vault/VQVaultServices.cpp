#include "platform/Log.h"
#include "platform/Paths.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVaultDoctorInterface.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// One removal by descriptors: depth first, going on after a failure so that as much as can be is
// removed, and keeping the first failure.
class TreeRemoval
{
public:
    explicit TreeRemoval(dev_t device)
        : m_device(device)
    {}

    // Removes the entry `name` of `folder` and everything below it.
    void remove(const platform::ContainedFolder &folder, const QByteArray &name)
    {
        const std::optional<platform::EntryStatus> status = platform::statusBeneath(folder.fd(), name);
        if (!status) {
            note(platform::Error::fromErrno(errno, platform::FileAccess::Write, folder.pathOf(name)));
            return;
        }
        if (status->isOnAnotherMount(m_device)) {
            note(platform::anotherVolumeError(folder.pathOf(name), platform::FileAccess::Write));
            return;
        }
        if (S_ISDIR(status->mode)) {
            platform::Error error;
            const platform::ContainedFolder::Ptr inside = folder.openFolder(name, &error);
            if (!inside) {
                note(error);
                return;
            }
            for (const QByteArray &entry : entries(*inside))
                remove(*inside, entry);
        }
        if (::unlinkat(folder.fd(), name.constData(), S_ISDIR(status->mode) ? AT_REMOVEDIR : 0) != 0)
            note(platform::Error::fromErrno(errno, platform::FileAccess::Write, folder.pathOf(name)));
    }

    const platform::Error &firstFailure() const { return m_first; }

private:
    QList<QByteArray> entries(const platform::ContainedFolder &folder)
    {
        QList<QByteArray> names;
        platform::FileDescriptor fd(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR *dir = fd.isValid() ? ::fdopendir(fd.get()) : nullptr;
        if (!dir) {
            note(platform::Error::fromErrno(errno, platform::FileAccess::Read, folder.path()));
            return names;
        }
        fd.release();
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
                names.append(QByteArray(name));
            errno = 0;
        }
        if (errno != 0)
            note(platform::Error::fromErrno(errno, platform::FileAccess::Read, folder.path()));
        ::closedir(dir);
        return names;
    }

    // Only the first failure is kept: the folders that hold a failed entry fail to go in turn.
    void note(const platform::Error &error)
    {
        if (m_first.isNull())
            m_first = error;
    }

    dev_t m_device;
    platform::Error m_first;
};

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
    Factory factory;
    {
        std::lock_guard lock(servicesMutex());
        factory = doctorFactory();
    }
    if (factory)
        return factory(vault);
    return std::make_unique<VQHealthyVaultDoctor>();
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
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        platform::setError(
            error, platform::Error::fromErrno(EINVAL, platform::FileAccess::Write, folder.pathOf(name)));
        return false;
    }
    TreeRemoval removal(folder.device());
    removal.remove(folder, name);
    platform::setError(error, removal.firstFailure());
    return removal.firstFailure().isNull();
}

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

void VQPlainEraser::securelyRemoveEntryInFolder(const platform::ContainedFolder &folder, const QString &name,
                                                const ErrorBlock &errorBlock)
{
    platform::Error error;
    if (!removeEntryInFolder(folder, QFile::encodeName(name), &error))
        reportRemovalFailure(folder.pathOf(name), error, errorBlock);
}
