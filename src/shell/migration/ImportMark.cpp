/*
 * Builds a data file's stamp from its stat, writes it as six decimal numbers joined by colons and
 * reads that text back. It keeps the text in the settings under one key per product. set stores
 * the stamp and syncs the settings to disk, and answers compares a fresh stamp with the stored
 * one. clear removes the key, so a later start no longer takes the import up.
 */
#include "shell/migration/ImportMark.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Settings.h"

#include <QStringList>
#include <sys/stat.h>

namespace shell {

DataFileStamp DataFileStamp::of(const struct stat &status)
{
    DataFileStamp stamp;
    stamp.identity = platform::FileIdentity::of(status);
    stamp.owner = quint64(status.st_uid);
    stamp.size = qint64(status.st_size);
    // Seconds times 10^9 plus the nanoseconds: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.changedNs = qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    return stamp;
}

std::optional<DataFileStamp> DataFileStamp::ofDescriptor(int fd)
{
    struct stat status = {};
    // A negative descriptor, a failed fstat or anything other than a regular file all give
    // nothing.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return of(status);
}

QString DataFileStamp::toString() const
{
    // The order is device, inode, owner, size, modified, changed; fromString reads the fields in
    // this same order.
    return QStringList{QString::number(identity.device), QString::number(identity.inode),
                       QString::number(owner),           QString::number(size),
                       QString::number(modifiedNs),      QString::number(changedNs)}
        .join(QLatin1Char(':'));
}

std::optional<DataFileStamp> DataFileStamp::fromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // Any other number of parts, such as text with one colon too many, is refused whole.
    if (parts.size() != 6)
        return std::nullopt;
    bool ok[6] = {};
    DataFileStamp stamp;
    stamp.identity.device = parts.at(0).toULongLong(&ok[0]);
    stamp.identity.inode = parts.at(1).toULongLong(&ok[1]);
    stamp.owner = parts.at(2).toULongLong(&ok[2]);
    stamp.size = parts.at(3).toLongLong(&ok[3]);
    stamp.modifiedNs = parts.at(4).toLongLong(&ok[4]);
    stamp.changedNs = parts.at(5).toLongLong(&ok[5]);
    // One field that fails to parse makes the whole stamp nothing.
    for (const bool parsed : ok) {
        if (!parsed)
            return std::nullopt;
    }
    return stamp;
}

ImportMark::ImportMark(platform::Settings &settings)
    : m_settings(settings)
{}

QString ImportMark::key(const QString &product)
{
    return QStringLiteral("MigrationInProgress") + product;
}

std::optional<DataFileStamp> ImportMark::stamp(const QString &product) const
{
    if (!m_settings.contains(key(product)))
        return std::nullopt;
    return DataFileStamp::fromString(m_settings.stringValue(key(product)));
}

bool ImportMark::answers(const QString &product, const std::optional<DataFileStamp> &stamp) const
{
    const std::optional<DataFileStamp> marked = this->stamp(product);
    // Both sides must be present: a missing mark, or a file that gave no stamp, never answers.
    return marked && stamp == marked;
}

bool ImportMark::set(const QString &product, const DataFileStamp &stamp)
{
    m_settings.setValue(key(product), stamp.toString());
    platform::Error error;
    // Returns true only when the sync to disk reports success.
    if (m_settings.syncToDisk(&error))
        return true;
    VLOG_ERROR(QStringLiteral("Migration Error: the import of %1 cannot be marked as in progress (%2)")
                   .arg(product, error.toString()));
    return false;
}

void ImportMark::clear(const QString &product)
{
    // Without a mark there is nothing to remove, so no sync is made.
    if (!m_settings.contains(key(product)))
        return;
    m_settings.remove(key(product));
    m_settings.syncToDisk();
}

} // namespace shell
