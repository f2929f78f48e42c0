// One decryptor set up once for many key-based messages gives, message after message, what a
// decryption of each on its own gives: the same plain bytes, the same refusals with the same error
// codes, and a refused message leaves nothing behind for the next.

#include "crypto/KeyedDecryptor.h"

#include "TestSupport.h"
#include "crypto/CryptoError.h"
#include "crypto/Message.h"
#include "crypto/MessageFormat.h"

#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>

using crypto::SecureBytes;
namespace code = crypto::ErrorCode;

namespace {

// 32 bytes of one repeated character; different characters give the cipher key, the HMAC key and a
// foreign pair.
SecureBytes key(char fill)
{
    return SecureBytes(QByteArray(32, fill));
}

QByteArray encrypted(const QByteArray &plain, const SecureBytes &cipherKey, const SecureBytes &hmacKey)
{
    // Every case is built from this call, so it is expected to succeed with the fixed 32-byte
    // keys.
    return crypto::encryptData(plain, crypto::Settings::aes256(), cipherKey, hmacKey).value();
}

} // namespace

TEST(KeyedDecryptorTest, ManyMessagesDecryptAndFailAsEachOnItsOwn)
{
    const SecureBytes cipherKey = key('c');
    const SecureBytes hmacKey = key('h');
    const QByteArray good = encrypted(QByteArray("a value of the index"), cipherKey, hmacKey);
    // Each altered message starts from a copy, so good stays intact for the later cases that reuse
    // it.
    const auto changed = [&](const std::function<void(QByteArray &)> &change) {
        QByteArray message = good;
        change(message);
        return message;
    };
    // A message whose HMAC is right but whose padding is not: the last block decrypts to garbage.
    const auto badPadding = [&] {
        // Two full blocks of plain text; encryption adds a third block of padding alone.
        QByteArray plainBlocks(32, '\x20');
        QByteArray message = encrypted(plainBlocks, cipherKey, hmacKey);
        // Drop the padding block and sign again what is left.
        message.chop(crypto::format::kHmacSize + crypto::format::kBlockSize);
        const QByteArray bytes = message;
        QByteArray mac(crypto::format::kHmacSize, '\0');
        size_t length = 0;
        // HMAC-SHA256 with the HMAC key over everything kept, header included, so the shortened
        // message passes the HMAC check and is refused only at the padding.
        EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, hmacKey.data(), size_t(hmacKey.size()),
                  reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()),
                  reinterpret_cast<unsigned char *>(mac.data()), size_t(mac.size()), &length);
        message.append(mac);
        return message;
    }();
    // A named message and the code it must give; the cases run in this order through a single
    // decryptor.
    struct Case
    {
        const char *name;
        QByteArray message;
        int expectedCode; // 0: decrypts
    };
    // "good again after a refusal" and "good at the end" follow refusals, so any state a refused
    // message left would show up there. Byte 1 set to 1 claims password-based options and is
    // refused from the header alone.
    const std::vector<Case> cases = {
        {"empty value", encrypted(QByteArray(), cipherKey, hmacKey), 0},
        {"one byte", encrypted(QByteArray("x"), cipherKey, hmacKey), 0},
        {"one block", encrypted(QByteArray(16, 'b'), cipherKey, hmacKey), 0},
        {"many blocks", encrypted(testsupport::pattern(5000), cipherKey, hmacKey), 0},
        {"altered cipher text", changed([](QByteArray &m) { m[20] = char(m[20] ^ 1); }), code::HMACMismatch},
        {"good again after a refusal", good, 0},
        {"altered HMAC", changed([](QByteArray &m) { m[m.size() - 1] = char(m[m.size() - 1] ^ 1); }),
         code::HMACMismatch},
        {"other version", changed([](QByteArray &m) { m[0] = 2; }), code::UnknownHeader},
        {"password-based options", changed([](QByteArray &m) { m[1] = 1; }), code::UnknownHeader},
        {"cut", good.left(good.size() - 1), code::MalformedMessage},
        {"header only", good.left(crypto::format::kKeyBasedHeaderSize), code::MalformedMessage},
        {"nothing", QByteArray(), code::MalformedMessage},
        {"bad padding", badPadding, code::MalformedMessage},
        {"of another key", encrypted(QByteArray("other"), key('x'), key('y')), code::HMACMismatch},
        {"good at the end", good, 0},
    };
    // Built once, outside the loop, so whatever one message leaves in it meets the next.
    crypto::KeyedDecryptor decryptor(cipherKey, hmacKey);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error alone;
        // Decrypting the same message on its own is the reference: got must match it in presence
        // and in bytes.
        const std::optional<QByteArray> expected = crypto::decryptData(c.message, cipherKey, hmacKey, &alone);
        platform::Error error;
        const std::optional<QByteArray> got = decryptor.decrypt(c.message, &error);
        EXPECT_EQ(got, expected);
        if (c.expectedCode == 0) {
            EXPECT_TRUE(got.has_value());
            // A success leaves the error as it was, null.
            EXPECT_TRUE(error.isNull());
        } else {
            EXPECT_FALSE(got.has_value());
            EXPECT_EQ(error.code(), c.expectedCode);
            // The code must match both the listed one and the one from decrypting alone.
            EXPECT_EQ(error.code(), alone.code());
            EXPECT_EQ(error.domain(), QString::fromLatin1(crypto::kErrorDomain));
        }
    }
}

TEST(KeyedDecryptorTest, KeysOfAWrongSizeRefuseEveryMessage)
{
    // 16 bytes, half of what the other keys have.
    const SecureBytes shortKey(QByteArray(16, 'k'));
    const SecureBytes hmacKey = key('h');
    const QByteArray message = encrypted(QByteArray("v"), key('c'), hmacKey);
    for (const auto &[cipherKey, macKey] :
         {std::pair{shortKey, hmacKey}, std::pair{key('c'), SecureBytes()}}) {
        crypto::KeyedDecryptor decryptor(cipherKey, macKey);
        // Asked twice, so the refusal holds on a repeated call too and not only on the first.
        for (int i = 0; i < 2; ++i) {
            platform::Error error;
            EXPECT_FALSE(decryptor.decrypt(message, &error));
            EXPECT_EQ(error.code(), code::InvalidKey);
        }
    }
}
