#include "engine/eraser/VQFileRemoveOperation.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/TreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kPassChunk = 1 << 20;

// Writes one pass over the first `size` bytes; `random` fills each chunk anew, else zeros.
bool writePass(int fd, quint64 size, bool random, platform::Error *error)
{
    std::vector<unsigned char> chunk(kPassChunk, 0);
    for (quint64 offset = 0; offset < size;) {
        const size_t length = size_t(std::min<quint64>(kPassChunk, size - offset));
        if (random && RAND_bytes(chunk.data(), int(length)) != 1) {
            platform::setError(error,
                               platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                                    QStringLiteral("No random data for the overwrite")));
            return false;
        }
        const ssize_t written = ::pwrite(fd, chunk.data(), length, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            platform::setError(
                error, platform::Error::fromErrno(written < 0 ? errno : EIO, platform::FileAccess::Write));
            return false;
        }
        offset += quint64(written);
    }
    if (::fdatasync(fd) != 0) {
        platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Write));
        return false;
    }
    return true;
}

} // namespace

VQFileRemoveOperation::VQFileRemoveOperation(QString path, bool separate, MethodSource method)
    : m_path(std::move(path))
    , m_separate(separate)
    , m_method(std::move(method))
{}

bool VQFileRemoveOperation::acceptCancel()
{
    m_stop = true;
    return true;
}

QString VQFileRemoveOperation::stagingFolderForPath(const QString &path)
{
    const QString above = platform::paths::parent(platform::paths::parent(path));
    return platform::paths::join(above, QLatin1String(kStagingFolderName));
}

bool VQFileRemoveOperation::overwrite(int fd, quint64 size, uint mode, platform::Error *error)
{
    switch (mode) {
    case 1:
        return writePass(fd, size, true, error);
    case 2:
        return writePass(fd, size, true, error) && writePass(fd, size, true, error) &&
               writePass(fd, size, false, error);
    default:
        return writePass(fd, size, false, error);
    }
}

QString VQFileRemoveOperation::stage() const
{
    QString stage = stagingFolderForPath(m_path);
    if (!QDir().mkpath(stage) ||
        !QFile::setPermissions(stage,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        VLOG_CONSOLE(
            QStringLiteral("Cant create secure temp directory, will erase in default %1").arg(stage));
        stage = platform::paths::parent(m_path);
    }
    return stage;
}

void VQFileRemoveOperation::main()
{
    if (m_path.isEmpty())
        return;
    // A low priority: erasing never competes with the user's work. These threads serve only the
    // eraser's queue.
    ::setpriority(PRIO_PROCESS, 0, 10);
    QString target = m_path;
    if (m_separate) {
        const QString destination =
            platform::paths::join(stage(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        platform::Error error;
        if (platform::moveItemAtPath(m_path, destination, &error))
            target = destination;
        else
            VLOG_CONSOLE(QStringLiteral("Cant move file to secure temp directory, will erase in default %1")
                             .arg(error.toString()));
    }
    const Method method = m_method ? m_method() : Method{};
    platform::TreeRemovalOptions options;
    options.stop = &m_stop;
    if (method.secure)
        options.overwrite = [mode = method.mode](int fd, const struct stat &status, platform::Error *error) {
            return overwrite(fd, quint64(status.st_size), mode, error);
        };
    platform::Error error;
    if (!platform::removeTree(target, options, &error) && !m_stop && m_errorHandler)
        m_errorHandler(error);
}
