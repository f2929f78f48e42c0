/*
 * Computes a one-shot HMAC-SHA256 on a fresh copy of the shared template context. An empty key or
 * any library failure gives an empty array, so callers only need to test isEmpty.
 */
#include "crypto/KeyedDigest.h"

#include "crypto/HmacContext.h"

#include <openssl/evp.h>

namespace crypto {

QByteArray keyedDigest(const SecureBytes &key, QByteArrayView data)
{
    if (key.isEmpty())
        return {};
    EVP_MAC_CTX *const context = detail::newHmacSha256();
    if (!context)
        return {};
    // Sized for the largest digest, then cut to the length EVP_MAC_final reports.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    size_t length = 0;
    const bool done = EVP_MAC_init(context, key.data(), size_t(key.size()), nullptr) == 1 &&
                      EVP_MAC_update(context, reinterpret_cast<const unsigned char *>(data.data()),
                                     size_t(data.size())) == 1 &&
                      EVP_MAC_final(context, reinterpret_cast<unsigned char *>(digest.data()), &length,
                                    size_t(digest.size())) == 1;
    // Freed before the result is checked, so neither path leaks the context.
    EVP_MAC_CTX_free(context);
    if (!done)
        return {};
    digest.truncate(qsizetype(length));
    return digest;
}

} // namespace crypto
