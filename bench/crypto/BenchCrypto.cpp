// Throughput and memory of the stream cryptor against a plain loop of libcrypto calls.
//
//   velmo-bench-crypto [--rounds N (default 5)] [size-in-MiB (default 512)]
//                      [folder for the files (default: the temp folder)] [rounds (as --rounds)]
//                      [cores (default: all; 1 keeps every thread on one core)]
//
// Each round encrypts and then decrypts a file of random bytes with VQStreamCryptor, and runs
// AES-256-CBC and HMAC-SHA256 over the same file in a plain loop, in 1 MiB pieces, reading and writing
// files in the same folder as the cryptor does; the two take turns at going first. Both sides pay for
// the same reads and writes, so the ratio measures the cryptor, not the disk's moment. Each figure is the
// median of the rounds, with its least ("-min") and most ("-max"), and each ratio (the cryptor's throughput
// divided by the plain loop's) is taken within its round, so that a moment of a loaded machine falls on both
// of its sides. Written files are flushed to the disk between the timed runs, so that one run does not pay
// for the write-back of the one before. The memory growth is the largest peak resident size of a cryptor run
// above the resident size before it.
#include "BenchRounds.h"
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

// The plain loop: AES-256-CBC then HMAC-SHA256 (encrypting), or HMAC then AES-256-CBC (decrypting),
// from the file `from` to a new file `to` in 1 MiB pieces, through the same buffered files the cryptor
// is given. Returns the nanoseconds taken, or -1 when a file cannot be read or written.
qint64 plainLoop(bool encrypt, const unsigned char *key, const unsigned char *iv, const QString &from,
                 const QString &to)
{
    bench::PlainCrypto crypto;
    std::vector<unsigned char> in(static_cast<size_t>(kPiece));
    std::vector<unsigned char> out(static_cast<size_t>(kPiece) + 32);
    QElapsedTimer timer;
    timer.start();
    QFile source(from), target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    crypto.begin(encrypt, key, iv);
    bool ok = true;
    for (;;) {
        const qint64 length = source.read(reinterpret_cast<char *>(in.data()), kPiece);
        if (length < 0)
            return -1;
        if (length == 0)
            break;
        const int written = crypto.update(in.data(), int(length), out.data());
        ok = target.write(reinterpret_cast<const char *>(out.data()), written) == written && ok;
    }
    const int last = crypto.finish(out.data());
    ok = target.write(reinterpret_cast<const char *>(out.data()), last) == last && ok;
    target.close();
    const qint64 elapsed = timer.nsecsElapsed();
    return ok ? elapsed : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    int rounds = bench::takeRounds(args, 5);
    const qint64 sizeMiB = args.size() > 1 ? args.at(1).toLongLong() : 512;
    const QString folder = args.size() > 2 ? args.at(2) : QDir::tempPath();
    if (args.size() > 3)
        rounds = args.at(3).toInt();
    const int threads = args.size() > 4 ? args.at(4).toInt() : 0;
    if (sizeMiB <= 0 || rounds <= 0 || threads < 0) {
        std::fprintf(stderr,
                     "usage: velmo-bench-crypto [--rounds N] [size-in-MiB] [folder] [rounds] [cores]\n");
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

    const QString plainEncryptedPath = dir.filePath(QStringLiteral("plain-encrypted"));
    const QString plainDecryptedPath = dir.filePath(QStringLiteral("plain-decrypted"));
    const unsigned char iv[16] = {};

    bench::RoundFigures figures;
    bool identical = true;
    bool plainIdentical = true;
    qint64 rssGrowthKiB = 0;
    // One timed run of the cryptor from `from` to `to`; the growth of the resident size during it is
    // its peak above the size before it.
    const auto timedRun = [&](const QString &from, const QString &to, VQStreamCryptor::Direction direction) {
        QFile in(from), out(to);
        VQStreamCryptor cryptor(&in, &out, key, key, direction);
        cryptor.setCancellationHandler([] { return false; });
        const qint64 rssBefore = statusKiB("VmRSS");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        identical = cryptor.process() == VQStreamCryptor::Done && identical;
        const qint64 elapsed = timer.nsecsElapsed();
        rssGrowthKiB = std::max(rssGrowthKiB, statusKiB("VmHWM") - rssBefore);
        return elapsed;
    };
    const auto cryptorRound = [&] {
        figures.add("encrypt-mib-per-s",
                    mibPerSecond(size, timedRun(plainPath, encryptedPath, VQStreamCryptor::Encrypt)));
        syncFile(encryptedPath);
        figures.add("decrypt-mib-per-s",
                    mibPerSecond(size, timedRun(encryptedPath, decryptedPath, VQStreamCryptor::Decrypt)));
        identical = identical && sameFiles(plainPath, decryptedPath);
        QFile::remove(encryptedPath);
        QFile::remove(decryptedPath);
        return true;
    };
    const auto plainRound = [&] {
        const qint64 encryptTime = plainLoop(true, key.data(), iv, plainPath, plainEncryptedPath);
        syncFile(plainEncryptedPath);
        const qint64 decryptTime = plainLoop(false, key.data(), iv, plainEncryptedPath, plainDecryptedPath);
        plainIdentical =
            plainIdentical && encryptTime > 0 && decryptTime > 0 && sameFiles(plainPath, plainDecryptedPath);
        if (encryptTime > 0)
            figures.add("plain-encrypt-mib-per-s", mibPerSecond(size, encryptTime));
        if (decryptTime > 0)
            figures.add("plain-decrypt-mib-per-s", mibPerSecond(size, decryptTime));
        QFile::remove(plainEncryptedPath);
        QFile::remove(plainDecryptedPath);
        return encryptTime > 0 && decryptTime > 0;
    };
    bench::interleave(rounds, {cryptorRound, plainRound}, [&] {
        figures.addRatio("encrypt-ratio", "encrypt-mib-per-s", "plain-encrypt-mib-per-s");
        figures.addRatio("decrypt-ratio", "decrypt-mib-per-s", "plain-decrypt-mib-per-s");
        return true;
    });
    QFile::remove(plainPath);

    figures.print();
    print("peak-rss-growth-mib", double(rssGrowthKiB) / 1024.0);
    std::printf("roundtrip-identical: %s\n", identical && plainIdentical ? "yes" : "no");
    return identical && plainIdentical ? 0 : 1;
}
