#include "vault/transfers/VQTransferJournal.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/archive/TaggedArchive.h"
#include "platform/fs/WholeFileWrite.h"
#include "vault/cryptors/VQValueCryptor.h"

#include <QFile>
#include <QVariantMap>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxJournalSize = 1 << 20;

platform::Error writeError(const QString &path)
{
    return platform::Error::fromErrno(errno, platform::FileAccess::Write, path);
}

bool syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QString VQTransferJournal::pathForTransferFolder(const QString &transferFolder)
{
    return platform::paths::withoutTrailingSeparators(transferFolder) + QLatin1String(kSuffix);
}

bool VQTransferJournal::write(const QString &transferFolder, const VQValueCryptor &cryptor,
                              platform::Error *error) const
{
    const QVariantMap values{{QStringLiteral("direction"), direction},
                             {QStringLiteral("phase"), phase},
                             {QStringLiteral("item"), itemURI},
                             {QStringLiteral("origin"), originPath},
                             {QStringLiteral("resource"), vaultResourceKey}};
    const std::optional<QByteArray> encoded = platform::TaggedArchive::encode(values, error);
    const std::optional<QByteArray> encrypted = encoded ? cryptor.encryptData(*encoded) : std::nullopt;
    const QString path = pathForTransferFolder(transferFolder);
    if (!encrypted) {
        platform::setError(error,
                           platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                                QStringLiteral("Cannot encrypt the journal %1").arg(path)));
        return false;
    }
    const QString folder = platform::paths::parent(path);
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        platform::setError(error, writeError(folder));
        return false;
    }
    const bool written = platform::writeWholeFileAt(folderFd, folder, platform::paths::lastComponent(path),
                                                    *encrypted, 0600, error);
    ::close(folderFd);
    return written;
}

std::optional<VQTransferJournal>
VQTransferJournal::read(const QString &transferFolder, const VQValueCryptor &cryptor, platform::Error *error)
{
    platform::setError(error, {});
    const QString path = pathForTransferFolder(transferFolder);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Read, path));
        return std::nullopt;
    }
    QFile file;
    QByteArray bytes;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = file.read(kMaxJournalSize + 1);
    else
        ::close(fd);
    const auto unreadable = [&] {
        platform::setError(error,
                           platform::Error::app(platform::ErrorCode::FileReadCorruptFile,
                                                QStringLiteral("The journal %1 cannot be read").arg(path)));
        return std::nullopt;
    };
    if (bytes.isEmpty() || bytes.size() > kMaxJournalSize)
        return unreadable();
    const std::optional<QByteArray> plain = cryptor.decryptData(bytes);
    const std::optional<QVariant> decoded = plain ? platform::TaggedArchive::decode(*plain) : std::nullopt;
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap)
        return unreadable();
    const QVariantMap values = decoded->toMap();
    VQTransferJournal journal;
    journal.direction = values.value(QStringLiteral("direction")).toUInt();
    journal.phase = values.value(QStringLiteral("phase")).toInt();
    journal.itemURI = values.value(QStringLiteral("item")).toString();
    journal.originPath = values.value(QStringLiteral("origin")).toString();
    journal.vaultResourceKey = values.value(QStringLiteral("resource")).toString();
    if (journal.direction > 1 || journal.phase < Hiding || journal.phase > Decrypted ||
        journal.itemURI.isEmpty())
        return unreadable();
    return journal;
}

bool VQTransferJournal::remove(const QString &transferFolder, platform::Error *error)
{
    const QString path = pathForTransferFolder(transferFolder);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        platform::setError(error, writeError(path));
        return false;
    }
    syncFolder(platform::paths::parent(path));
    return true;
}
