#include "crypto/MessageCipher.h"

#include "crypto/CryptoError.h"
#include "crypto/MessageFormat.h"

#include <climits>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace crypto::detail {

namespace {

// Fetched once; libcrypto's implicit fetch on every init costs more than a small message.
EVP_CIPHER *aes256Cbc()
{
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher;
}

EVP_MAC *hmac()
{
    static EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

} // namespace

MessageCipher::MessageCipher()
    : m_cipher(EVP_CIPHER_CTX_new())
{
    if (EVP_MAC *mac = hmac())
        m_mac = EVP_MAC_CTX_new(mac);
}

MessageCipher::~MessageCipher()
{
    EVP_CIPHER_CTX_free(m_cipher);
    EVP_MAC_CTX_free(m_mac);
}

bool MessageCipher::start(bool encrypt, const SecureBytes &encryptionKey, QByteArrayView iv,
                          const SecureBytes &hmacKey, platform::Error *error)
{
    if (encryptionKey.size() != format::kKeySize || hmacKey.isEmpty() || hmacKey.size() > INT_MAX ||
        iv.size() != format::kIvSize) {
        platform::setError(error, makeError(ErrorCode::InvalidKey,
                                            QStringLiteral("The cipher key must be 32 bytes and the HMAC key "
                                                           "must not be empty")));
        return false;
    }
    if (!m_cipher || !m_mac || !aes256Cbc()) {
        platform::setError(error,
                           makeError(ErrorCode::CipherFailure, QStringLiteral("libcrypto is unavailable")));
        return false;
    }
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.data());
    const int ok = encrypt
                       ? EVP_EncryptInit_ex2(m_cipher, aes256Cbc(), encryptionKey.data(), ivBytes, nullptr)
                       : EVP_DecryptInit_ex2(m_cipher, aes256Cbc(), encryptionKey.data(), ivBytes, nullptr);
    if (ok != 1 || EVP_MAC_init(m_mac, hmacKey.data(), size_t(hmacKey.size()), params) != 1) {
        platform::setError(error,
                           makeError(ErrorCode::CipherFailure, QStringLiteral("Cannot start the cipher")));
        return false;
    }
    return true;
}

qsizetype MessageCipher::update(QByteArrayView input, unsigned char *output)
{
    qsizetype written = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(input.data());
    qsizetype remaining = input.size();
    // EVP takes int lengths; large inputs go in slices.
    while (remaining > 0) {
        const int slice = remaining > (INT_MAX / 2) ? INT_MAX / 2 : int(remaining);
        int outLength = 0;
        if (EVP_CipherUpdate(m_cipher, output + written, &outLength, in, slice) != 1)
            return -1;
        written += outLength;
        in += slice;
        remaining -= slice;
    }
    return written;
}

qsizetype MessageCipher::final(unsigned char *output)
{
    int outLength = 0;
    if (EVP_CipherFinal_ex(m_cipher, output, &outLength) != 1)
        return -1;
    return outLength;
}

bool MessageCipher::updateHmac(QByteArrayView bytes)
{
    return bytes.isEmpty() || EVP_MAC_update(m_mac, reinterpret_cast<const unsigned char *>(bytes.data()),
                                             size_t(bytes.size())) == 1;
}

bool MessageCipher::finalHmac(std::array<unsigned char, 32> &mac)
{
    size_t length = 0;
    return EVP_MAC_final(m_mac, mac.data(), &length, mac.size()) == 1 && length == mac.size();
}

} // namespace crypto::detail
