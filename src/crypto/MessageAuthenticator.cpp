#include "crypto/MessageAuthenticator.h"

#include "crypto/CryptoError.h"
#include "crypto/MessageFormat.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace crypto {

namespace {

constexpr size_t kReadSize = 1 << 20;

struct MacContextFree
{
    void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
};

bool fail(platform::Error *error, const platform::Error &value)
{
    platform::setError(error, value);
    return false;
}

// Reads exactly `size` bytes at `offset`; false with the file error otherwise.
bool readFully(int fd, unsigned char *buffer, size_t size, off_t offset, platform::Error *error)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(error, platform::Error::fromErrno(errno, platform::FileAccess::Read));
        if (n == 0)
            return fail(error, makeError(ErrorCode::MalformedMessage, QStringLiteral("The message is cut")));
        done += size_t(n);
    }
    return true;
}

} // namespace

bool authenticateMessageFile(int fd, const SecureBytes &hmacKey, platform::Error *error)
{
    if (hmacKey.isEmpty())
        return fail(error, makeError(ErrorCode::InvalidKey, QStringLiteral("No HMAC key")));
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
        return fail(error, platform::Error::fromErrno(errno, platform::FileAccess::Read));
    if (!S_ISREG(status.st_mode))
        return fail(error, makeError(ErrorCode::MalformedMessage, QStringLiteral("Not a regular file")));
    const off_t length = status.st_size;
    constexpr int header = format::kKeyBasedHeaderSize;
    if (length < format::minimumMessageSize(format::kOptionsKeyBased) ||
        (length - header - format::kHmacSize) % format::kBlockSize != 0)
        return fail(error,
                    makeError(ErrorCode::MalformedMessage, QStringLiteral("The message has a wrong length")));

    unsigned char start[2];
    if (!readFully(fd, start, sizeof start, 0, error))
        return false;
    if (start[0] != format::kVersion || start[1] != format::kOptionsKeyBased)
        return fail(error, makeError(ErrorCode::UnknownHeader, QStringLiteral("Unknown message header")));

    // Fetched once: a fetch looks the algorithm up under the library's lock, a cost that would be
    // paid for every file of a tree, on every thread checking one.
    static EVP_MAC *const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(mac ? EVP_MAC_CTX_new(mac) : nullptr);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!context || EVP_MAC_init(context.get(), hmacKey.data(), size_t(hmacKey.size()), params) != 1)
        return fail(error, makeError(ErrorCode::CipherFailure, QStringLiteral("Cannot start the HMAC")));

    const off_t macStart = length - format::kHmacSize;
    // No larger than the message: most files of a tree are small.
    std::vector<unsigned char> buffer(
        size_t(std::min<off_t>(off_t(kReadSize), std::max<off_t>(macStart, 1))));
    for (off_t offset = 0; offset < macStart;) {
        const size_t size = size_t(std::min<off_t>(off_t(kReadSize), macStart - offset));
        if (!readFully(fd, buffer.data(), size, offset, error))
            return false;
        if (EVP_MAC_update(context.get(), buffer.data(), size) != 1)
            return fail(error, makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC update failed")));
        offset += off_t(size);
    }
    unsigned char computed[EVP_MAX_MD_SIZE];
    size_t computedSize = 0;
    if (EVP_MAC_final(context.get(), computed, &computedSize, sizeof computed) != 1 ||
        computedSize != size_t(format::kHmacSize))
        return fail(error, makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC final failed")));
    unsigned char stored[format::kHmacSize];
    if (!readFully(fd, stored, sizeof stored, macStart, error))
        return false;
    if (CRYPTO_memcmp(computed, stored, sizeof stored) != 0)
        return fail(error,
                    makeError(ErrorCode::HMACMismatch, QStringLiteral("The message does not authenticate")));
    return true;
}

} // namespace crypto
