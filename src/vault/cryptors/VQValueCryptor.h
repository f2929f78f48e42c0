#pragma once

// Encrypts and decrypts single values of a vault's index with the vault key: strings as UTF-32 with
// a byte-order mark, data as it is, numbers, dates and dictionaries in the tagged archive. One per
// open vault; it holds no changing state and is used from any thread.

#include "crypto/KeyedDecryptor.h"
#include "crypto/SecureBytes.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

class VQValueCryptor
{
public:
    VQValueCryptor(crypto::SecureBytes key, crypto::SecureBytes hmacKey);

    const crypto::SecureBytes &key() const { return m_key; }
    const crypto::SecureBytes &hmacKey() const { return m_hmacKey; }

    // The message of `data`, or nothing when the package fails.
    std::optional<QByteArray> encryptData(QByteArrayView data) const;
    std::optional<QByteArray> encryptString(const QString &string) const;
    // None (an invalid or null value) gives none; strings and data as above; numbers, dates,
    // arrays and dictionaries through the archive; other types give none.
    std::optional<QByteArray> encryptObject(const QVariant &value) const;

    // The plain bytes, or nothing with the package's error.
    std::optional<QByteArray> decryptData(QByteArrayView message, platform::Error *error = nullptr) const;
    std::optional<QString> decryptStringFromData(QByteArrayView message,
                                                 platform::Error *error = nullptr) const;
    std::optional<QDateTime> decryptDateFromData(QByteArrayView message,
                                                 platform::Error *error = nullptr) const;
    // A Boolean, integer or floating-point value.
    std::optional<QVariant> decryptNumberFromData(QByteArrayView message,
                                                  platform::Error *error = nullptr) const;
    std::optional<QVariantMap> decryptDictionaryFromData(QByteArrayView message,
                                                         platform::Error *error = nullptr) const;

    // UTF-32 in the machine's byte order with a leading byte-order mark, and back (the mark
    // honoured; without one, big-endian). Invalid input gives nothing.
    static QByteArray utf32Bytes(const QString &string);
    static std::optional<QString> stringFromUtf32(QByteArrayView bytes);

private:
    crypto::SecureBytes m_key;
    crypto::SecureBytes m_hmacKey;
};

// Reads many values of one vault one after another on one thread, as VQValueCryptor does, with one
// set-up of the cipher and the HMAC for all of them (a load reads several values of every item). It
// must not outlive its cryptor.
class VQValueReader
{
public:
    explicit VQValueReader(const VQValueCryptor &cryptor);

    std::optional<QByteArray> decryptData(QByteArrayView message, platform::Error *error = nullptr);
    std::optional<QString> decryptStringFromData(QByteArrayView message, platform::Error *error = nullptr);
    std::optional<QDateTime> decryptDateFromData(QByteArrayView message, platform::Error *error = nullptr);
    std::optional<QVariant> decryptNumberFromData(QByteArrayView message, platform::Error *error = nullptr);
    std::optional<QVariantMap> decryptDictionaryFromData(QByteArrayView message,
                                                         platform::Error *error = nullptr);

private:
    crypto::KeyedDecryptor m_decryptor;
};
