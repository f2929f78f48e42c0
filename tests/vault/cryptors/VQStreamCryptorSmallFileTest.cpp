// A regular file of at most one piece is carried by VQStreamCryptor on the calling thread; it must
// write the same message format as the stream of pieces, in both directions, and the tree workers'
// files report a damaged message as such.
#include "TestSupport.h"
#include "vault/cryptors/VQStreamCryptor.h"
#include "vault/trees/TreeEntryFiles.h"

#include <QBuffer>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>

using testsupport::pattern;

namespace {

constexpr qint64 MiB = VQStreamCryptor::kChunkSize;

crypto::SecureBytes testKey()
{
    return crypto::SecureBytes(QByteArray("0123456789abcdef0123456789abcdef"));
}

// A buffer that counts the writes it is given.
class CountingBuffer : public QBuffer
{
public:
    int writes = 0;

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        ++writes;
        return QBuffer::writeData(data, size);
    }
};

struct FileRun
{
    VQStreamCryptor::Result result = VQStreamCryptor::NotFinished;
    int pieces = 0; // progress reports
};

// From file to file: one piece on the calling thread when the input is small enough.
FileRun runFile(VQStreamCryptor::Direction direction, const QString &from, const QString &to)
{
    QFile input(from), output(to);
    VQStreamCryptor cryptor(&input, &output, testKey(), testKey(), direction);
    FileRun run;
    cryptor.setProgressHandler([&](qint64) { ++run.pieces; });
    run.result = cryptor.process();
    return run;
}

// From a buffer, which is no regular file: always the stream of pieces.
VQStreamCryptor::Result runStream(VQStreamCryptor::Direction direction, const QString &from,
                                  const QString &to)
{
    QByteArray bytes = testsupport::readFile(from);
    QBuffer input(&bytes);
    QFile output(to);
    VQStreamCryptor cryptor(&input, &output, testKey(), testKey(), direction);
    return cryptor.process();
}

TEST(VQStreamCryptorOnePiece, SameFormatAsTheStream)
{
    for (const qint64 size : {qint64(0), qint64(1), qint64(31), qint64(32), qint64(33), qint64(4096), MiB - 1,
                              MiB, MiB + 1, 2 * MiB + 5}) {
        SCOPED_TRACE(size);
        testsupport::TempDir dir;
        const QString plain = dir.file(QStringLiteral("plain"));
        ASSERT_TRUE(testsupport::writeFile(plain, pattern(size)));

        // The file encrypts, the stream decrypts.
        const FileRun encrypted = runFile(VQStreamCryptor::Encrypt, plain, dir.file(QStringLiteral("a.enc")));
        ASSERT_EQ(encrypted.result, VQStreamCryptor::Done);
        if (size > 0) {
            EXPECT_GT(QFileInfo(dir.file(QStringLiteral("a.enc"))).size(), size);
        }
        if (size > 0 && size <= MiB) {
            EXPECT_EQ(encrypted.pieces, 1) << "one piece, one write";
        }
        ASSERT_EQ(runStream(VQStreamCryptor::Decrypt, dir.file(QStringLiteral("a.enc")),
                            dir.file(QStringLiteral("a"))),
                  VQStreamCryptor::Done);
        EXPECT_TRUE(testsupport::readFile(dir.file(QStringLiteral("a"))) == pattern(size));

        // The stream encrypts, the file decrypts.
        ASSERT_EQ(runStream(VQStreamCryptor::Encrypt, plain, dir.file(QStringLiteral("b.enc"))),
                  VQStreamCryptor::Done);
        ASSERT_EQ(runFile(VQStreamCryptor::Decrypt, dir.file(QStringLiteral("b.enc")),
                          dir.file(QStringLiteral("b")))
                      .result,
                  VQStreamCryptor::Done);
        EXPECT_TRUE(testsupport::readFile(dir.file(QStringLiteral("b"))) == pattern(size));
    }
}

// A damaged message of the tree workers' files fails with the error that says so and leaves the
// output empty, small or large.
TEST(VQStreamCryptorOnePiece, DamagedMessageFailsAndLeavesNothing)
{
    for (const qint64 size : {qint64(100), MiB - 100, 3 * MiB}) {
        SCOPED_TRACE(size);
        testsupport::TempDir dir;
        const QString plain = dir.file(QStringLiteral("plain"));
        ASSERT_TRUE(testsupport::writeFile(plain, pattern(size)));
        const QString encrypted = dir.file(QStringLiteral("enc"));
        ASSERT_EQ(runFile(VQStreamCryptor::Encrypt, plain, encrypted).result, VQStreamCryptor::Done);
        QByteArray bytes = testsupport::readFile(encrypted);
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        ASSERT_TRUE(testsupport::writeFile(encrypted, bytes));

        const platform::ContainedFolder::Ptr folder = platform::ContainedFolder::open(dir.path());
        ASSERT_TRUE(folder);
        std::unique_ptr<vault::TreeFile> input = vault::fileForReading(
            folder->openEntry("enc", O_RDONLY, 0, platform::FileAccess::Read), encrypted);
        std::unique_ptr<vault::TreeFile> output = vault::createFileForWriting(*folder, "out");
        ASSERT_TRUE(input && output);
        VQStreamCryptor cryptor(input.get(), output.get(), testKey(), testKey(), VQStreamCryptor::Decrypt);
        EXPECT_EQ(cryptor.process(), VQStreamCryptor::Failed);
        const platform::Error error = vault::streamFailure(cryptor, *input, *output);
        EXPECT_EQ(error.code(), platform::ErrorCode::FileReadCorruptFile);
        EXPECT_TRUE(error.description().contains(QStringLiteral("damaged")))
            << error.toString().toStdString();
        EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("out"))).size(), 0);
    }
}

// One piece is decrypted whole before anything is written: a damaged message writes nothing at all.
TEST(VQStreamCryptorOnePiece, DecryptionWritesOnlyAfterTheHmacMatched)
{
    testsupport::TempDir dir;
    const QString plain = dir.file(QStringLiteral("plain"));
    const QString encrypted = dir.file(QStringLiteral("enc"));
    ASSERT_TRUE(testsupport::writeFile(plain, pattern(MiB - 100)));
    ASSERT_EQ(runFile(VQStreamCryptor::Encrypt, plain, encrypted).result, VQStreamCryptor::Done);
    QByteArray bytes = testsupport::readFile(encrypted);
    bytes[100] = char(bytes[100] ^ 0x01);
    ASSERT_TRUE(testsupport::writeFile(encrypted, bytes));

    QFile input(encrypted);
    CountingBuffer output;
    VQStreamCryptor cryptor(&input, &output, testKey(), testKey(), VQStreamCryptor::Decrypt);
    testsupport::LogCapture log;
    EXPECT_EQ(cryptor.process(), VQStreamCryptor::Failed);
    EXPECT_EQ(output.writes, 0);
    EXPECT_TRUE(cryptor.streamError().isNull());
    EXPECT_FALSE(cryptor.cipherError().isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Cryptor error")));
}

TEST(VQStreamCryptorOnePiece, CancelledBeforeWritingWritesNothing)
{
    testsupport::TempDir dir;
    const QString plain = dir.file(QStringLiteral("plain"));
    ASSERT_TRUE(testsupport::writeFile(plain, pattern(5000)));
    // Cancelled from the start, and cancelled once the piece is encrypted.
    for (const int allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        QFile input(plain), output(dir.file(QStringLiteral("out")));
        VQStreamCryptor cryptor(&input, &output, testKey(), testKey(), VQStreamCryptor::Encrypt);
        int asked = 0;
        int progressCalls = 0;
        cryptor.setCancellationHandler([&] { return ++asked > allowed; });
        cryptor.setProgressHandler([&](qint64) { ++progressCalls; });
        EXPECT_EQ(cryptor.process(), VQStreamCryptor::Cancelled);
        EXPECT_EQ(asked, allowed + 1);
        EXPECT_EQ(progressCalls, 0);
        EXPECT_EQ(QFileInfo(output.fileName()).size(), 0);
    }
}

} // namespace
