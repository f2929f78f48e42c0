/*
 * Builds one unkeyed HMAC-SHA256 context on first use, keeps it for the life of the program, and
 * gives each caller a duplicate of it, so the algorithm and digest lookup runs once.
 */
#include "crypto/HmacContext.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace crypto::detail {

EVP_MAC_CTX *newHmacSha256()
{
    // C++ runs this initialiser once even when threads call concurrently; if it fails, the
    // template stays null for good.
    static EVP_MAC_CTX *const unkeyed = [] {
        EVP_MAC *const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX *made = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        EVP_MAC_free(mac); // the context holds its own reference
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (made && EVP_MAC_CTX_set_params(made, params) != 1) {
            EVP_MAC_CTX_free(made);
            made = nullptr;
        }
        return made;
    }();
    // Each caller gets its own copy to key and free.
    return unkeyed ? EVP_MAC_CTX_dup(unkeyed) : nullptr;
}

} // namespace crypto::detail
