/*
 * Turns single values into encrypted messages and back with one key pair kept for the object's
 * life. Strings become UTF-32 with a leading mark, byte arrays pass as they are, and other
 * variants go through the tagged archive before crypto::encryptData. Decryption first yields the
 * plain bytes, and the helpers in the anonymous namespace then type them, giving nothing when the
 * bytes are not of the asked kind. VQValueReader shares those helpers but decrypts through one
 * KeyedDecryptor built from the cryptor's keys, so its reads are not const.
 */
#include "VQValueCryptor.h"

#include "crypto/Message.h"
#include "crypto/Settings.h"
#include "platform/archive/TaggedArchive.h"

#include <QtEndian>

VQValueCryptor::VQValueCryptor(crypto::SecureBytes key, crypto::SecureBytes hmacKey)
    : m_key(std::move(key))
    , m_hmacKey(std::move(hmacKey))
{}

std::optional<QByteArray> VQValueCryptor::encryptData(QByteArrayView data) const
{
    // The AES-256 settings are fixed here for every value this cryptor writes; decryption below
    // passes no settings.
    return crypto::encryptData(data, crypto::Settings::aes256(), m_key, m_hmacKey);
}

std::optional<QByteArray> VQValueCryptor::encryptString(const QString &string) const
{
    return encryptData(utf32Bytes(string));
}

std::optional<QByteArray> VQValueCryptor::encryptObject(const QVariant &value) const
{
    // An invalid or null variant gives nothing, not the message of empty bytes.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QString:
        return encryptString(value.toString());
    case QMetaType::QByteArray:
        return encryptData(value.toByteArray());
    default: {
        // Every type but QString and QByteArray goes through the archive; when it cannot encode
        // the value the result is nothing, as when encryption fails.
        const std::optional<QByteArray> archived = platform::TaggedArchive::encode(value);
        if (!archived)
            return std::nullopt;
        return encryptData(*archived);
    }
    }
}

std::optional<QByteArray> VQValueCryptor::decryptData(QByteArrayView message, platform::Error *error) const
{
    return crypto::decryptData(message, m_key, m_hmacKey, error);
}

namespace {

// What the typed readers make of a value's plain bytes.
std::optional<QString> asString(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    // Bytes that decrypt but are no valid UTF-32 also give nothing, and `error` is left as the
    // decryption left it.
    return VQValueCryptor::stringFromUtf32(*bytes);
}

// A value of another kind is no error of the package: nothing, and the error stays untouched.
std::optional<QVariant> archived(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    // The archive may itself give nothing for bytes it cannot decode.
    return platform::TaggedArchive::decode(*bytes);
}

std::optional<QDateTime> asDate(const std::optional<QByteArray> &bytes)
{
    const std::optional<QVariant> value = archived(bytes);
    if (!value || value->typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return value->toDateTime();
}

std::optional<QVariant> asNumber(const std::optional<QByteArray> &bytes)
{
    const std::optional<QVariant> value = archived(bytes);
    if (!value)
        return std::nullopt;
    // Only these four types pass; for example an archived Int or a QString gives nothing.
    switch (value->typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value;
    default:
        return std::nullopt;
    }
}

std::optional<QVariantMap> asDictionary(const std::optional<QByteArray> &bytes)
{
    const std::optional<QVariant> value = archived(bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

} // namespace

std::optional<QString> VQValueCryptor::decryptStringFromData(QByteArrayView message,
                                                             platform::Error *error) const
{
    // Decryption comes first and the typing second, so a readable message of the wrong kind gives
    // nothing while `error` is not set by the typing.
    return asString(decryptData(message, error));
}

std::optional<QDateTime> VQValueCryptor::decryptDateFromData(QByteArrayView message,
                                                             platform::Error *error) const
{
    return asDate(decryptData(message, error));
}

std::optional<QVariant> VQValueCryptor::decryptNumberFromData(QByteArrayView message,
                                                              platform::Error *error) const
{
    return asNumber(decryptData(message, error));
}

std::optional<QVariantMap> VQValueCryptor::decryptDictionaryFromData(QByteArrayView message,
                                                                     platform::Error *error) const
{
    return asDictionary(decryptData(message, error));
}

// The decryptor is built once from the cryptor's two keys; every read below reuses it instead of
// the per-call crypto::decryptData.
VQValueReader::VQValueReader(const VQValueCryptor &cryptor)
    : m_decryptor(cryptor.key(), cryptor.hmacKey())
{}

std::optional<QByteArray> VQValueReader::decryptData(QByteArrayView message, platform::Error *error)
{
    return m_decryptor.decrypt(message, error);
}

std::optional<QString> VQValueReader::decryptStringFromData(QByteArrayView message, platform::Error *error)
{
    return asString(decryptData(message, error));
}

std::optional<QDateTime> VQValueReader::decryptDateFromData(QByteArrayView message, platform::Error *error)
{
    return asDate(decryptData(message, error));
}

std::optional<QVariant> VQValueReader::decryptNumberFromData(QByteArrayView message, platform::Error *error)
{
    return asNumber(decryptData(message, error));
}

std::optional<QVariantMap> VQValueReader::decryptDictionaryFromData(QByteArrayView message,
                                                                    platform::Error *error)
{
    return asDictionary(decryptData(message, error));
}

QByteArray VQValueCryptor::utf32Bytes(const QString &string)
{
    // toUcs4 joins each surrogate pair into one code point, so "A" gives one element and the
    // result is 8 bytes: the mark, then 0x41, each as a 32-bit word in the machine's byte order.
    const QList<uint> codePoints = string.toUcs4();
    // One extra word for the mark; leaving the buffer uninitialized is fine because every 4-byte
    // slot is written below.
    QByteArray bytes((codePoints.size() + 1) * 4, Qt::Uninitialized);
    char *out = bytes.data();
    qToUnaligned<quint32>(0xFEFF, out);
    for (qsizetype i = 0; i < codePoints.size(); ++i)
        qToUnaligned<quint32>(codePoints[i], out + 4 * (i + 1));
    return bytes;
}

std::optional<QString> VQValueCryptor::stringFromUtf32(QByteArrayView bytes)
{
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    // Without a mark the words are read big-endian and none is skipped.
    bool bigEndian = true;
    qsizetype start = 0;
    if (bytes.size() >= 4) {
        // Bytes FF FE 00 00 read little-endian are 0xFEFF; read big-endian they are 0xFFFE0000, so
        // at most one of the two tests can match.
        if (qFromLittleEndian<quint32>(bytes.data()) == 0xFEFF) {
            bigEndian = false;
            start = 4;
        } else if (qFromBigEndian<quint32>(bytes.data()) == 0xFEFF) {
            start = 4;
        }
    }
    QList<char32_t> codePoints;
    // Empty input is a multiple of four and gives an empty string, as does input holding only the
    // mark.
    codePoints.reserve((bytes.size() - start) / 4);
    for (qsizetype at = start; at < bytes.size(); at += 4) {
        const char32_t c = bigEndian ? qFromBigEndian<quint32>(bytes.data() + at)
                                     : qFromLittleEndian<quint32>(bytes.data() + at);
        // Code points above U+10FFFF and lone surrogates make the whole string invalid rather than
        // being replaced.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        codePoints.append(c);
    }
    return QString::fromUcs4(codePoints.constData(), codePoints.size());
}
