/*
 * Tests VQValueCryptor on three things: the UTF-32 bytes it gives strings, the round trip of each
 * value type through encryptObject and the typed decrypt methods, and the results for a value of
 * another type or a wrong key. The decrypt results are optional, so a failure shows as an empty
 * result. An error is filled in only when decryption itself fails.
 */
#include "vault/cryptors/VQValueCryptor.h"

#include "crypto/CryptoError.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Uses one 32-byte key for both key arguments, so cryptor('w') fails on what cryptor('k')
// encrypted.
VQValueCryptor cryptor(char fill)
{
    const crypto::SecureBytes key(QByteArray(32, fill));
    return VQValueCryptor(key, key);
}

} // namespace

TEST(VQValueCryptorTest, StringsAreUtf32WithByteOrderMark)
{
    const QByteArray bytes = VQValueCryptor::utf32Bytes(QStringLiteral("a😀"));
    // Four bytes of mark come first, then four bytes per character, so the character outside the
    // Basic Multilingual Plane takes one unit, not two surrogate halves.
    EXPECT_EQ(bytes.toHex(), QByteArray("fffe0000"
                                        "61000000"
                                        "00f60100"));
    EXPECT_EQ(VQValueCryptor::stringFromUtf32(bytes), QStringLiteral("a😀"));
    // Decoding also accepts the other byte order when a mark announces it, and input with no mark
    // at all.
    EXPECT_EQ(VQValueCryptor::stringFromUtf32(QByteArray::fromHex("0000feff"
                                                                  "00000061")),
              QStringLiteral("a"));
    EXPECT_EQ(VQValueCryptor::stringFromUtf32(QByteArray::fromHex("00000062")), QStringLiteral("b"));
    EXPECT_FALSE(VQValueCryptor::stringFromUtf32(QByteArray::fromHex("fffe000061")));       // cut
    EXPECT_FALSE(VQValueCryptor::stringFromUtf32(QByteArray::fromHex("fffe000000d80000"))); // surrogate
    EXPECT_FALSE(VQValueCryptor::stringFromUtf32(QByteArray::fromHex("fffe000000001100"))); // beyond Unicode
}

TEST(VQValueCryptorTest, RoundTripsEachKindOfValue)
{
    const VQValueCryptor c = cryptor('k');
    for (const QString &text : {QString(), QStringLiteral("x"), QStringLiteral("Fotos 😀 ü")}) {
        const auto message = c.encryptObject(text);
        ASSERT_TRUE(message);
        EXPECT_EQ(c.decryptStringFromData(*message), text);
    }
    // The explicit length keeps the embedded zero byte, which must survive the round trip.
    EXPECT_EQ(c.decryptData(*c.encryptObject(QByteArray("raw\0data", 8))), QByteArray("raw\0data", 8));

    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
    EXPECT_EQ(c.decryptDateFromData(*c.encryptObject(date)), date);
    EXPECT_EQ(c.decryptNumberFromData(*c.encryptObject(qint64(42)))->toLongLong(), 42);
    EXPECT_EQ(c.decryptNumberFromData(*c.encryptObject(true))->toBool(), true);
    EXPECT_DOUBLE_EQ(c.decryptNumberFromData(*c.encryptObject(2.5))->toDouble(), 2.5);
    QVariantMap attributes{{QStringLiteral("NSFileSize"), qint64(12)},
                           {QStringLiteral("NSFileModificationDate"), date}};
    EXPECT_EQ(c.decryptDictionaryFromData(*c.encryptObject(attributes)), attributes);

    // A null variant has nothing to encrypt, so the result is empty.
    EXPECT_FALSE(c.encryptObject(QVariant()));
}

TEST(VQValueCryptorTest, WrongTypeOrKeyGivesNothing)
{
    const VQValueCryptor c = cryptor('k');
    const QByteArray number = *c.encryptObject(qint64(7));

    platform::Error error;
    EXPECT_FALSE(c.decryptDateFromData(number, &error));
    EXPECT_TRUE(error.isNull()); // another type is no error of the package
    EXPECT_FALSE(c.decryptDictionaryFromData(number));
    // A string of digits stays a string and is not read as a number.
    EXPECT_FALSE(c.decryptNumberFromData(*c.encryptObject(QStringLiteral("7"))));

    EXPECT_FALSE(cryptor('w').decryptNumberFromData(number, &error));
    // A wrong key does fail the decryption itself, and the error reports it as an HMAC mismatch.
    EXPECT_EQ(error.code(), crypto::ErrorCode::HMACMismatch);
    EXPECT_FALSE(cryptor('w').decryptStringFromData(*c.encryptString(QStringLiteral("x"))));
}
