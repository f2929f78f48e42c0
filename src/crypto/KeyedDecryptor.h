#pragma once

// Decrypts key-based messages of one key pair, one after another, on one thread: the cipher's key
// schedule and the keyed HMAC are made once, and each message only sets its IV and starts the HMAC
// again. For a reader of many small values, whose cost is otherwise mostly that set-up. The result
// and the errors are those of crypto::decryptData; the HMAC is checked before anything is
// decrypted. The keys are used as they are, not copied: they must outlive the decryptor.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"

#include <QByteArray>
#include <optional>

struct evp_cipher_ctx_st;
struct evp_mac_ctx_st;

namespace crypto {

class KeyedDecryptor
{
public:
    KeyedDecryptor(const SecureBytes &encryptionKey, const SecureBytes &hmacKey);
    ~KeyedDecryptor();
    KeyedDecryptor(const KeyedDecryptor &) = delete;
    KeyedDecryptor &operator=(const KeyedDecryptor &) = delete;

    std::optional<QByteArray> decrypt(QByteArrayView message, platform::Error *error = nullptr);

private:
    bool startHmac();

    const SecureBytes &m_hmacKey;
    evp_cipher_ctx_st *m_cipher = nullptr;
    evp_mac_ctx_st *m_mac = nullptr;
    platform::Error m_setUpError; // keys or library refused: every message fails with it
    bool m_macKeyed = false;
};

} // namespace crypto
