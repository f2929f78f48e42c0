#pragma once

// Whole messages of the encryption package in one call: key-based and password-based encryption
// and decryption, and the test whether a file holds a message. Decryption checks the HMAC before
// any plain byte is returned. See MessageFormat.h for the layout.

#include "crypto/SecureBytes.h"
#include "crypto/Settings.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace crypto {

// The key-based message of `data`; `encryptionKey` must be 32 bytes, `hmacKey` not empty.
std::optional<QByteArray> encryptData(QByteArrayView data, const Settings &settings,
                                      const SecureBytes &encryptionKey, const SecureBytes &hmacKey,
                                      platform::Error *error = nullptr);
// The plain bytes of a key-based message; an error for a wrong key, an HMAC mismatch or a
// malformed message.
std::optional<QByteArray> decryptData(QByteArrayView message, const SecureBytes &encryptionKey,
                                      const SecureBytes &hmacKey, platform::Error *error = nullptr);

// The password-based message of `data`: both keys derived from `password` (UTF-8 bytes for text)
// with fresh salts, by the derivation settings of `settings`.
std::optional<QByteArray> encryptWithPassword(QByteArrayView data, const Settings &settings,
                                              const SecureBytes &password, platform::Error *error = nullptr);
// The plain bytes of a password-based message, or an error (a wrong password shows as an HMAC
// mismatch).
std::optional<QByteArray> decryptWithPassword(QByteArrayView message, const SecureBytes &password,
                                              platform::Error *error = nullptr);

// Whether the file at `path` looks like one of the package's messages: a known header and a length
// that fits the layout. The HMAC cannot be checked without the key. Only a regular file is opened
// and read: a symbolic link, folder, FIFO or device gives false at once, never waiting.
bool isMessageFile(const QString &path);

} // namespace crypto
