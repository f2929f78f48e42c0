#pragma once

// Checks a stored key-based message without decrypting it: its header and length fit the layout
// and its HMAC matches. The hiding engine checks every file it has just encrypted this way before
// the plain copy is erased.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"

namespace crypto {

// Reads the file open on `fd` from its start to its end. True when it is a key-based message whose
// HMAC under `hmacKey` matches; otherwise false with a crypto error (unknown header, malformed
// message, HMAC mismatch) or the file error of a failed read.
bool authenticateMessageFile(int fd, const SecureBytes &hmacKey, platform::Error *error = nullptr);

} // namespace crypto
