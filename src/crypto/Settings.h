#pragma once

// The settings record passed on every call into the encryption package. Only one record is
// supported: AES-256 in CBC mode with PKCS7 padding, HMAC-SHA256, and PBKDF2-HMAC-SHA1 with
// 10,000 rounds and 8-byte salts for keys made from a password.

namespace crypto {

enum class Algorithm { AES };
enum class Options { PKCS7Padding };
enum class HmacAlgorithm { SHA256 };
enum class PseudoRandomFunction { HmacSHA1 };

struct KeyDerivationSettings
{
    int keySize = 32;
    int saltSize = 8;
    PseudoRandomFunction prf = PseudoRandomFunction::HmacSHA1;
    int rounds = 10000;

    bool operator==(const KeyDerivationSettings &) const = default;
};

struct Settings
{
    Algorithm algorithm = Algorithm::AES;
    int blockSize = 16;
    int ivSize = 16;
    Options options = Options::PKCS7Padding;
    HmacAlgorithm hmacAlgorithm = HmacAlgorithm::SHA256;
    int hmacLength = 32;
    KeyDerivationSettings keySettings;
    KeyDerivationSettings hmacKeySettings;

    // The AES-256 settings record, the one the program uses everywhere.
    static Settings aes256() { return Settings{}; }

    // Whether the package can work with these settings (only the AES-256 record, or a record that
    // differs from it only in the number of derivation rounds, which must stay positive).
    bool isSupported() const;

    bool operator==(const Settings &) const = default;
};

} // namespace crypto
