#pragma once

// The layout of the package's messages (encrypt-then-MAC; see docs/crypto-format.md):
//
//   key-based:      version 3 | options 0 | IV (16) | ciphertext | HMAC (32)
//   password-based: version 3 | options 1 | cipher-key salt (8) | HMAC-key salt (8) | IV (16)
//                   | ciphertext | HMAC (32)
//
// The ciphertext is AES-256-CBC with PKCS7 padding, so it is a non-empty multiple of 16 bytes. The
// HMAC is HMAC-SHA256 over every byte before it, header included.

#include <cstdint>

namespace crypto::format {

inline constexpr std::uint8_t kVersion = 3;
inline constexpr std::uint8_t kOptionsKeyBased = 0;
inline constexpr std::uint8_t kOptionsPasswordBased = 1;

inline constexpr int kBlockSize = 16;
inline constexpr int kIvSize = 16;
inline constexpr int kSaltSize = 8;
inline constexpr int kKeySize = 32;
inline constexpr int kHmacSize = 32;

inline constexpr int kKeyBasedHeaderSize = 2 + kIvSize;
inline constexpr int kPasswordBasedHeaderSize = 2 + 2 * kSaltSize + kIvSize;

// The size of the header that the options byte announces, or 0 for unknown options.
constexpr int headerSize(std::uint8_t options)
{
    return options == kOptionsKeyBased        ? kKeyBasedHeaderSize
           : options == kOptionsPasswordBased ? kPasswordBasedHeaderSize
                                              : 0;
}

// The smallest message: a header, one block and the HMAC.
constexpr int minimumMessageSize(std::uint8_t options)
{
    return headerSize(options) + kBlockSize + kHmacSize;
}

// The length of the key-based message of `plainSize` bytes; an empty plain file is stored empty.
constexpr std::uint64_t keyBasedMessageSize(std::uint64_t plainSize)
{
    return plainSize == 0 ? 0 : kKeyBasedHeaderSize + (plainSize / kBlockSize + 1) * kBlockSize + kHmacSize;
}

} // namespace crypto::format
