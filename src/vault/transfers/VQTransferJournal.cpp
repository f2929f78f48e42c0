/*
 * Stores a transfer's progress record as an encrypted file beside the transfer folder, inside the
 * vault's temp folder, and reads it back. Writing encodes five fields as a tagged archive,
 * encrypts them and writes the whole file with mode 0600. Reading checks the entry's status,
 * bounds its size, then decrypts and decodes it and range-checks each field. The path overloads
 * first open the temp folder through the vault folder above it, then defer to the folder-relative
 * overloads.
 */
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
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1 << 20 bytes (1 MiB) is the most a journal may be, checked both before and after reading.
constexpr qint64 kMaxJournalSize = 1 << 20;

platform::Error writeError(const QString &path)
{
    return platform::Error::fromErrno(errno, platform::FileAccess::Write, path);
}

QString journalName(const QString &transferName)
{
    return transferName + QLatin1String(VQTransferJournal::kSuffix);
}

// The transfer folder's own folder (".vvault_temp"), reached from the vault folder above it.
platform::ContainedFolder::Ptr openTempFolderOf(const QString &transferFolder, platform::Error *error)
{
    // Example: for "V/T/X/" the trailing separator goes, the parent "V/T" is the temp folder and
    // "V" is opened as the vault folder. The temp folder is then opened through it by name, with
    // 0700 passed as its mode.
    const QString temp = platform::paths::parent(platform::paths::withoutTrailingSeparators(transferFolder));
    const platform::ContainedFolder::Ptr vaultFolder =
        platform::ContainedFolder::open(platform::paths::parent(temp), error);
    return vaultFolder ? vaultFolder->openOwnFolder(platform::paths::lastComponent(temp), false, 0700, error)
                       : nullptr;
}

} // namespace

QString VQTransferJournal::pathForTransferFolder(const QString &transferFolder)
{
    // This gives the same name that journalName gives inside the temp folder: "V/T/X" yields
    // "V/T/X" plus kSuffix.
    return platform::paths::withoutTrailingSeparators(transferFolder) + QLatin1String(kSuffix);
}

bool VQTransferJournal::write(const platform::ContainedFolder &tempFolder, const QString &transferName,
                              const VQValueCryptor &cryptor, platform::Error *error) const
{
    const QVariantMap values{{QStringLiteral("direction"), direction},
                             {QStringLiteral("phase"), phase},
                             {QStringLiteral("item"), itemURI},
                             {QStringLiteral("origin"), originPath},
                             {QStringLiteral("resource"), vaultResourceKey}};
    const std::optional<QByteArray> encoded = platform::TaggedArchive::encode(values, error);
    // A failure to encode and a failure to encrypt both end in the app error below.
    const std::optional<QByteArray> encrypted = encoded ? cryptor.encryptData(*encoded) : std::nullopt;
    const QString name = journalName(transferName);
    if (!encrypted) {
        platform::setError(error,
                           platform::Error::app(
                               platform::ErrorCode::FileWriteUnknown,
                               QStringLiteral("Cannot encrypt the journal %1").arg(tempFolder.pathOf(name))));
        return false;
    }
    return platform::writeWholeFileAt(tempFolder.fd(), tempFolder.path(), name, *encrypted, 0600, error);
}

bool VQTransferJournal::write(const QString &transferFolder, const VQValueCryptor &cryptor,
                              platform::Error *error) const
{
    const platform::ContainedFolder::Ptr temp = openTempFolderOf(transferFolder, error);
    return temp && write(*temp, platform::paths::lastComponent(transferFolder), cryptor, error);
}

std::optional<VQTransferJournal> VQTransferJournal::read(const platform::ContainedFolder &tempFolder,
                                                         const QString &transferName,
                                                         const VQValueCryptor &cryptor,
                                                         platform::Error *error)
{
    // The error starts cleared, so a journal that does not exist returns empty with no error,
    // which tells callers it is absent rather than unreadable.
    platform::setError(error, {});
    const QByteArray name = QFile::encodeName(journalName(transferName));
    const QString path = tempFolder.pathOf(name);
    errno = 0;
    const std::optional<platform::EntryStatus> status = platform::statusBeneath(tempFolder.fd(), name);
    if (!status) {
        if (errno != ENOENT)
            platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Read, path));
        return std::nullopt;
    }
    const auto unreadable = [&] {
        platform::setError(error,
                           platform::Error::app(platform::ErrorCode::FileReadCorruptFile,
                                                QStringLiteral("The journal %1 cannot be read").arg(path)));
        return std::nullopt;
    };
    // Type and size are checked before opening, so a folder, device or oversized file is never
    // read.
    if (!S_ISREG(status->mode) || status->size > kMaxJournalSize)
        return unreadable();
    platform::FileDescriptor fd = tempFolder.openCheckedFile(name, *status, error);
    if (!fd.isValid())
        return std::nullopt;
    QFile file;
    QByteArray bytes;
    if (file.open(fd.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        bytes = file.read(kMaxJournalSize + 1);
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
    // Missing keys read as 0 or empty through value(), so a journal without an item fails here.
    // Direction must be 0 or 1, and phase must lie from Hiding to Decrypted.
    if (journal.direction > 1 || journal.phase < Hiding || journal.phase > Decrypted ||
        journal.itemURI.isEmpty())
        return unreadable();
    return journal;
}

bool VQTransferJournal::remove(const platform::ContainedFolder &tempFolder, const QString &transferName,
                               platform::Error *error)
{
    const QByteArray name = QFile::encodeName(journalName(transferName));
    // A journal that is already gone counts as removed.
    if (::unlinkat(tempFolder.fd(), name.constData(), 0) != 0 && errno != ENOENT) {
        platform::setError(error, writeError(tempFolder.pathOf(name)));
        return false;
    }
    ::fsync(tempFolder.fd());
    return true;
}

bool VQTransferJournal::remove(const QString &transferFolder, platform::Error *error)
{
    platform::Error openError;
    const platform::ContainedFolder::Ptr temp = openTempFolderOf(transferFolder, &openError);
    if (!temp) {
        // With no temp folder there is no journal to remove, so this is success too.
        if (openError.posixErrno() == ENOENT)
            return true;
        platform::setError(error, openError);
        return false;
    }
    return remove(*temp, platform::paths::lastComponent(transferFolder), error);
}
