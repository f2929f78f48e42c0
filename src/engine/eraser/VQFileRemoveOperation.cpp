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

// Writes one pass over the first `size` bytes; `random` fills each chunk anew, else zeros. Not
// flushed: the removal flushes the file system once after each pass over the tree.
bool writePass(int fd, quint64 size, bool random, platform::Error *error)
{
    std::vector<unsigned char> chunk(size_t(std::min<quint64>(kPassChunk, std::max<quint64>(size, 1))), 0);
    for (quint64 offset = 0; offset < size;) {
        const size_t length = size_t(std::min<quint64>(chunk.size(), size - offset));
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

int VQFileRemoveOperation::passesForMode(uint mode)
{
    return mode == 2 ? 3 : 1;
}

bool VQFileRemoveOperation::overwrite(int fd, quint64 size, uint mode, int pass, platform::Error *error)
{
    // One pass of zeros; one random pass; three passes: random, random, zeros.
    const bool random = mode == 1 || (mode == 2 && pass < 2);
    return writePass(fd, size, random, error);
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
    if (method.secure) {
        options.passes = passesForMode(method.mode);
        options.overwrite = [mode = method.mode](int fd, const struct stat &status, int pass,
                                                 platform::Error *error) {
            return overwrite(fd, quint64(status.st_size), mode, pass, error);
        };
    }
    platform::Error error;
    if (!platform::removeTree(target, options, &error) && !m_stop && m_errorHandler)
        m_errorHandler(error);
}
