// The file stream of the tree workers writes the same message format as VQStreamCryptor whichever
// path a file takes (one piece on the calling thread, or the stream), in both directions.
#include "vault/TreeFileStream.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Sizes below are placed on either side of this chunk size so the single-piece and streamed paths
// both run.
constexpr qint64 MiB = VQStreamCryptor::kChunkSize;

crypto::SecureBytes testKey()
{
    // One fixed key so that files made by either implementation can be read by the other.
    return crypto::SecureBytes(QByteArray("0123456789abcdef0123456789abcdef"));
}

QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    return bytes;
}

vault::TreeStreamResult runTree(VQStreamCryptor::Direction direction, const QString &from, const QString &to)
{
    std::unique_ptr<vault::TreeFile> input = vault::openRegularFileForReading(from);
    std::unique_ptr<vault::TreeFile> output = vault::openFileForWriting(to);
    // EXPECT rather than ASSERT, since gtest's fatal assertions need a void function; a
    // value-initialised result is returned instead of dereferencing null.
    EXPECT_TRUE(input && output);
    if (!input || !output)
        return {};
    return vault::runTreeFileStream(direction, *input, *output, testKey(), {}, {});
}

VQStreamCryptor::Result runStream(VQStreamCryptor::Direction direction, const QString &from,
                                  const QString &to)
{
    QFile input(from), output(to);
    // The same key is passed for both key arguments.
    VQStreamCryptor cryptor(&input, &output, testKey(), testKey(), direction);
    return cryptor.process();
}

TEST(TreeFileStream, SameFormatAsTheStreamCryptor)
{
    // Covers the empty file, sizes around 32, and sizes just below, at and above one and two
    // chunks.
    for (const qint64 size : {qint64(0), qint64(1), qint64(31), qint64(32), qint64(33), qint64(4096), MiB - 1,
                              MiB, MiB + 1, 2 * MiB + 5}) {
        SCOPED_TRACE(size);
        testsupport::TempDir dir;
        const QString plain = dir.file(QStringLiteral("plain"));
        ASSERT_TRUE(testsupport::writeFile(plain, pattern(size)));

        // Ours encrypts, the stream cryptor decrypts.
        ASSERT_EQ(runTree(VQStreamCryptor::Encrypt, plain, dir.file(QStringLiteral("a.enc"))).result,
                  VQStreamCryptor::Done);
        // Only non-empty input is checked for growth; the empty case is covered by the round trip
        // alone.
        if (size > 0) {
            EXPECT_GT(QFileInfo(dir.file(QStringLiteral("a.enc"))).size(), size);
        }
        ASSERT_EQ(runStream(VQStreamCryptor::Decrypt, dir.file(QStringLiteral("a.enc")),
                            dir.file(QStringLiteral("a"))),
                  VQStreamCryptor::Done);
        EXPECT_TRUE(testsupport::readFile(dir.file(QStringLiteral("a"))) == pattern(size));

        // The stream cryptor encrypts, ours decrypts.
        ASSERT_EQ(runStream(VQStreamCryptor::Encrypt, plain, dir.file(QStringLiteral("b.enc"))),
                  VQStreamCryptor::Done);
        ASSERT_EQ(runTree(VQStreamCryptor::Decrypt, dir.file(QStringLiteral("b.enc")),
                          dir.file(QStringLiteral("b")))
                      .result,
                  VQStreamCryptor::Done);
        EXPECT_TRUE(testsupport::readFile(dir.file(QStringLiteral("b"))) == pattern(size));
    }
}

// A damaged message fails with the error that says so and leaves the output empty, small or large.
TEST(TreeFileStream, DamagedMessageFailsAndLeavesNothing)
{
    for (const qint64 size : {qint64(100), MiB - 100, 3 * MiB}) {
        SCOPED_TRACE(size);
        testsupport::TempDir dir;
        const QString plain = dir.file(QStringLiteral("plain"));
        ASSERT_TRUE(testsupport::writeFile(plain, pattern(size)));
        const QString encrypted = dir.file(QStringLiteral("enc"));
        ASSERT_EQ(runTree(VQStreamCryptor::Encrypt, plain, encrypted).result, VQStreamCryptor::Done);
        QByteArray bytes = testsupport::readFile(encrypted);
        // Flips one bit in the middle byte, which lands inside the single piece for 100 bytes and
        // deep in the stream for 3 chunks.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        ASSERT_TRUE(testsupport::writeFile(encrypted, bytes));

        const vault::TreeStreamResult result =
            runTree(VQStreamCryptor::Decrypt, encrypted, dir.file(QStringLiteral("out")));
        EXPECT_EQ(result.result, VQStreamCryptor::Failed);
        EXPECT_EQ(result.error.code(), platform::ErrorCode::FileReadCorruptFile);
        // The output file exists but must hold no bytes, so no partial plaintext survives a failed
        // check.
        EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("out"))).size(), 0);
    }
}

TEST(TreeFileStream, CancelledBeforeWritingWritesNothing)
{
    testsupport::TempDir dir;
    const QString plain = dir.file(QStringLiteral("plain"));
    ASSERT_TRUE(testsupport::writeFile(plain, pattern(5000)));
    std::unique_ptr<vault::TreeFile> input = vault::openRegularFileForReading(plain);
    std::unique_ptr<vault::TreeFile> output = vault::openFileForWriting(dir.file(QStringLiteral("out")));
    ASSERT_TRUE(input && output);
    int progressCalls = 0;
    // The cancel callback answers true from the start, so cancellation is seen before any piece is
    // written.
    const vault::TreeStreamResult result = vault::runTreeFileStream(
        VQStreamCryptor::Encrypt, *input, *output, testKey(), [] { return true; },
        [&](qint64) { ++progressCalls; });
    EXPECT_EQ(result.result, VQStreamCryptor::Cancelled);
    // No progress may be reported for work that never happened.
    EXPECT_EQ(progressCalls, 0);
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("out"))).size(), 0);
}

} // namespace
