/*
 * Runs VQStreamCryptor between in-memory buffers, files and failing devices, each case once with
 * helper threads and once on the calling thread. The encrypted output must be one whole message
 * that crypto::decryptData accepts. The input is read in kChunkSize pieces, and progress counts
 * the bytes written. In the failure cases (bad key, damaged or cut ciphertext, cancellation,
 * device errors) the destination must end empty and both devices closed. The error is reported as
 * a stream error for device faults and only in the log for cipher faults.
 */
#include "vault/cryptors/VQStreamCryptor.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"
#include "crypto/Message.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using testsupport::pattern;

namespace {

// Each read asks for one chunk, and the sizes below sit around multiples of it.
constexpr qint64 MiB = VQStreamCryptor::kChunkSize;

// The fixture passes this same key for both key arguments, so 'k' against 'w' is a wrong-key case.
crypto::SecureBytes key(char fill)
{
    return crypto::SecureBytes(QByteArray(32, fill));
}

// A buffer that counts reads and can be told to fail them.
class TestDevice : public QBuffer
{
public:
    // The data is copied into m_data and the QBuffer is pointed at that member, so the caller's
    // array may go away while the device is read.
    explicit TestDevice(const QByteArray &data, bool failReads = false)
        : m_data(data)
        , m_failReads(failReads)
    {
        setBuffer(&m_data);
    }
    int reads = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Every call is counted, including the empty read that ends the stream, which the chunk
        // test relies on.
        ++reads;
        if (m_failReads) {
            setErrorString(QStringLiteral("device read failed"));
            // A return of -1 with an error string is how QIODevice signals a failed read, and the
            // cryptor reports it as FileReadUnknown.
            return -1;
        }
        return QBuffer::readData(data, maxSize);
    }

private:
    QByteArray m_data;
    bool m_failReads;
};

// Every case runs with reading and writing on helper threads and on the calling thread (as on a
// process limited to one core).
class VQStreamCryptorTest : public ::testing::TestWithParam<bool>
{
protected:
    // Runs one cryptor from `source` into the file "out"; returns the result and fills `output`.
    VQStreamCryptor::Result run(QIODevice &source, VQStreamCryptor::Direction direction,
                                const crypto::SecureBytes &k, QByteArray *output = nullptr,
                                std::function<bool()> cancel = {})
    {
        QFile destination(dir.file(QStringLiteral("out")));
        VQStreamCryptor cryptor(&source, &destination, k, k, direction);
        cryptor.setHelperThreads(GetParam());
        progress = 0;
        pieces = 0;
        cryptor.setProgressHandler([this](qint64 bytes) {
            progress += bytes;
            ++pieces;
        });
        cryptor.setCancellationHandler(cancel ? cancel : [] { return false; });
        const auto result = cryptor.process();
        // Whatever the outcome, process() must leave both devices closed and its stored result
        // equal to the one it returned.
        EXPECT_EQ(cryptor.resultState(), result);
        EXPECT_FALSE(source.isOpen());
        EXPECT_FALSE(destination.isOpen());
        // Kept so that tests can tell device errors, which set it, from cipher failures, which
        // leave it null.
        streamError = cryptor.streamError();
        if (output)
            *output = testsupport::readFile(destination.fileName());
        return result;
    }

    VQStreamCryptor::Result run(const QByteArray &input, VQStreamCryptor::Direction direction,
                                const crypto::SecureBytes &k, QByteArray *output = nullptr)
    {
        TestDevice source(input);
        return run(source, direction, k, output);
    }

    testsupport::TempDir dir;
    qint64 progress = 0;
    int pieces = 0;
    platform::Error streamError;
};

} // namespace

TEST_P(VQStreamCryptorTest, RoundTripsFilesOfEverySize)
{
    // The last two sizes make encrypted files whose last read holds 2 and 18 bytes.
    for (qsizetype size : {qsizetype(1), qsizetype(16), qsizetype(MiB - 1), qsizetype(MiB),
                           qsizetype(MiB + 1), qsizetype(1048527), qsizetype(1048543)}) {
        // With a chunk of 1048576 bytes and the layout the chunk test checks (18 leading bytes,
        // data padded to the next whole 16-byte block, 32 trailing bytes), 1048527 encrypts to 18
        // + 1048528 + 32 = MiB + 2, and 1048543 to 18 + 1048544 + 32 = MiB + 18.
        SCOPED_TRACE(size);
        const QByteArray plain = pattern(size);
        QByteArray encrypted;
        ASSERT_EQ(run(plain, VQStreamCryptor::Encrypt, key('k'), &encrypted), VQStreamCryptor::Done);
        // During encryption the progress total equals the encrypted size, so progress counts bytes
        // written rather than bytes read.
        EXPECT_EQ(progress, encrypted.size());
        // Decrypting the whole file in one call shows that the pieces join into a single message,
        // not one message per chunk.
        EXPECT_EQ(crypto::decryptData(encrypted, key('k'), key('k')), plain); // one whole message
        EXPECT_TRUE(crypto::isMessageFile(dir.file(QStringLiteral("out"))));

        QByteArray decrypted;
        ASSERT_EQ(run(encrypted, VQStreamCryptor::Decrypt, key('k'), &decrypted), VQStreamCryptor::Done);
        EXPECT_EQ(progress, size);
        EXPECT_TRUE(decrypted == plain);
    }
}

TEST_P(VQStreamCryptorTest, ReadsInChunksAndEndsAfterAnEmptyRead)
{
    TestDevice source(pattern(MiB));
    QByteArray encrypted;
    ASSERT_EQ(run(source, VQStreamCryptor::Encrypt, key('k'), &encrypted), VQStreamCryptor::Done);
    // The first read fills a whole chunk, and the second returns nothing, which ends the input.
    EXPECT_EQ(source.reads, 2);
    EXPECT_EQ(pieces, 2); // one piece per read, one for the end
    // A full chunk grows by one 16-byte block, plus 18 bytes before it and the 32 bytes that the
    // HMAC case cuts off.
    EXPECT_EQ(encrypted.size(), 18 + MiB + 16 + 32);
}

TEST_P(VQStreamCryptorTest, EmptyAndShortSources)
{
    // The stale value proves that the expectation sees the file read back, not a variable left
    // untouched.
    QByteArray output = "stale";
    EXPECT_EQ(run(QByteArray(), VQStreamCryptor::Encrypt, key('k'), &output), VQStreamCryptor::Done);
    EXPECT_TRUE(output.isEmpty());
    output = "stale";
    EXPECT_EQ(run(QByteArray(), VQStreamCryptor::Decrypt, key('k'), &output), VQStreamCryptor::Done);
    EXPECT_TRUE(output.isEmpty());

    // A source of at most 32 bytes is no message and is restored unchanged.
    EXPECT_EQ(run(pattern(20), VQStreamCryptor::Decrypt, key('k'), &output), VQStreamCryptor::Done);
    EXPECT_EQ(output, pattern(20));
    // 33 bytes go to the decryptor, which refuses them.
    testsupport::LogCapture log;
    // The refusal shows only in the log, at info level, and the destination is left empty.
    EXPECT_EQ(run(pattern(33), VQStreamCryptor::Decrypt, key('k'), &output), VQStreamCryptor::Failed);
    EXPECT_TRUE(output.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("info: Cryptor error")));
}

// A decryption that fails leaves an empty destination, never a partial or unauthenticated file.
TEST_P(VQStreamCryptorTest, FailedDecryptionLeavesNothing)
{
    // Three chunks and five bytes, so a late failure comes after earlier pieces have already been
    // processed.
    const QByteArray plain = pattern(3 * MiB + 5);
    QByteArray encrypted;
    ASSERT_EQ(run(plain, VQStreamCryptor::Encrypt, key('k'), &encrypted), VQStreamCryptor::Done);
    QByteArray flipped = encrypted;
    // Forty bytes from the end lies eight bytes before the 32 bytes that the HMAC case cuts.
    flipped[flipped.size() - 40] = char(flipped.at(flipped.size() - 40) ^ 1);

    struct Case
    {
        const char *name;
        QByteArray input;
        char key;
    };
    // A cut at 2 * MiB ends on a chunk boundary, and trailing garbage keeps the real message whole
    // but adds bytes after it. Each of these must still fail.
    const Case cases[] = {
        {"wrong key", encrypted, 'w'},
        {"flipped last block", flipped, 'k'},
        {"cut by the HMAC", encrypted.left(encrypted.size() - 32), 'k'},
        {"cut in the middle", encrypted.left(2 * MiB), 'k'},
        {"trailing garbage", encrypted + "garbage", 'k'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        QByteArray output;
        EXPECT_EQ(run(c.input, VQStreamCryptor::Decrypt, key(c.key), &output), VQStreamCryptor::Failed);
        EXPECT_TRUE(output.isEmpty()) << output.size() << " bytes left";
        // These are cipher failures, not device errors, so the stream error stays null and only
        // the log reports them.
        EXPECT_TRUE(streamError.isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("Cryptor error")));
    }
}

TEST_P(VQStreamCryptorTest, Cancellation)
{
    QByteArray output;
    // A handler that answers true at once cancels before the first read, so the device is never
    // read.
    TestDevice untouched(pattern(100));
    EXPECT_EQ(run(untouched, VQStreamCryptor::Encrypt, key('k'), &output, [] { return true; }),
              VQStreamCryptor::Cancelled);
    EXPECT_EQ(untouched.reads, 0);
    EXPECT_TRUE(output.isEmpty());

    int asked = 0;
    TestDevice source(pattern(3 * MiB));
    // The third question is the first to answer true, so some reads happen before the cancel.
    EXPECT_EQ(run(source, VQStreamCryptor::Encrypt, key('k'), &output, [&] { return ++asked > 2; }),
              VQStreamCryptor::Cancelled);
    EXPECT_LE(source.reads, 3); // one piece processed, at most two read ahead
    EXPECT_TRUE(output.isEmpty());
}

TEST_P(VQStreamCryptorTest, DeviceFailures)
{
    // Read error.
    TestDevice failing(pattern(10), true);
    // The source refuses every read, and the error lands in the file error domain as an unknown
    // read error.
    EXPECT_EQ(run(failing, VQStreamCryptor::Encrypt, key('k')), VQStreamCryptor::Failed);
    EXPECT_EQ(streamError.domain(), QString::fromLatin1(platform::kFileErrorDomain));
    EXPECT_EQ(streamError.code(), platform::ErrorCode::FileReadUnknown);

    // Write error: the device that is always full.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        TestDevice source(pattern(MiB));
        // Every write to /dev/full fails for lack of space, which must map to FileWriteOutOfSpace.
        QFile full(QStringLiteral("/dev/full"));
        VQStreamCryptor cryptor(&source, &full, key('k'), key('k'), VQStreamCryptor::Encrypt);
        cryptor.setHelperThreads(GetParam());
        EXPECT_EQ(cryptor.process(), VQStreamCryptor::Failed);
        EXPECT_EQ(cryptor.streamError().code(), platform::ErrorCode::FileWriteOutOfSpace)
            << cryptor.streamError().toString().toStdString();
    }

    // Destination that cannot be opened.
    TestDevice source(pattern(10));
    // The parent folder does not exist, so opening the destination fails, and the source must
    // still end closed.
    QFile nowhere(dir.file(QStringLiteral("missing/out")));
    VQStreamCryptor cryptor(&source, &nowhere, key('k'), key('k'), VQStreamCryptor::Encrypt);
    EXPECT_EQ(cryptor.process(), VQStreamCryptor::Failed);
    EXPECT_FALSE(cryptor.streamError().isNull());
    EXPECT_FALSE(source.isOpen());

    // No key: failed at once, nothing opened.
    TestDevice unopened(pattern(10));
    QFile destination(dir.file(QStringLiteral("never")));
    // An empty first key fails before either device is touched: nothing is read, no file is
    // created, and there is no stream error because no device failed.
    VQStreamCryptor keyless(&unopened, &destination, crypto::SecureBytes(), key('k'),
                            VQStreamCryptor::Encrypt);
    EXPECT_EQ(keyless.process(), VQStreamCryptor::Failed);
    EXPECT_TRUE(keyless.streamError().isNull());
    EXPECT_EQ(unopened.reads, 0);
    EXPECT_FALSE(QFile::exists(destination.fileName()));
}

// A real disk that fills up in the middle of a write is out of space (640), whether the file is one
// piece written on the calling thread or a stream written by the writing thread: a write the disk
// cuts short is no unknown error.
TEST_P(VQStreamCryptorTest, FullDiskIsOutOfSpace)
{
    const QString volume = dir.file(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(volume));
    QString refused;
    const QString noNamespace = fstest::runInPrivateMountNamespace([&] {
        refused = fstest::mountTmpfs(volume); // 4 MiB
        if (!refused.isEmpty())
            return;
        struct Case
        {
            const char *name;
            qint64 filler; // bytes already on the volume
            qint64 source;
        };
        // In the one-piece case, 3.5 MiB of filler leaves about half a MiB, too little for nearly
        // a MiB of output. The 6 MiB stream outgrows the 4 MiB volume on its own.
        const Case cases[] = {
            {"one piece", 3 * MiB + MiB / 2, MiB - 100},
            {"stream", 0, 6 * MiB},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QString filler = volume + QStringLiteral("/filler");
            ASSERT_TRUE(testsupport::writeFile(filler, QByteArray(c.filler, 'f')));
            const QString sourcePath = dir.file(QStringLiteral("source"));
            ASSERT_TRUE(testsupport::writeFile(sourcePath, pattern(c.source)));
            QFile source(sourcePath);
            QFile destination(volume + QStringLiteral("/out"));
            VQStreamCryptor cryptor(&source, &destination, key('k'), key('k'), VQStreamCryptor::Encrypt);
            cryptor.setHelperThreads(GetParam());
            EXPECT_EQ(cryptor.process(), VQStreamCryptor::Failed);
            EXPECT_EQ(cryptor.streamError().domain(), QString::fromLatin1(platform::kFileErrorDomain));
            EXPECT_EQ(cryptor.streamError().code(), platform::ErrorCode::FileWriteOutOfSpace)
                << cryptor.streamError().toString().toStdString();
            EXPECT_EQ(cryptor.streamError().posixErrno(), ENOSPC);
            EXPECT_EQ(QFileInfo(destination.fileName()).size(), 0) << "the partial output is emptied";
            // Both files are removed so that the next case starts on an empty volume.
            QFile::remove(destination.fileName());
            QFile::remove(filler);
        }
        ::umount(QFile::encodeName(volume).constData());
    });
    // Without a private mount namespace or a tmpfs mount the test is skipped, not failed.
    if (!noNamespace.isEmpty())
        GTEST_SKIP() << noNamespace.toStdString();
    if (!refused.isEmpty())
        GTEST_SKIP() << refused.toStdString();
}

// Names the instances after the parameter, so a failure shows which threading mode it came from.
INSTANTIATE_TEST_SUITE_P(Threads, VQStreamCryptorTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "HelperThreads" : "CallingThread");
                         });
