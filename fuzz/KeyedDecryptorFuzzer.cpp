// libFuzzer entry: any bytes as a stored value of a vault index, decrypted by the load's reusable
// decryptor and by the one-call decryption, which must agree on every input: the same plain bytes or
// the same error. The first byte chooses the shape: bit 0 signs the rest with the right HMAC key, so
// that the input passes the HMAC and reaches the cipher's padding and length checks; bit 1 keeps the
// header of a key-based message in front. One decryptor serves every input of the run, and after each
// input it must still decrypt a good message: a failure leaves no state behind.

#include "crypto/KeyedDecryptor.h"
#include "crypto/Message.h"
#include "crypto/Settings.h"

#include <cstdlib>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

const crypto::SecureBytes &encryptionKey()
{
    static const crypto::SecureBytes key(QByteArray(32, '\x5a'));
    return key;
}

const crypto::SecureBytes &hmacKey()
{
    static const crypto::SecureBytes key(QByteArray(32, '\xa5'));
    return key;
}

QByteArray signedWithHmacKey(const QByteArray &message)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), hmacKey().constData(), int(hmacKey().size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), mac,
              &length))
        std::abort();
    return message + QByteArray(reinterpret_cast<const char *>(mac), int(length));
}

const QByteArray &goodMessage()
{
    static const QByteArray message = [] {
        const auto encrypted = crypto::encryptData(QByteArrayView("a value of the index"),
                                                   crypto::Settings::aes256(), encryptionKey(), hmacKey());
        if (!encrypted)
            std::abort();
        return *encrypted;
    }();
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static crypto::KeyedDecryptor decryptor(encryptionKey(), hmacKey());
    if (size == 0)
        return 0;
    const uint8_t shape = data[0];
    QByteArray message(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (shape & 2)
        message.prepend(goodMessage().left(2));
    if (shape & 1)
        message = signedWithHmacKey(message);

    platform::Error oneCallError;
    platform::Error reusedError;
    const auto byOneCall = crypto::decryptData(message, encryptionKey(), hmacKey(), &oneCallError);
    const auto byDecryptor = decryptor.decrypt(message, &reusedError);
    if (byOneCall.has_value() != byDecryptor.has_value())
        std::abort();
    if (byOneCall && *byOneCall != *byDecryptor)
        std::abort();
    if (!byOneCall &&
        (oneCallError.domain() != reusedError.domain() || oneCallError.code() != reusedError.code()))
        std::abort();

    const auto good = decryptor.decrypt(goodMessage());
    if (!good || *good != QByteArrayLiteral("a value of the index"))
        std::abort();
    return 0;
}
