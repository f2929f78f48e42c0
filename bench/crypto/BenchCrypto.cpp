// Throughput and memory of the stream cryptor against a plain loop of libcrypto calls.
//
//   velmo-bench-crypto [size-in-MiB (default 512)] [folder for the files (default: the temp folder)]
//                      [rounds (default 3)] [cores (default: all; 1 keeps every thread on one core)]
//
// Encrypts and then decrypts a file of random bytes with VQStreamCryptor, then runs AES-256-CBC and
// HMAC-SHA256 over the same bytes in memory, in 1 MiB pieces, and prints one "name: value" line per
// figure. Each throughput is the best of the rounds. Written files are flushed to the disk between
// the timed runs, so that one run does not pay for the write-back of the one before. The ratios are the
// cryptor's throughput divided by the plain loop's; the memory growth is the peak resident size during the
// cryptor runs above the resident size before them.

#include "BenchSupport.h"
#include "PlainCrypto.h"
#include "vault/cryptors/VQStreamCryptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <openssl/rand.h>
#include <vector>

namespace {

using bench::best;
using bench::print;
using bench::resetPeak;
using bench::sameFiles;
using bench::statusKiB;
using bench::syncFile;
using bench::writeRandomFile;

constexpr qint64 kPiece = VQStreamCryptor::kChunkSize;

double mibPerSecond(qint64 bytes, qint64 nanoseconds)
{
    return double(bytes) / double(1 << 20) / (double(nanoseconds) / 1e9);
}

// The plain loop: AES-256-CBC then HMAC-SHA256 over `data` in 1 MiB pieces (encrypting), or HMAC
// then AES-256-CBC (decrypting), with no files. Returns the nanoseconds taken.
qint64 plainLoop(bool encrypt, const unsigned char *key, const unsigned char *iv,
                 const std::vector<unsigned char> &in, std::vector<unsigned char> &out)
{
    bench::PlainCrypto crypto;
    QElapsedTimer timer;
    timer.start();
    crypto.begin(encrypt, key, iv);
    size_t written = 0;
    const size_t total = in.size();
    for (size_t at = 0; at < total; at += size_t(kPiece)) {
        const int length = int(std::min<size_t>(size_t(kPiece), total - at));
        written += size_t(crypto.update(in.data() + at, length, out.data() + written));
    }
    written += size_t(crypto.finish(out.data() + written));
    const qint64 elapsed = timer.nsecsElapsed();
    out.resize(written);
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 sizeMiB = args.size() > 1 ? args.at(1).toLongLong() : 512;
    const QString folder = args.size() > 2 ? args.at(2) : QDir::tempPath();
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 3;
    const int threads = args.size() > 4 ? args.at(4).toInt() : 0;
    if (sizeMiB <= 0 || rounds <= 0 || threads < 0) {
        std::fprintf(stderr, "usage: velmo-bench-crypto [size-in-MiB] [folder] [rounds] [cores]\n");
        return 2;
    }
    if (threads > 0 && !bench::limitToCores(threads)) {
        std::fprintf(stderr, "cannot keep the process on %d cores\n", threads);
        return 1;
    }
    QTemporaryDir dir(folder + QStringLiteral("/velmo-bench-crypto-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(folder));
        return 1;
    }
    const QString plainPath = dir.filePath(QStringLiteral("plain"));
    const QString encryptedPath = dir.filePath(QStringLiteral("encrypted"));
    const QString decryptedPath = dir.filePath(QStringLiteral("decrypted"));
    const qint64 size = sizeMiB * kPiece;

    QRandomGenerator random = QRandomGenerator::securelySeeded();
    if (!writeRandomFile(plainPath, size, random)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(plainPath));
        return 1;
    }
    QByteArray keyBytes(32, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(keyBytes.data()), 32);
    const crypto::SecureBytes key{QByteArrayView(keyBytes)};

    print("file-size-mib", double(sizeMiB));
    print("rounds", double(rounds));
    syncFile(plainPath);

    // The cryptor, both ways, with the resident size watched. Each figure is the best of the rounds:
    // the machine may be shared, and the best round is the one least disturbed.
    const qint64 rssBefore = statusKiB("VmRSS");
    resetPeak();
    qint64 encryptNs = -1, decryptNs = -1;
    bool identical = true;
    // One timed run of the cryptor from `from` to `to`; keeps the best time in `*nanoseconds`.
    const auto timedRun = [&](const QString &from, const QString &to, VQStreamCryptor::Direction direction,
                              qint64 *nanoseconds) {
        QFile in(from), out(to);
        VQStreamCryptor cryptor(&in, &out, key, key, direction);
        cryptor.setCancellationHandler([] { return false; });
        QElapsedTimer timer;
        timer.start();
        identical = cryptor.process() == VQStreamCryptor::Done && identical;
        *nanoseconds = best(*nanoseconds, timer.nsecsElapsed());
    };
    for (int round = 0; round < rounds; ++round) {
        timedRun(plainPath, encryptedPath, VQStreamCryptor::Encrypt, &encryptNs);
        syncFile(encryptedPath);
        timedRun(encryptedPath, decryptedPath, VQStreamCryptor::Decrypt, &decryptNs);
        identical = identical && sameFiles(plainPath, decryptedPath);
        QFile::remove(encryptedPath);
        QFile::remove(decryptedPath);
    }
    const qint64 rssPeak = statusKiB("VmHWM");

    // The plain loop over the same bytes, held in memory.
    std::vector<unsigned char> data(static_cast<size_t>(size));
    {
        QFile plain(plainPath);
        plain.open(QIODevice::ReadOnly);
        plain.read(reinterpret_cast<char *>(data.data()), size);
    }
    QFile::remove(plainPath);
    std::vector<unsigned char> encrypted(size_t(size) + 16);
    std::vector<unsigned char> decrypted(size_t(size) + 32);
    const unsigned char iv[16] = {};
    qint64 plainEncryptNs = -1, plainDecryptNs = -1;
    bool plainIdentical = true;
    for (int round = 0; round < rounds; ++round) {
        encrypted.resize(size_t(size) + 16);
        decrypted.resize(size_t(size) + 32);
        const qint64 e = plainLoop(true, key.data(), iv, data, encrypted);
        const qint64 d = plainLoop(false, key.data(), iv, encrypted, decrypted);
        plainEncryptNs = best(plainEncryptNs, e);
        plainDecryptNs = best(plainDecryptNs, d);
        decrypted.resize(data.size());
        plainIdentical = plainIdentical && decrypted == data;
    }

    const double encryptRate = mibPerSecond(size, encryptNs);
    const double decryptRate = mibPerSecond(size, decryptNs);
    const double plainEncryptRate = mibPerSecond(size, plainEncryptNs);
    const double plainDecryptRate = mibPerSecond(size, plainDecryptNs);
    print("encrypt-mib-per-s", encryptRate);
    print("decrypt-mib-per-s", decryptRate);
    print("plain-encrypt-mib-per-s", plainEncryptRate);
    print("plain-decrypt-mib-per-s", plainDecryptRate);
    print("encrypt-ratio", encryptRate / plainEncryptRate);
    print("decrypt-ratio", decryptRate / plainDecryptRate);
    print("peak-rss-growth-mib", double(rssPeak - rssBefore) / 1024.0);
    std::printf("roundtrip-identical: %s\n", identical && plainIdentical ? "yes" : "no");
    return identical && plainIdentical ? 0 : 1;
}
