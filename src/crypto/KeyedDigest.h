#pragma once

// A keyed digest (HMAC-SHA256) of a few bytes: a fingerprint of what the program remembers about a
// vault that tells nothing of its input to anyone without the vault's key.

#include "crypto/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>

namespace crypto {

// The 32-byte HMAC-SHA256 of `data` under `key`; empty when `key` is empty or the library cannot
// compute it.
QByteArray keyedDigest(const SecureBytes &key, QByteArrayView data);

} // namespace crypto
