#pragma once

// The errors of the encryption package: a platform::Error in the domain "velmo.crypto".

#include "platform/Error.h"

namespace crypto {

inline constexpr char kErrorDomain[] = "velmo.crypto";

namespace ErrorCode {
inline constexpr int HMACMismatch = 1;        // wrong key or altered message
inline constexpr int UnknownHeader = 2;       // unknown version or options byte
inline constexpr int MalformedMessage = 3;    // too short, cut, or bad padding
inline constexpr int CipherFailure = 4;       // libcrypto refused an operation
inline constexpr int InvalidKey = 5;          // missing key, wrong key length, empty password
inline constexpr int UnsupportedSettings = 6; // a settings record other than AES-256
inline constexpr int RandomFailure = 7;       // the random generator failed
inline constexpr int MessageFinished = 8;     // input after the end, or after an error
} // namespace ErrorCode

platform::Error makeError(int code, const QString &description);

} // namespace crypto
