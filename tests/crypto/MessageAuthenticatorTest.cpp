/*
 * Checks the HMAC of messages stored in files without decrypting them. authenticateMessageFile
 * reads a finished file through an open descriptor. WrittenMessageAuthenticator trails a file
 * while it is written: written() gives it each new end, and finish() gives it the final length and
 * returns the answer. The parameterized suites damage a fresh message in one way each (a flipped
 * byte, a cut, a changed header, a changed length or extra bytes) and expect an exact error code.
 * The other tests cover a wrong key, a folder descriptor, a writer that stops before its end and
 * an empty key.
 */
#include "crypto/MessageAuthenticator.h"

#include "TestSupport.h"
#include "crypto/CryptoError.h"
#include "crypto/Message.h"
#include "crypto/Settings.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using crypto::SecureBytes;
namespace code = crypto::ErrorCode;

namespace {

// 32 bytes of one character; 'k' serves as both the cipher key and the HMAC key.
SecureBytes key(char fill)
{
    return SecureBytes(QByteArray(32, fill));
}

// One way to damage a fresh message, with the code that damage must give.
struct Case
{
    const char *name;
    std::function<void(QByteArray &)> damage;
    int expectedCode; // 0: authenticates
};

// gtest finds this through the argument's namespace and prints a case by its name instead of by
// its bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class MessageAuthenticatorTest : public ::testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(MessageAuthenticatorTest, AuthenticatesOnlyAnIntactMessage)
{
    const Case &c = GetParam();
    // Just over 3 MiB of plain text, so the checker must cover a long message and not a single
    // block.
    auto message = crypto::encryptData(testsupport::pattern(3 * 1048576 + 5), crypto::Settings::aes256(),
                                       key('k'), key('k'));
    ASSERT_TRUE(message);
    // The damage is done in memory before writing, so the file holds exactly the damaged bytes.
    c.damage(*message);
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("message"));
    ASSERT_TRUE(testsupport::writeFile(path, *message));
    // The checker gets a descriptor, not a path; the test closes it afterwards.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    platform::Error error;
    const bool ok = crypto::authenticateMessageFile(fd, key('k'), &error);
    ::close(fd);
    // Success exactly when no code is expected, and the code must match as well, 0 on success.
    EXPECT_EQ(ok, c.expectedCode == 0);
    EXPECT_EQ(error.code(), c.expectedCode) << error.toString().toStdString();
}

// Byte 5 lies in the IV, after the two header bytes. Removing a whole 16-byte block keeps a length
// the format allows, so only the HMAC catches it. Chopping 7 bytes leaves a length no message has,
// and this is refused as malformed. Byte 1 set to 1 claims password-based options. The last lambda
// names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Damage, MessageAuthenticatorTest,
    ::testing::Values(
        Case{"Intact", [](QByteArray &) {}, 0},
        Case{"FlippedCipherByte", [](QByteArray &m) { m[100] = char(m[100] ^ 1); }, code::HMACMismatch},
        Case{"FlippedIvByte", [](QByteArray &m) { m[5] = char(m[5] ^ 1); }, code::HMACMismatch},
        Case{"FlippedHmacByte", [](QByteArray &m) { m[m.size() - 1] = char(m[m.size() - 1] ^ 1); },
             code::HMACMismatch},
        Case{"CutByOneBlock", [](QByteArray &m) { m.remove(50, 16); }, code::HMACMismatch},
        Case{"CutOddly", [](QByteArray &m) { m.chop(7); }, code::MalformedMessage},
        Case{"CutToHeader", [](QByteArray &m) { m.truncate(40); }, code::MalformedMessage},
        Case{"Empty", [](QByteArray &m) { m.clear(); }, code::MalformedMessage},
        Case{"PasswordOptions", [](QByteArray &m) { m[1] = 1; }, code::UnknownHeader},
        Case{"OtherVersion", [](QByteArray &m) { m[0] = 2; }, code::UnknownHeader}),
    [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

TEST(MessageAuthenticatorOtherTest, WrongKeyAndNonFilesFail)
{
    auto message = crypto::encryptData(QByteArray("x"), crypto::Settings::aes256(), key('k'), key('k'));
    ASSERT_TRUE(message);
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("message"));
    ASSERT_TRUE(testsupport::writeFile(path, *message));
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    platform::Error error;
    // The same file as written, checked with 'w' instead of the 'k' it was made with.
    EXPECT_FALSE(crypto::authenticateMessageFile(fd, key('w'), &error));
    EXPECT_EQ(error.code(), code::HMACMismatch);
    ::close(fd);

    // A descriptor to the folder itself: no bytes can be read from it, and the answer is a
    // malformed message.
    const int folder = ::open(dir.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    // error is reused, and this call sets it anew.
    EXPECT_FALSE(crypto::authenticateMessageFile(folder, key('k'), &error));
    EXPECT_EQ(error.code(), code::MalformedMessage);
    ::close(folder);
}

namespace {

// A message written piece by piece while the checker trails it: `alter` may change the file after a
// piece is written and before it is announced (`from`, `to`: the piece), or the length finish() is
// told.
struct WrittenCase
{
    const char *name;
    // Plain bytes to encrypt; 0 leaves the message empty, with no header either, rather than
    // encrypting empty text.
    qint64 plainSize;
    std::function<void(int fd, qint64 from, qint64 to, qint64 *length)> alter;
    int expectedCode; // 0: authenticates
};

void PrintTo(const WrittenCase &c, std::ostream *out)
{
    *out << c.name;
}

class WrittenMessageAuthenticatorTest : public ::testing::TestWithParam<WrittenCase>
{
};

// Flips bit 0x40 of one stored byte in place. A failed ASSERT here returns only from this helper.
void flipByte(int fd, qint64 at)
{
    char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, at), 1);
    byte = char(byte ^ 0x40);
    ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
}

// The message is 2 + 16 + 9437200 + 32 = 9437250 bytes: nine full 1 MiB pieces and a last one of
// 66.
constexpr qint64 kLarge = 9 * 1048576 + 5; // read back by the trailing thread
// 3000 plain bytes pad to 3008, so the message is 3058 bytes, written as one piece.
constexpr qint64 kSmall = 3000;            // read back by finish()

} // namespace

TEST_P(WrittenMessageAuthenticatorTest, AuthenticatesWhatTheFileHolds)
{
    const WrittenCase &c = GetParam();
    QByteArray message;
    if (c.plainSize > 0) {
        auto encrypted = crypto::encryptData(testsupport::pattern(c.plainSize), crypto::Settings::aes256(),
                                             key('k'), key('k'));
        ASSERT_TRUE(encrypted);
        message = *encrypted;
    }
    testsupport::TempDir dir;
    // A new file opened for reading and writing, so the test can both write the message and alter
    // it.
    const int fd = ::open(dir.file(QStringLiteral("message")).toLocal8Bit().constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    platform::Error error;
    bool ok = false;
    {
        // The checker owns a duplicate descriptor of its own, while the test keeps fd for its
        // writes. The block destroys the checker before fd is closed.
        crypto::WrittenMessageAuthenticator check(platform::FileDescriptor(::dup(fd)), key('k'));
        qint64 length = message.size();
        // At most 1 MiB per write. alter runs after each write and before written(at) tells the
        // checker the file now holds `at` bytes; for kLarge, at goes 1048576, 2097152, ...
        // 9437184, 9437250.
        for (qint64 at = 0; at < message.size();) {
            const qint64 piece = std::min<qint64>(1048576, message.size() - at);
            ASSERT_EQ(::pwrite(fd, message.constData() + at, size_t(piece), at), piece);
            c.alter(fd, at, at + piece, &length);
            at += piece;
            check.written(at);
        }
        // An empty message has no pieces, so alter still runs once, over the empty range at 0.
        if (message.isEmpty())
            c.alter(fd, 0, 0, &length);
        // finish gets the length as alter may have changed it, not the size of the message
        // written.
        ok = check.finish(length, &error);
    }
    ::close(fd);
    EXPECT_EQ(ok, c.expectedCode == 0);
    EXPECT_EQ(error.code(), c.expectedCode) << error.toString().toStdString();
}

// Flipping the middle byte of every piece must still fail, so the check is made against the stored
// bytes and not the bytes handed to pwrite. HeaderDamaged flips bit 0x40 of the options byte and
// is refused as an unknown header.
INSTANTIATE_TEST_SUITE_P(
    Writes, WrittenMessageAuthenticatorTest,
    ::testing::Values(
        WrittenCase{"LargeIntact", kLarge, [](int, qint64, qint64, qint64 *) {}, 0},
        WrittenCase{"SmallIntact", kSmall, [](int, qint64, qint64, qint64 *) {}, 0},
        WrittenCase{"EmptyIntact", 0, [](int, qint64, qint64, qint64 *) {}, 0},
        // Each piece damaged in the file once written: what is checked is what was stored.
        WrittenCase{"LargeEveryPieceDamaged", kLarge,
                    [](int fd, qint64 from, qint64 to, qint64 *) { flipByte(fd, (from + to) / 2); },
                    code::HMACMismatch},
        WrittenCase{"LargeLastPieceDamaged", kLarge,
                    [](int fd, qint64 from, qint64 to, qint64 *) {
                        // Only the last piece of kLarge is shorter than 1 MiB (66 bytes), so only
                        // its first byte is flipped.
                        if (to - from < 1048576)
                            flipByte(fd, from);
                    },
                    code::HMACMismatch},
        WrittenCase{"SmallDamaged", kSmall, [](int fd, qint64, qint64, qint64 *) { flipByte(fd, 100); },
                    code::HMACMismatch},
        WrittenCase{"StoredHmacDamaged", kLarge,
                    [](int fd, qint64, qint64 to, qint64 *length) {
                        // to reaches the length only after the last piece, so the final byte, the
                        // end of the stored HMAC, is flipped.
                        if (to == *length)
                            flipByte(fd, to - 1);
                    },
                    code::HMACMismatch},
        WrittenCase{"HeaderDamaged", kSmall, [](int fd, qint64, qint64, qint64 *) { flipByte(fd, 1); },
                    code::UnknownHeader},
        // The file holds more than the message written, or an empty one holds anything.
        WrittenCase{"FileLongerThanTheMessage", kLarge,
                    [](int fd, qint64, qint64 to, qint64 *length) {
                        // After the last piece, 16 bytes go past the length finish is told, so the
                        // file is longer than the message.
                        if (to == *length)
                            ASSERT_EQ(::pwrite(fd, "0123456789abcdef", 16, to), 16);
                    },
                    code::MalformedMessage},
        WrittenCase{"EmptyFileThatIsNot", 0,
                    [](int fd, qint64, qint64, qint64 *) { ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1); },
                    code::MalformedMessage}),
    [](const ::testing::TestParamInfo<WrittenCase> &param) { return std::string(param.param.name); });

// Stopped before its end (a stream that failed), the checker answers nothing and leaves no thread.
TEST(WrittenMessageAuthenticatorOtherTest, AWriterThatStopsLeavesNoThreadBehind)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("message"));
    // 6 MiB of plain pattern rather than a message: the checker never reaches finish, so what the
    // bytes are does not matter.
    ASSERT_TRUE(testsupport::writeFile(path, testsupport::pattern(6 * 1048576)));
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // The checker takes fd itself, so the descriptor closes when the checker is destroyed.
        crypto::WrittenMessageAuthenticator check{platform::FileDescriptor(fd), key('k')};
        // Told 5 MiB are there, then destroyed at the end of the block without finish; this must
        // end its trailing read.
        check.written(5 * 1048576);
    }
    platform::Error error;
    // No descriptor and an empty key: finish refuses at once with InvalidKey, whatever length it
    // is told.
    crypto::WrittenMessageAuthenticator noKey{platform::FileDescriptor(), SecureBytes()};
    EXPECT_FALSE(noKey.finish(100, &error));
    EXPECT_EQ(error.code(), code::InvalidKey);
}
