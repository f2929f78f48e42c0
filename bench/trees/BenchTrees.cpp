// Speed of carrying trees into a vault's data folder and back, against `cp -a` and a plain libcrypto
// loop.
//
//   velmo-bench-trees [folder for the files (default: the temp folder)] [rounds (default 3)]
//                     [parts: "a", "b" or "ab" (default)]
//
// (a) One 1 GiB file: encrypted with VQResourceEncryptor and decrypted with VQResourceDecryptor;
//     for comparison AES-256-CBC and HMAC-SHA256 run over the same bytes in 1 MiB pieces (only the
//     library calls are timed; the pieces are read from the file between them).
// (b) 10,000 files of 1 to 32 KiB in 100 folders: encrypted and decrypted, and copied with `cp -a`.
// Each figure is the best of the rounds. Written files are flushed to the disk between the timed
// runs (not timed), so that one run does not pay for the write-back of another. Every result is
// checked against its source. At most about 3 GiB of disk are used at once; everything is removed
// at the end.

#include "BenchSupport.h"
#include "PlainCrypto.h"
#include "vault/trees/VQResourceDecryptor.h"
#include "vault/trees/VQResourceEncryptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <openssl/rand.h>

namespace {

using bench::best;
using bench::print;
using bench::sameFiles;
using bench::sameTrees;
using bench::syncAll;
using bench::writeRandomFile;

constexpr qint64 kPiece = 1024 * 1024;
constexpr qint64 kBigSize = 1024 * kPiece;
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

int fail(const char *what)
{
    std::fprintf(stderr, "velmo-bench-trees: %s\n", what);
    return 1;
}

// The plain loop over the bytes of `path`: AES-256-CBC then HMAC-SHA256 of the output, 1 MiB at a
// time. Only the library calls are timed. Returns nanoseconds, or -1.
qint64 plainCryptoLoop(const QString &path, const unsigned char *key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bench::PlainCrypto crypto;
    unsigned char iv[16];
    RAND_bytes(iv, sizeof iv);
    QByteArray in(kPiece, Qt::Uninitialized);
    QByteArray out(kPiece + 32, Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    qint64 nanoseconds = 0;
    QElapsedTimer timer;
    timer.start();
    crypto.begin(true, key, iv);
    nanoseconds += timer.nsecsElapsed();
    for (;;) {
        const qint64 length = file.read(in.data(), kPiece);
        if (length <= 0)
            break;
        timer.restart();
        crypto.update(reinterpret_cast<const unsigned char *>(in.constData()), int(length), outBytes);
        nanoseconds += timer.nsecsElapsed();
    }
    timer.restart();
    crypto.finish(outBytes);
    nanoseconds += timer.nsecsElapsed();
    return nanoseconds;
}

struct Hidden
{
    QString rootSubPath;
    quint64 size = 0;
    QHash<QString, VQFileRecordValues> records;
};

// Encrypts `source` into `data` under `protector` as the hide operation does (records included);
// nanoseconds, or -1 on a failure.
qint64 timedEncrypt(const QString &source, const QString &data, const QString &protector,
                    const crypto::SecureBytes &key, const VQValueCryptor &valueCryptor, Hidden *hidden)
{
    std::mutex mutex;
    bool failed = false;
    VQResourceEncryptor encryptor(source, data, key);
    encryptor.setProtector(protector);
    encryptor.setCompletionHandler([&](const QString &subPath, const VQFileMetaData &meta, bool isRoot) {
        std::optional<VQFileRecordValues> values = VQFileRecordValues::fromMetaData(meta, valueCryptor);
        std::lock_guard lock(mutex);
        if (isRoot)
            hidden->rootSubPath = subPath;
        if (values)
            hidden->records.insert(subPath, *values);
    });
    encryptor.setFailureHandler([&](const QString &path, const platform::Error &error) {
        std::fprintf(stderr, "encryption failed: %s: %s\n", qPrintable(path), qPrintable(error.toString()));
        failed = true;
    });
    encryptor.setProgressHandler([](quint64, quint64) {});
    QElapsedTimer timer;
    timer.start();
    encryptor.process();
    const qint64 elapsed = timer.nsecsElapsed();
    hidden->size = encryptor.size();
    return failed || encryptor.isCancelled() ? -1 : elapsed;
}

qint64 timedDecrypt(const Hidden &hidden, const QString &data, const QString &destination,
                    const crypto::SecureBytes &key, const std::shared_ptr<VQValueCryptor> &valueCryptor)
{
    QDir().mkpath(destination);
    VQResourceDecryptor decryptor(VQRestoreSource{QStringLiteral("bench"), hidden.rootSubPath, data, key,
                                                  valueCryptor, hidden.size, hidden.records},
                                  destination);
    bool failed = false;
    decryptor.setFailureHandler([&](const QString &path, const platform::Error &error) {
        std::fprintf(stderr, "decryption failed: %s: %s\n", qPrintable(path), qPrintable(error.toString()));
        failed = true;
    });
    decryptor.setProgressHandler([](quint64, quint64) {});
    QElapsedTimer timer;
    timer.start();
    decryptor.process();
    const qint64 elapsed = timer.nsecsElapsed();
    return failed || decryptor.isCancelled() ? -1 : elapsed;
}

// Copies `source` to `destination` with `cp -a`, then removes the copy and flushes the disk (not
// timed); nanoseconds, or -1.
qint64 timedCopy(const QString &source, const QString &destination)
{
    QElapsedTimer timer;
    timer.start();
    const int status = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source, destination});
    const qint64 elapsed = timer.nsecsElapsed();
    QDir(destination).removeRecursively();
    syncAll();
    return status == 0 ? elapsed : -1;
}

// Removes what a round wrote: the restored tree and the hidden one, then flushes the disk.
void removeRound(const QString &restored, const QString &hidden)
{
    QDir(restored).removeRecursively();
    QDir(hidden).removeRecursively();
    syncAll();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString base = args.value(1, QDir::tempPath());
    const int rounds = std::max(1, args.value(2, QStringLiteral("3")).toInt());
    const QString parts = args.value(3, QStringLiteral("ab"));
    QTemporaryDir work(base + QStringLiteral("/velmo-bench-trees-XXXXXX"));
    if (!work.isValid())
        return fail("cannot make a work folder");

    QByteArray keyBytes(32, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(keyBytes.data()), 32);
    const crypto::SecureBytes key(keyBytes);
    const auto valueCryptor = std::make_shared<VQValueCryptor>(key, key);
    QRandomGenerator random(20261214);
    const QString data = work.filePath(QStringLiteral("Radezuza"));
    QDir().mkpath(data);

    // (a) One 1 GiB file.
    if (parts.contains(QLatin1Char('a'))) {
        const QString sourceFolder = work.filePath(QStringLiteral("big"));
        QDir().mkpath(sourceFolder);
        const QString source = sourceFolder + QStringLiteral("/one-gigabyte.bin");
        if (!writeRandomFile(source, kBigSize, random))
            return fail("cannot write the 1 GiB file");
        syncAll();
        qint64 encryptTime = -1, decryptTime = -1, cryptoTime = -1, copyTime = -1;
        for (int round = 0; round < rounds; ++round) {
            const QString protector = QStringLiteral("BIG-%1").arg(round);
            Hidden hidden;
            const qint64 encrypted = timedEncrypt(source, data, protector, key, *valueCryptor, &hidden);
            if (encrypted < 0)
                return 1;
            encryptTime = best(encryptTime, encrypted);
            syncAll();
            const QString out = work.filePath(QStringLiteral("big-out"));
            const qint64 decrypted = timedDecrypt(hidden, data, out, key, valueCryptor);
            if (decrypted < 0 || !sameFiles(source, out + QStringLiteral("/one-gigabyte.bin")))
                return fail("the 1 GiB file did not come back");
            decryptTime = best(decryptTime, decrypted);
            removeRound(out, data + QLatin1Char('/') + protector);
            cryptoTime =
                best(cryptoTime,
                     plainCryptoLoop(source, reinterpret_cast<const unsigned char *>(keyBytes.constData())));
            const qint64 copied = timedCopy(sourceFolder, work.filePath(QStringLiteral("big-copy")));
            if (copied < 0)
                return fail("cp -a failed");
            copyTime = best(copyTime, copied);
        }
        print("tree-1g-cp-seconds", double(copyTime) / 1e9);
        print("tree-1g-encrypt-seconds", double(encryptTime) / 1e9);
        print("tree-1g-decrypt-seconds", double(decryptTime) / 1e9);
        print("tree-1g-crypto-loop-seconds", double(cryptoTime) / 1e9);
        print("tree-1g-encrypt-vs-crypto", double(encryptTime) / double(cryptoTime));
        print("tree-1g-decrypt-vs-crypto", double(decryptTime) / double(cryptoTime));
        QDir(sourceFolder).removeRecursively();
        syncAll();
    }

    // (b) 10,000 small files in 100 folders.
    if (parts.contains(QLatin1Char('b'))) {
        const QString source = work.filePath(QStringLiteral("small/Tree"));
        if (!bench::writeRandomTree(source, kFolders, kFilesPerFolder, random))
            return fail("cannot write the small files");
        syncAll();
        qint64 encryptTime = -1, decryptTime = -1, copyTime = -1;
        for (int round = 0; round < rounds; ++round) {
            const QString protector = QStringLiteral("SMALL-%1").arg(round);
            Hidden hidden;
            const qint64 encrypted = timedEncrypt(source, data, protector, key, *valueCryptor, &hidden);
            if (encrypted < 0 || hidden.records.size() != kFolders * kFilesPerFolder + kFolders + 1)
                return fail("the small tree was not encrypted");
            encryptTime = best(encryptTime, encrypted);
            syncAll();
            const QString out = work.filePath(QStringLiteral("small-out"));
            const qint64 decrypted = timedDecrypt(hidden, data, out, key, valueCryptor);
            if (decrypted < 0 || !sameTrees(source, out + QStringLiteral("/Tree")))
                return fail("the small tree did not come back");
            decryptTime = best(decryptTime, decrypted);
            removeRound(out, data + QLatin1Char('/') + protector);
            const qint64 copied = timedCopy(source, work.filePath(QStringLiteral("small-copy")));
            if (copied < 0)
                return fail("cp -a failed");
            copyTime = best(copyTime, copied);
        }
        print("tree-10k-encrypt-seconds", double(encryptTime) / 1e9);
        print("tree-10k-decrypt-seconds", double(decryptTime) / 1e9);
        print("tree-10k-cp-seconds", double(copyTime) / 1e9);
        print("tree-10k-encrypt-vs-cp", double(encryptTime) / double(copyTime));
        print("tree-10k-decrypt-vs-cp", double(decryptTime) / double(copyTime));
    }
    return 0;
}
