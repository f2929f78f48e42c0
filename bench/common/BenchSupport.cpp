/*
 * Helpers shared by the benchmark programs: printing figures, writing and comparing random files
 * and folder trees, flushing to the disk, pinning the process to cores and reading the resident
 * size from /proc/self/status. The file helpers work in pieces of kPiece bytes (1 MiB), so their
 * memory stays at about one piece whatever the file's size. Peaks are measured by calling
 * resetPeak, reading "VmHWM" before the work, and reading it again after, subtracting the first
 * reading.
 */
#include "BenchSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace bench {

namespace {
constexpr qint64 kPiece = 1024 * 1024;
} // namespace

void print(const char *name, double value)
{
    std::printf("%s: %.3f\n", name, value);
    // Flushing each line keeps the figures already printed when a later step exits early.
    std::fflush(stdout);
}

qint64 best(qint64 a, qint64 b)
{
    // Example: best(-1, 5) is 5, and best(3, 5) is 3.
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

bool writeRandomFile(const QString &path, qint64 size, QRandomGenerator &random)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (qint64 written = 0; written < size;) {
        const qint64 length = std::min(kPiece, size - written);
        // fillRange works in 32-bit words, so the length is rounded up to whole words. 5 bytes
        // fill 2 words, and only the first 5 bytes are written.
        random.fillRange(reinterpret_cast<quint32 *>(piece.data()), qsizetype((length + 3) / 4));
        if (file.write(piece.constData(), length) != length)
            return false;
        written += length;
    }
    return true;
}

bool sameFiles(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    // Equal sizes are required first, so both files reach their end on the same read, and checking
    // atEnd on `fa` alone covers both.
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(kPiece) != fb.read(kPiece))
            return false;
    }
    return true;
}

void syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
}

void syncAll()
{
    ::sync();
}

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool limitToCores(int cores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    // Cores are taken in index order from the allowed set. With {2, 3, 5} allowed and `cores` 2,
    // the chosen set is {2, 3}.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    // When fewer cores are allowed than asked for, the affinity is left unchanged and false comes
    // back.
    return taken == cores && ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace bench

namespace bench {

bool sameTrees(const QString &a, const QString &b)
{
    int files = 0;
    QDirIterator it(a, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The relative part is cut off by the length of `a`. With `a` "/x/a" and path "/x/a/f/g",
        // the twin is `b` + "/f/g".
        if (!sameFiles(path, b + path.mid(a.size())))
            return false;
        ++files;
    }
    // A tree with no files counts as not the same.
    return files > 0;
}

bool writeRandomTree(const QString &root, int folders, int filesPerFolder, QRandomGenerator &random,
                     qint64 minimumSize, qint64 maximumSize)
{
    for (int folder = 0; folder < folders; ++folder) {
        const QString folderPath = root + QStringLiteral("/folder-%1").arg(folder);
        QDir().mkpath(folderPath);
        for (int i = 0; i < filesPerFolder; ++i) {
            // The bound is inclusive of both ends. With the defaults 1024 and 32768, sizes run
            // from 1024 through 32768.
            const qint64 size = minimumSize + qint64(random.bounded(quint32(maximumSize - minimumSize + 1)));
            if (!writeRandomFile(folderPath + QStringLiteral("/file-%1.dat").arg(i), size, random))
                return false;
        }
    }
    return true;
}

} // namespace bench
