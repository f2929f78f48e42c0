/*
 * Converts between an entry's metadata and the encrypted byte values its file record stores, both
 * ways with the same cryptor. Encryption stops at the first failure and answers nothing, while
 * decryption goes on past failures, keeping only the first error to report.
 */
#include "vault/index/VQFileRecordValues.h"

#include "platform/Log.h"
#include "vault/cryptors/VQValueCryptor.h"

namespace {

bool encryptInto(const QByteArray &plain, const VQValueCryptor &cryptor, QByteArray *out)
{
    // An empty value is not encrypted and leaves the output as it was, so a missing value stays
    // missing.
    if (plain.isEmpty())
        return true;
    const std::optional<QByteArray> message = cryptor.encryptData(plain);
    if (!message)
        return false;
    *out = *message;
    return true;
}

QByteArray decryptValue(const QByteArray &message, const VQValueCryptor &cryptor, const char *what,
                        platform::Error *firstError)
{
    if (message.isEmpty())
        return {};
    platform::Error error;
    const std::optional<QByteArray> plain = cryptor.decryptData(message, &error);
    if (!plain) {
        VLOG_ERROR(QStringLiteral("A file record's %1 cannot be decrypted: %2")
                       .arg(QString::fromLatin1(what), error.toString()));
        // Only the first failure is kept in firstError; later ones are only logged.
        if (firstError && firstError->isNull())
            *firstError = error;
        return {};
    }
    return *plain;
}

} // namespace

std::optional<VQFileRecordValues> VQFileRecordValues::fromMetaData(const VQFileMetaData &metaData,
                                                                   const VQValueCryptor &valueCryptor,
                                                                   platform::Error *error)
{
    VQFileRecordValues values;
    const QByteArray attributes = metaData.attributes() ? metaData.attributes()->toData() : QByteArray();
    // The || chain stops at the first failing value and the whole result is dropped, so no partly
    // encrypted set is ever answered.
    if (!encryptInto(attributes, valueCryptor, &values.binaryAttributes) ||
        !encryptInto(metaData.finderInfo(), valueCryptor, &values.finderInfo) ||
        !encryptInto(metaData.resourceFork(), valueCryptor, &values.resourceFork) ||
        !encryptInto(metaData.extendedSecurityOptions(), valueCryptor, &values.extendedSecurityOptions)) {
        const platform::Error failure =
            platform::Error::app(-1, QStringLiteral("The metadata of a file cannot be encrypted"));
        VLOG_ERROR(failure.description());
        platform::setError(error, failure);
        return std::nullopt;
    }
    return values;
}

VQFileMetaData VQFileRecordValues::toMetaData(const VQValueCryptor &valueCryptor,
                                              platform::Error *error) const
{
    platform::Error first;
    std::optional<vault::FileAttributes> attributes;
    const QByteArray attributeData = decryptValue(binaryAttributes, valueCryptor, "attributes", &first);
    // Empty attribute data, whether nothing was stored or decryption failed, leaves attributes
    // unset without a second error.
    if (!attributeData.isEmpty()) {
        platform::Error readError;
        attributes = vault::FileAttributes::fromData(attributeData, &readError);
        // A read failure counts only when no decryption failed before it.
        if (!attributes && first.isNull())
            first = readError;
    }
    VQFileMetaData metaData(
        std::move(attributes), decryptValue(finderInfo, valueCryptor, "Finder information", &first),
        decryptValue(resourceFork, valueCryptor, "resource fork", &first),
        decryptValue(extendedSecurityOptions, valueCryptor, "access-control data", &first));
    // The metadata is answered even with an error, holding every value that could be read.
    if (!first.isNull())
        platform::setError(error, first);
    return metaData;
}
