/*
 * Finds the application's data folder, from XDG_DATA_HOME or the home folder, and the real user's
 * home folder, from the password database. The home folder is cached under a mutex once it is
 * found.
 */
#include "platform/fs/SystemPaths.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

QString lookUpHome()
{
    // sysconf answers -1 when it has no suggestion, and 1024 bytes are tried then.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 1024);
    for (;;) {
        struct passwd entry = {};
        struct passwd *found = nullptr;
        const int result = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: the buffer doubles until it reaches 1 MiB, after
        // which the lookup gives up and returns empty.
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return {};
        return QFile::decodeName(found->pw_dir);
    }
}

} // namespace

QString userLibraryURL()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome)) {
        const QString home = QDir::homePath();
        if (home.isEmpty())
            return {};
        dataHome = home + QStringLiteral("/.local/share");
    }
    // cleanPath folds a trailing slash in XDG_DATA_HOME, so "/data/" gives "/data/Velmo".
    return QDir::cleanPath(dataHome + QStringLiteral("/Velmo"));
}

QString homeDir()
{
    static std::mutex mutex;
    static QString cached;
    std::lock_guard lock(mutex);
    if (cached.isEmpty())
        cached = lookUpHome();
    return cached;
}

} // namespace platform
