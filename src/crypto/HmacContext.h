#pragma once

// HMAC-SHA256 contexts for messages, each a copy of one made once with its digest and without a key:
// naming the algorithm and the digest looks them up under the library's lock, which every thread
// carrying a tree's files would otherwise take for every file.

#include <openssl/types.h>

namespace crypto::detail {

// A new context, its digest set, to be keyed by EVP_MAC_init (with no parameters) and freed by the
// caller; null when the library offers no HMAC-SHA256.
EVP_MAC_CTX *newHmacSha256();

} // namespace crypto::detail
