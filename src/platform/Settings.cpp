#include "platform/Settings.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/FileMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr mode_t kPrivateBits = S_IRWXG | S_IRWXO;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Narrows an existing folder or regular file (never through a link) to its owner.
void narrowToOwner(const QString &path, bool isFolder)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0 || (info.st_mode & kPrivateBits) == 0 ||
        (isFolder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)))
        return;
    if (::chmod(name.constData(), info.st_mode & 07777 & ~kPrivateBits) != 0)
        VLOG_WARN(QStringLiteral("Settings: cannot make %1 private: %2").arg(path, errnoText()));
}

// Creates the settings file empty, with mode 0600, in a folder made with mode 0700 when it is
// missing (the folders made are added to `made`, outermost first). QSettings replaces the file later
// through a copy that keeps the mode of the file it replaces, so the settings stay private to the user.
void createPrivateFile(const QString &path, QStringList *made)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QStringList missing;
        for (QString above = QFileInfo(folder).absolutePath(); !QFileInfo::exists(above);
             above = QFileInfo(above).absolutePath())
            missing.prepend(above);
        if (!(QDir().mkpath(QFileInfo(folder).absolutePath()) &&
              QDir().mkdir(folder,
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))) {
            VLOG_WARN(QStringLiteral("Settings: cannot create the folder %1").arg(folder));
            return;
        }
        made->append(missing);
        made->append(folder);
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        VLOG_WARN(QStringLiteral("Settings: cannot create %1: %2").arg(path, errnoText()));
}

} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Velmo"), QStringLiteral("Velmo")))
    , m_ownFolder(true)
{
    narrowExisting();
}

Settings::Settings(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    narrowExisting();
}

Settings::~Settings() = default;

void Settings::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_defaults.value(key);
}

bool Settings::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

bool Settings::boolValue(const QString &key) const
{
    return value(key).toBool();
}

qint64 Settings::integerValue(const QString &key) const
{
    return value(key).toLongLong();
}

double Settings::doubleValue(const QString &key) const
{
    return value(key).toDouble();
}

QString Settings::stringValue(const QString &key) const
{
    return value(key).toString();
}

QByteArray Settings::dataValue(const QString &key) const
{
    return value(key).toByteArray();
}

void Settings::narrowExisting()
{
    const QString path = m_settings->fileName();
    if (m_ownFolder)
        narrowToOwner(QFileInfo(path).absolutePath(), true);
    narrowToOwner(path, false);
}

void Settings::prepareFileForWriting()
{
    if (m_filePrepared)
        return;
    m_filePrepared = true;
    createPrivateFile(m_settings->fileName(), &m_madeFolders);
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard lock(m_mutex);
        prepareFileForWriting();
        m_settings->setValue(key, value);
    }
    Q_EMIT valueChanged(key);
}

void Settings::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        prepareFileForWriting();
        m_settings->remove(key);
    }
    Q_EMIT valueChanged(key);
}

void Settings::sync()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

bool Settings::syncToDisk(Error *error)
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
    const QString named = m_settings->fileName();
    // The file and the folder the settings really live in: a settings file or folder may be a link
    // (as dotfile managers make them), and what must reach the disk is what it leads to.
    const QString path = QFileInfo(named).canonicalFilePath();
    if (path.isEmpty()) {
        setError(error, Error::fromErrno(ENOENT, FileAccess::Write, named));
        return false;
    }
    if (!flushEntryAtPath(path, error) || !flushEntryAtPath(paths::parent(path), error))
        return false;
    // A folder made for the file is on the disk once the folder holding it is flushed.
    for (qsizetype i = m_madeFolders.size() - 1; i >= 0; --i) {
        const QString above = QFileInfo(paths::parent(m_madeFolders.at(i))).canonicalFilePath();
        if (!above.isEmpty() && !flushEntryAtPath(above, error))
            return false;
    }
    m_madeFolders.clear();
    return true;
}

QString Settings::fileName() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

} // namespace platform
