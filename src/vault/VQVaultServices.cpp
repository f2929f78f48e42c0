#include "platform/Log.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVaultDoctorInterface.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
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

thread_local int tFirstErrno = 0;
thread_local QByteArray tFirstPath;

int removeEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    // FTW_DEPTH: entries come after their contents; FTW_PHYS: links are entries of their own.
    const int rc = (type == FTW_DP) ? ::rmdir(path) : ::unlink(path);
    if (rc != 0 && tFirstErrno == 0) {
        tFirstErrno = errno;
        tFirstPath = path;
    }
    return 0; // go on: remove as much as possible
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

bool VQPlainEraser::removeTree(const QString &path, platform::Error *error)
{
    tFirstErrno = 0;
    tFirstPath.clear();
    const QByteArray native = QFile::encodeName(path);
    if (::nftw(native.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0 && tFirstErrno == 0) {
        tFirstErrno = errno;
        tFirstPath = native;
    }
    if (tFirstErrno != 0) {
        platform::setError(error, platform::Error::fromErrno(tFirstErrno, platform::FileAccess::Write,
                                                             QFile::decodeName(tFirstPath)));
        return false;
    }
    return true;
}

void VQPlainEraser::securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock)
{
    platform::Error error;
    if (removeTree(path, &error))
        return;
    if (errorBlock)
        errorBlock(error);
    else
        VLOG_ERROR(QStringLiteral("Eraser: cannot remove %1: %2").arg(path, error.toString()));
}
