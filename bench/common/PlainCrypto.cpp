/*
 * A baseline of AES-256-CBC with HMAC-SHA256 made of OpenSSL EVP calls. The algorithms and
 * contexts are fetched once in the constructor and reused for each message through begin, then
 * update for each piece, then finish.
 */
#include "PlainCrypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace bench {

PlainCrypto::PlainCrypto()
    : m_cipher(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr))
    , m_mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr))
    , m_cipherContext(EVP_CIPHER_CTX_new())
    , m_macContext(EVP_MAC_CTX_new(m_mac))
{}

PlainCrypto::~PlainCrypto()
{
    EVP_MAC_CTX_free(m_macContext);
    EVP_CIPHER_CTX_free(m_cipherContext);
    EVP_MAC_free(m_mac);
    EVP_CIPHER_free(m_cipher);
}

void PlainCrypto::begin(bool encrypt, const unsigned char *key, const unsigned char *iv)
{
    m_encrypt = encrypt;
    // The array is not const because the param constructor takes a char pointer. The length 0 lets
    // OpenSSL measure the string.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_CipherInit_ex2(m_cipherContext, m_cipher, key, iv, encrypt ? 1 : 0, nullptr);
    // The same 32-byte key keys the HMAC.
    EVP_MAC_init(m_macContext, key, 32, params);
}

int PlainCrypto::update(const unsigned char *in, int length, unsigned char *out)
{
    int outLength = 0;
    if (m_encrypt) {
        EVP_CipherUpdate(m_cipherContext, out, &outLength, in, length);
        // Both directions authenticate the ciphertext: encrypting authenticates the output just
        // made, and decrypting authenticates its input.
        EVP_MAC_update(m_macContext, out, size_t(outLength));
    } else {
        EVP_MAC_update(m_macContext, in, size_t(length));
        EVP_CipherUpdate(m_cipherContext, out, &outLength, in, length);
    }
    return outLength;
}

int PlainCrypto::finish(unsigned char *out)
{
    int outLength = 0;
    // With EVP's default padding, the final call emits the last padded block. When encrypting,
    // that block is ciphertext too, so it is added to the HMAC before the tag is taken.
    EVP_CipherFinal_ex(m_cipherContext, out, &outLength);
    if (m_encrypt)
        EVP_MAC_update(m_macContext, out, size_t(outLength));
    unsigned char tag[32];
    size_t tagLength = 0;
    EVP_MAC_final(m_macContext, tag, &tagLength, sizeof tag);
    return outLength;
}

} // namespace bench
