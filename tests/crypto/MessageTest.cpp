/*
 * Tests the message format from end to end. It covers key-based and password-based encryption and
 * decryption with the byte layout they produce, key derivation against a fixed vector, and
 * refusals of bad keys, settings and damaged input with exact codes. It feeds the streaming
 * encryptor and decryptor in pieces of several sizes and checks their output against the one-shot
 * calls. Further tests cover recognising message files on disk without blocking on special files,
 * random data, and the copy rules of SecureBytes. streamDecrypt runs the streaming decryptor for
 * those comparisons.
 */
#include "crypto/Message.h"

#include "TestSupport.h"
#include "crypto/CryptoError.h"
#include "crypto/KeyDerivation.h"
#include "crypto/MessageFormat.h"
#include "crypto/StreamDecryptor.h"
#include "crypto/StreamEncryptor.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using crypto::SecureBytes;
using crypto::Settings;
namespace code = crypto::ErrorCode;

using testsupport::pattern;

namespace {

SecureBytes key(char fill)
{
    return SecureBytes(QByteArray(32, fill));
}

// Feeds `message` to a streaming decryptor in pieces of `piece` bytes and collects the output.
std::optional<QByteArray> streamDecrypt(QByteArrayView message, qsizetype piece, const SecureBytes &k,
                                        platform::Error *error)
{
    // The callback may run many times: each piece of output is appended, the last done flag
    // counts, and any error is copied out.
    QByteArray plain;
    bool complete = false;
    int calls = 0;
    crypto::StreamDecryptor decryptor(k, k, [&](QByteArrayView out, const platform::Error &e, bool done) {
        ++calls;
        plain.append(out);
        complete = done;
        if (!e.isNull())
            *error = e;
    });
    // Fixed-size pieces, the last shorter: 162 bytes in pieces of 7 give 23 pieces of 7 and one of
    // 1.
    for (qsizetype at = 0; at < message.size(); at += piece)
        decryptor.addData(message.sliced(at, std::min(piece, message.size() - at)));
    // finish runs even when the message is empty and addData was never called, so the decryptor
    // can still report a malformed message through the callback.
    decryptor.finish();
    EXPECT_GT(calls, 0);
    // Without a final done flag the result counts as a failure, whatever plain bytes came before
    // it.
    if (!complete)
        return std::nullopt;
    return plain;
}

} // namespace

TEST(MessageTest, KeyBasedRoundTripAndLayout)
{
    // 15, 16 and 17 lie around the block size; 0 and 16 both get a whole block of padding.
    for (qsizetype size : {0, 1, 15, 16, 17, 1000}) {
        const QByteArray plain = pattern(size);
        const auto message = crypto::encryptData(plain, Settings::aes256(), key('k'), key('h'));
        ASSERT_TRUE(message.has_value());
        // version, options, IV, padded cipher text, HMAC
        EXPECT_EQ(message->size(), 2 + 16 + (size / 16 + 1) * 16 + 32);
        EXPECT_EQ(message->at(0), 3);
        EXPECT_EQ(message->at(1), 0);
        EXPECT_EQ(crypto::decryptData(*message, key('k'), key('h')), plain);
    }
}

TEST(MessageTest, PasswordBasedRoundTripUsesFreshSaltsAndIv)
{
    // A non-ASCII password, so it is used as its UTF-8 bytes.
    const SecureBytes password = SecureBytes::fromUtf8(QStringLiteral("pässwörd 🔑"));
    const auto first = crypto::encryptWithPassword("vault key", Settings::aes256(), password);
    const auto second = crypto::encryptWithPassword("vault key", Settings::aes256(), password);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->at(1), 1);
    // Header 2, two salts of 8, IV 16, one padded block for the 9-byte text, and HMAC 32: 82 in
    // all.
    EXPECT_EQ(first->size(), 2 + 8 + 8 + 16 + 16 + 32);
    // Bytes 2 to 33 hold both salts and the IV, and two encryptions of the same text must differ
    // there.
    EXPECT_NE(first->mid(2, 32), second->mid(2, 32));
    EXPECT_EQ(crypto::decryptWithPassword(*first, password), QByteArray("vault key"));
    EXPECT_EQ(crypto::decryptWithPassword(*second, password), QByteArray("vault key"));
}

TEST(MessageTest, KnownDerivationVector)
{
    // PBKDF2-HMAC-SHA1, RFC 6070 test vector 2 (2 rounds, 20 bytes).
    crypto::KeyDerivationSettings settings;
    settings.keySize = 20;
    settings.rounds = 2;
    // A 20-byte key in 2 rounds; the expected hex is the known output for these inputs.
    const auto derived = crypto::deriveKey(SecureBytes(QByteArrayView("password")), "salt", settings);
    ASSERT_TRUE(derived.has_value());
    EXPECT_EQ(derived->toByteArray().toHex(), QByteArray("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"));
}

TEST(MessageTest, RejectsBadKeysAndSettings)
{
    platform::Error error;
    EXPECT_FALSE(
        crypto::encryptData("x", Settings::aes256(), SecureBytes(QByteArray(16, 'k')), key('h'), &error));
    EXPECT_EQ(error.code(), code::InvalidKey);
    EXPECT_FALSE(crypto::encryptData("x", Settings::aes256(), key('k'), SecureBytes(), &error));
    EXPECT_EQ(error.code(), code::InvalidKey);
    // An empty password is refused like an empty key.
    EXPECT_FALSE(crypto::encryptWithPassword("x", Settings::aes256(), SecureBytes(), &error));
    EXPECT_EQ(error.code(), code::InvalidKey);
    Settings other = Settings::aes256();
    // Any HMAC length other than the 32 the format holds is refused as unsupported.
    other.hmacLength = 20;
    EXPECT_FALSE(crypto::encryptData("x", other, key('k'), key('h'), &error));
    EXPECT_EQ(error.code(), code::UnsupportedSettings);
}

// Every damaged message fails cleanly, through the one-shot call and through the stream fed one
// byte at a time and in odd pieces.
TEST(MessageTest, DamagedMessagesFailCleanly)
{
    const SecureBytes k = key('k');
    const QByteArray good = *crypto::encryptData(pattern(100), Settings::aes256(), k, k);
    const qsizetype n = good.size(); // 2 + 16 + 112 + 32 = 162

    auto flip = [&](qsizetype at) {
        QByteArray bytes = good;
        bytes[at] = char(bytes.at(at) ^ 0x01);
        return bytes;
    };
    struct Case
    {
        const char *name;
        QByteArray message;
        int expectedCode;
        SecureBytes key;
    };
    QByteArray unknownVersion = good;
    // A version byte that is neither the key-based 3 nor any other the reader accepts.
    unknownVersion[0] = 4;
    // Removing the 32 HMAC bytes leaves an aligned length whose last 32 bytes are read as the
    // HMAC, so the HMAC fails; a trailing block works the same way, while a single trailing byte
    // breaks the length and is malformed.
    const Case cases[] = {
        {"empty", QByteArray(), code::MalformedMessage, k},
        {"header only", good.left(18), code::MalformedMessage, k},
        {"cut at 1", good.left(1), code::MalformedMessage, k},
        {"cut at 17", good.left(17), code::MalformedMessage, k},
        {"cut at 33", good.left(33), code::MalformedMessage, k},
        {"cut by one byte", good.left(n - 1), code::MalformedMessage, k},
        {"cut by the HMAC", good.left(n - 32), code::HMACMismatch, k},
        {"flipped version", flip(0), code::UnknownHeader, k},
        {"flipped options", flip(1), code::UnknownHeader, k},
        {"flipped IV", flip(2), code::HMACMismatch, k},
        {"flipped first block", flip(18), code::HMACMismatch, k},
        {"flipped last block", flip(n - 33), code::HMACMismatch, k},
        {"flipped HMAC", flip(n - 1), code::HMACMismatch, k},
        {"trailing byte", good + QByteArray(1, 'x'), code::MalformedMessage, k},
        {"trailing block", good + QByteArray(16, 'x'), code::HMACMismatch, k},
        {"unknown version", unknownVersion, code::UnknownHeader, k},
        {"wrong key", good, code::HMACMismatch, key('w')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(crypto::decryptData(c.message, c.key, c.key, &error).has_value());
        EXPECT_EQ(error.code(), c.expectedCode) << error.toString().toStdString();
        EXPECT_EQ(error.domain(), QString::fromLatin1(crypto::kErrorDomain));
        // The stream must give the same code for pieces of 1, 7 and 4096 bytes, where 4096 holds
        // the whole message in one piece.
        for (qsizetype piece : {1, 7, 4096}) {
            platform::Error streamError;
            EXPECT_FALSE(streamDecrypt(c.message, piece, c.key, &streamError).has_value());
            EXPECT_EQ(streamError.code(), c.expectedCode);
        }
    }
}

TEST(MessageTest, DamagedPasswordMessagesFailCleanly)
{
    const SecureBytes password = SecureBytes::fromUtf8(QStringLiteral("secret"));
    const QByteArray good = *crypto::encryptWithPassword(pattern(32), Settings::aes256(), password);
    QByteArray flippedSalt = good;
    // Byte 3 lies in the first salt (bytes 2 to 9); its changed high bit derives other keys, so
    // the HMAC fails.
    flippedSalt[3] = char(flippedSalt.at(3) ^ 0x80);
    const QByteArray keyBased = *crypto::encryptData(pattern(32), Settings::aes256(), key('k'), key('k'));
    struct Case
    {
        const char *name;
        QByteArray message;
        int expectedCode;
        QString password;
    };
    // The wrong password differs only in letter case. 10 bytes cut the message inside the first
    // salt. A key-based message has options 0 and is refused as an unknown header. An empty
    // password is refused as an invalid key.
    const Case cases[] = {
        {"wrong password", good, code::HMACMismatch, QStringLiteral("Secret")},
        {"flipped salt", flippedSalt, code::HMACMismatch, QStringLiteral("secret")},
        {"cut in the salts", good.left(10), code::MalformedMessage, QStringLiteral("secret")},
        {"key-based message", keyBased, code::UnknownHeader, QStringLiteral("secret")},
        {"empty password", good, code::InvalidKey, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::Error error;
        EXPECT_FALSE(crypto::decryptWithPassword(c.message, SecureBytes::fromUtf8(c.password), &error));
        EXPECT_EQ(error.code(), c.expectedCode) << error.toString().toStdString();
    }
    // A password-based message is no key-based one.
    platform::Error error;
    // The options byte 1 of a password-based message is refused by the key-based reader.
    EXPECT_FALSE(crypto::decryptData(good, key('k'), key('k'), &error));
    EXPECT_EQ(error.code(), code::UnknownHeader);
}

TEST(MessageTest, StreamPiecesAndCallbacks)
{
    // One callback per piece and one for the end; the result equals the one-shot message's plain text.
    const SecureBytes k = key('s');
    const QByteArray plain = pattern(5000);
    QByteArray message;
    int calls = 0;
    bool complete = false;
    crypto::StreamEncryptor encryptor(Settings::aes256(), k, k,
                                      [&](QByteArrayView out, const platform::Error &e, bool done) {
                                          EXPECT_TRUE(e.isNull());
                                          ++calls;
                                          message.append(out);
                                          complete = done;
                                      });
    // 5000 bytes in pieces of 999 make five of 999 and one of 5: six addData calls, each giving
    // one callback, plus one for finish, 7 in all.
    for (qsizetype at = 0; at < plain.size(); at += 999)
        ASSERT_TRUE(
            encryptor.addData(QByteArrayView(plain).sliced(at, std::min<qsizetype>(999, plain.size() - at))));
    ASSERT_TRUE(encryptor.finish());
    EXPECT_TRUE(complete);
    EXPECT_EQ(calls, 6 + 1);
    // Once finished, the encryptor refuses more data.
    EXPECT_FALSE(encryptor.addData("late"));
    EXPECT_EQ(crypto::decryptData(message, k, k), plain);
    platform::Error error;
    // Decrypts the stream-made message one byte at a time and in pieces of 33.
    EXPECT_EQ(streamDecrypt(message, 1, k, &error), plain);
    EXPECT_EQ(streamDecrypt(message, 33, k, &error), plain);
}

TEST(MessageTest, RecognisesMessageFiles)
{
    testsupport::TempDir dir;
    const SecureBytes k = key('k');
    const QByteArray message = *crypto::encryptData("hello", Settings::aes256(), k, k);
    const QByteArray passwordMessage =
        *crypto::encryptWithPassword("hello", Settings::aes256(), SecureBytes::fromUtf8(QStringLiteral("p")));
    struct Case
    {
        const char *name;
        QByteArray contents;
        bool expected;
    };
    // A cut by one byte and a header alone are not taken for messages, so more than the header is
    // checked.
    const Case cases[] = {
        {"key-based", message, true},
        {"password-based", passwordMessage, true},
        {"empty", QByteArray(), false},
        {"plain text", QByteArray("just some plain text, long enough to pass the size test........."), false},
        {"cut", message.left(message.size() - 1), false},
        {"header only", message.left(18), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        ASSERT_TRUE(testsupport::writeFile(path, c.contents));
        EXPECT_EQ(crypto::isMessageFile(path), c.expected);
    }
    // A path that does not exist gives false rather than an error.
    EXPECT_FALSE(crypto::isMessageFile(dir.file(QStringLiteral("missing"))));
}

// Only a regular file is opened and read: a FIFO (an open for reading would wait for a writer), a
// device, a folder and a symbolic link, even to a message, give false at once.
TEST(MessageTest, MessageFileTestReadsOnlyRegularFiles)
{
    testsupport::TempDir dir;
    const QString message = dir.file(QStringLiteral("message"));
    ASSERT_TRUE(testsupport::writeFile(
        message, *crypto::encryptData("hello", Settings::aes256(), key('k'), key('k'))));
    ASSERT_TRUE(crypto::isMessageFile(message));
    const QString fifo = dir.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    const QString link = dir.file(QStringLiteral("link"));
    ASSERT_EQ(::symlink("message", QFile::encodeName(link).constData()), 0) << std::strerror(errno);

    struct Case
    {
        const char *name;
        QString path;
    };
    const Case cases[] = {
        {"FIFO", fifo},
        {"symbolic link to a message", link},
        {"folder", dir.path()},
        {"device", QStringLiteral("/dev/null")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Asked on another thread so that an open blocked on the FIFO can only time out the wait,
        // not hang the test.
        std::future<bool> answer =
            std::async(std::launch::async, [&] { return crypto::isMessageFile(c.path); });
        const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(answered) << "still waiting after 30 s";
        if (!answered) {
            // Lets an open that waits on the FIFO go on: a writer comes and leaves at once.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        // get waits for the thread; after the writer has come and gone, a blocked open would
        // return.
        EXPECT_FALSE(answer.get());
    }
}

TEST(MessageTest, RandomData)
{
    const auto a = crypto::randomData(32);
    const auto b = crypto::randomData(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32);
    // Two independent 32-byte draws are equal with negligible odds.
    EXPECT_NE(*a, *b);
    // Each of 1000 draws must lie below the bound; a bound of 0 gives no value.
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(*crypto::randomUniform(80), 80u);
    EXPECT_FALSE(crypto::randomUniform(0).has_value());
}

TEST(SecureBytesTest, CopiesAreDeepAndComparisonIsExact)
{
    SecureBytes a(QByteArrayView("abc"));
    SecureBytes b = a;
    EXPECT_EQ(a, b);
    // Changing b leaves a unchanged, so the copy has bytes of its own.
    b.data()[0] = 'x';
    EXPECT_FALSE(a == b);
    SecureBytes c = std::move(b);
    // A moved-from SecureBytes is empty.
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(c.toByteArray(), QByteArray("xbc"));
    QByteArray source("secret");
    const SecureBytes taken = SecureBytes::takeFrom(source);
    // takeFrom leaves the source array empty.
    EXPECT_TRUE(source.isEmpty());
    EXPECT_EQ(taken.toByteArray(), QByteArray("secret"));
}

// Large pieces run the HMAC on a second thread; their messages must be the same format as those
// made piece by piece on one thread, and every byte must still be covered by the HMAC.
TEST(MessageTest, LargePiecesMatchSmallPieces)
{
    const SecureBytes k = key('p');
    const QByteArray plain = pattern(3 * 1024 * 1024 + 5);

    // Made in one large piece, read in small pieces.
    const QByteArray whole = *crypto::encryptData(plain, Settings::aes256(), k, k);
    platform::Error error;
    EXPECT_EQ(streamDecrypt(whole, 4096, k, &error), plain);

    // Made in small pieces, read in one large piece.
    QByteArray pieced;
    crypto::StreamEncryptor encryptor(
        Settings::aes256(), k, k,
        [&](QByteArrayView out, const platform::Error &, bool) { pieced.append(out); });
    // 3145733 bytes in pieces of 1000 make 3146 addData calls, the last of 733 bytes.
    for (qsizetype at = 0; at < plain.size(); at += 1000)
        encryptor.addData(QByteArrayView(plain).sliced(at, std::min<qsizetype>(1000, plain.size() - at)));
    encryptor.finish();
    EXPECT_EQ(crypto::decryptData(pieced, k, k), plain);

    // Offset 18 is the first byte of cipher text, 70000 and the middle lie deep inside, and 40
    // from the end falls in the last cipher block, 8 bytes before the HMAC; each must fail the
    // HMAC.
    for (qsizetype at : {qsizetype(18), qsizetype(70000), whole.size() / 2, whole.size() - 40}) {
        QByteArray damaged = whole;
        damaged[at] = char(damaged.at(at) ^ 0x10);
        EXPECT_FALSE(crypto::decryptData(damaged, k, k, &error)) << at;
        EXPECT_EQ(error.code(), code::HMACMismatch);
    }
}
