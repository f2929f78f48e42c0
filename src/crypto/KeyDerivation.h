#pragma once

// Random data and keys derived from a password (PBKDF2).

#include "crypto/SecureBytes.h"
#include "crypto/Settings.h"
#include "platform/Error.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace crypto {

// `length` bytes from the system's cryptographic random generator.
std::optional<QByteArray> randomData(qsizetype length, platform::Error *error = nullptr);

// A uniform random integer below `upperBound` (> 0), without modulo bias.
std::optional<std::uint32_t> randomUniform(std::uint32_t upperBound, platform::Error *error = nullptr);

// The key that PBKDF2 makes from `password` (its bytes, UTF-8 for text) and `salt` with `settings`.
std::optional<SecureBytes> deriveKey(const SecureBytes &password, QByteArrayView salt,
                                     const KeyDerivationSettings &settings, platform::Error *error = nullptr);

} // namespace crypto
