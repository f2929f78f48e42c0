#pragma once

// The yardstick of the crypto figures: AES-256-CBC with an HMAC-SHA256 of the ciphertext, as plain
// libcrypto calls with nothing around them. Encrypting ciphers and then authenticates the output;
// decrypting authenticates the input and then deciphers it.

#include <openssl/types.h>

namespace bench {

class PlainCrypto
{
public:
    // Fetches the algorithms and makes the contexts (not part of what is timed).
    PlainCrypto();
    ~PlainCrypto();
    PlainCrypto(const PlainCrypto &) = delete;
    PlainCrypto &operator=(const PlainCrypto &) = delete;

    // Starts a message with a 32-byte key (for both the cipher and the HMAC) and a 16-byte IV.
    void begin(bool encrypt, const unsigned char *key, const unsigned char *iv);
    // Runs `length` bytes of `in`; `out` has room for length + 16 bytes. Returns the bytes written.
    int update(const unsigned char *in, int length, unsigned char *out);
    // Ends the message: the last block into `out` (room for 16 bytes) and the tag. Returns the
    // bytes written.
    int finish(unsigned char *out);

private:
    bool m_encrypt = true;
    EVP_CIPHER *m_cipher;
    EVP_MAC *m_mac;
    EVP_CIPHER_CTX *m_cipherContext;
    EVP_MAC_CTX *m_macContext;
};

} // namespace bench
