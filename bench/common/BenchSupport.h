#pragma once

// What the benchmark programs share: the "name: value" output, the best of several timed rounds,
// files of random bytes and their comparison, flushing to the disk, and the resident size of the
// process (current and peak).

#include <QString>
#include <QtGlobal>

class QRandomGenerator;

namespace bench {

// One "name: value" line on standard output, flushed at once.
void print(const char *name, double value);

// The better (smaller) of two timings; a negative timing is none.
qint64 best(qint64 a, qint64 b);

// Writes `size` bytes from `random` to a new file at `path`, 1 MiB at a time.
bool writeRandomFile(const QString &path, qint64 size, QRandomGenerator &random);
// True when both files open and hold the same bytes.
bool sameFiles(const QString &a, const QString &b);

// True when every file below `a` has a twin with the same bytes at the same place below `b`, and
// there is at least one.
bool sameTrees(const QString &a, const QString &b);
// The tree of the benchmarks' small-file parts: `folders` folders of `filesPerFolder` files of
// `minimumSize` to `maximumSize` bytes each (1 to 32 KiB unless given), below `root`.
bool writeRandomTree(const QString &root, int folders, int filesPerFolder, QRandomGenerator &random,
                     qint64 minimumSize = 1024, qint64 maximumSize = 32 * 1024);
// Flushes one file's pages to its disk, or everything written anywhere.
void syncFile(const QString &path);
void syncAll();

// A field of /proc/self/status in KiB ("VmRSS" is the resident size, "VmHWM" its peak); -1 when
// it cannot be read.
qint64 statusKiB(const char *field);
// Starts a new peak of the resident size (writing 5 to clear_refs resets VmHWM).
void resetPeak();

// Keeps the process (and the threads it starts later) on the first `cores` cores it may run on.
bool limitToCores(int cores);

} // namespace bench
