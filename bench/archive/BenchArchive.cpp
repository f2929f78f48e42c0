// Speed and memory of reading the previous version's data file.
//
//   velmo-bench-archive [--rounds N (default 5)] [roundtrip [SHAPE]]
//
// Every time ("-ms", "-cpu-ms") is the median of the rounds, each timed work run once a round, with
// its least ("-min") and most ("-max"); a peak is the growth over all the rounds of its work.
// "roundtrip-<shape>-ms", "-cpu-ms" and "-peak-mib": the round trips of the import
// (the file read, its records written back, what was written read again, as the import checks it
// before it replaces the file) and the growth of the peak over one, for the shapes a round trip once
// took too long on: "12000x200x600" (12,000 records with paths of 200 characters and aliases of 600
// bytes), "20000" (20,000 records), "10000" (a common file of 10,000 records), "named-1m" (one record
// named a million times in just under 64 MiB), "wide-990x2000", "shared-list-3x1m" (three records
// sharing a list of a million references) and "shared-keys-40x50000" (40 records sharing one
// properties dictionary of 50,000 keys), both in just under 64 MiB; "-records" how many records the
// file held. With "roundtrip", only these are run (all, or the one named).
// "decode-<n>-records-ms" and "encode-<n>-records-ms": the reads (and writes) of a
// data file of n records, for n of 5,000, 10,000, 20,000 and 25,000 (about the most the limits take),
// so that the growth with n shows;
// "<...>-cpu-ms" their processor times. "file-<n>-records-kib" is the file's
// size. "shared-<kind>-peak-mib": the growth of the peak resident size while a small file with
// one 200 KB string shared 4,000 times is read (and refused); "decode-<n>-peak-mib" the same for
// the largest file read.
// "offset-table-64mib-ms" and "-peak-mib": the time and the growth of the peak to refuse a 64 MiB
// file whose trailer declares 33 million objects with one-byte offsets.
// "real-<n>x<path>x<alias>-*": files as the previous version wrote them for n items with paths of
// <path> characters and aliases of <alias> bytes: the file's size, whether it read whole (1 or 0),
// the reads' time, the growth of the peak while reading it, and the longest time between two
// looks of the reader at its cancel (how long a quit may wait for it).
// "named-1m-*" and "wide-990x2000-*": one record named a million times in a file of just under
// 64 MiB, and a record of 2,000 keys named 990 times in 16.8 MB: the time and the growth of the
// peak to read it ("-records": how many records came back, 0 when refused), then to write the
// records back ("-written-kib", 0 when the writer refused) and whether the reader takes what was
// written ("-written-reads").

#include "ArchiveFixtures.h"
#include "BenchRounds.h"
#include "BenchSupport.h"
#include "shell/migration/KeyedArchive.h"

#include <QElapsedTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>

namespace bench {
// The writer's answer as bytes, empty when it refused.
QByteArray encodeArchive(const QList<shell::File> &files)
{
    return shell::encodeFilesArchive(files);
}
} // namespace bench

namespace {

qint64 cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int g_rounds = 5;

// Runs `work` for the rounds, adding to `figures` its time as `name` and its processor time as
// `cpuName` (when given). False when a round failed.
template<typename Work>
bool timeRounds(bench::RoundFigures &figures, const QByteArray &name, const QByteArray &cpuName, Work work)
{
    return bench::interleave(g_rounds, {[&] {
                                 QElapsedTimer wall;
                                 wall.start();
                                 const qint64 cpu = cpuMs();
                                 if (!work())
                                     return false;
                                 figures.add(name, double(wall.nsecsElapsed()) / 1e6);
                                 if (!cpuName.isEmpty())
                                     figures.add(cpuName, double(cpuMs() - cpu));
                                 return true;
                             }});
}

// Reads `bytes`, writes its records back and reads that again, printing "<prefix>-..." figures.
void hostileRoundTrip(const char *prefix, const QByteArray &bytes)
{
    const auto name = [prefix](const char *what) -> QByteArray { return QByteArray(prefix) + '-' + what; };
    bench::print(name("file-kib").constData(), double(bytes.size()) / 1024);
    QByteArray written;
    {
        malloc_trim(0);
        bench::resetPeak();
        qint64 before = bench::statusKiB("VmHWM");
        std::optional<shell::FilesArchive> archive;
        bench::RoundFigures decode;
        timeRounds(decode, name("decode-ms"), {}, [&] {
            archive = shell::decodeFilesArchive(bytes);
            return true;
        });
        decode.print();
        bench::print(name("decode-peak-mib").constData(), double(bench::statusKiB("VmHWM") - before) / 1024);
        bench::print(name("records").constData(), archive ? double(archive->files.size()) : 0);
        if (!archive)
            return;
        malloc_trim(0);
        bench::resetPeak();
        before = bench::statusKiB("VmHWM");
        bench::RoundFigures encode;
        timeRounds(encode, name("encode-ms"), {}, [&] {
            written = bench::encodeArchive(archive->files);
            return true;
        });
        encode.print();
        bench::print(name("encode-peak-mib").constData(), double(bench::statusKiB("VmHWM") - before) / 1024);
        bench::print(name("written-kib").constData(), double(written.size()) / 1024);
    }
    bench::print(name("written-reads").constData(),
                 !written.isEmpty() && shell::decodeFilesArchive(written) ? 1 : 0);
}

// The round trip of the import on `bytes`: false when the file did not read.
bool roundTrip(const QByteArray &bytes, qsizetype *records)
{
    const std::optional<shell::FilesArchive> archive = shell::decodeFilesArchive(bytes);
    if (!archive)
        return false;
    *records = archive->files.size();
    const QByteArray written = bench::encodeArchive(archive->files);
    if (!written.isEmpty())
        (void)shell::decodeFilesArchive(written);
    return true;
}

void roundTrips(const QByteArray &only)
{
    const struct
    {
        const char *name;
        std::function<QByteArray()> bytes;
    } shapes[] = {
        {"12000x200x600",
         [] { return shell::encodeFilesArchive(migrationtest::realRecords(12000, 200, 600)); }},
        {"20000", [] { return shell::encodeFilesArchive(migrationtest::manyRecords(20000)); }},
        {"10000", [] { return shell::encodeFilesArchive(migrationtest::realRecords(10000, 120, 600)); }},
        {"named-1m", [] { return migrationtest::recordNamedAMillionTimes(); }},
        {"wide-990x2000", [] { return migrationtest::wideRecordNamed990Times(); }},
        {"shared-list-3x1m", [] { return migrationtest::threeRecordsSharingAMillionReferences(); }},
        {"shared-keys-40x50000", [] { return migrationtest::fortyRecordsSharingFiftyThousandKeys(); }},
    };
    for (const auto &shape : shapes) {
        if (!only.isEmpty() && only != shape.name)
            continue;
        const QByteArray bytes = shape.bytes();
        const QByteArray prefix = QByteArray("roundtrip-") + shape.name;
        qsizetype records = 0;
        malloc_trim(0);
        bench::resetPeak();
        const qint64 before = bench::statusKiB("VmHWM");
        bench::RoundFigures timing;
        timeRounds(timing, prefix + "-ms", prefix + "-cpu-ms", [&] { return roundTrip(bytes, &records); });
        bench::print(QByteArray(prefix + "-records").constData(), double(records));
        timing.print();
        bench::print(QByteArray(prefix + "-peak-mib").constData(),
                     double(bench::statusKiB("VmHWM") - before) / 1024);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    g_rounds = bench::takeRounds(arguments, g_rounds);
    if (g_rounds <= 0) {
        std::fprintf(stderr, "usage: velmo-bench-archive [--rounds N] [roundtrip [SHAPE]]\n");
        return 2;
    }
    bench::print("rounds", double(g_rounds));
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("roundtrip")) {
        roundTrips(arguments.size() > 2 ? arguments.at(2).toLocal8Bit() : QByteArray());
        return 0;
    }
    hostileRoundTrip("named-1m", migrationtest::recordNamedAMillionTimes());
    hostileRoundTrip("wide-990x2000", migrationtest::wideRecordNamed990Times());
    const struct
    {
        const char *name;
        QByteArray bytes;
    } shared[] = {
        {"shared-in-table-peak-mib", migrationtest::archiveWithSharedPayload(200 * 1000, 4000, false)},
        {"shared-by-reference-peak-mib", migrationtest::archiveWithSharedReferences(200 * 1000, 4000)},
    };
    for (const auto &file : shared) {
        bench::resetPeak();
        const qint64 before = bench::statusKiB("VmHWM");
        if (shell::decodeFilesArchive(file.bytes))
            return 1; // must be refused
        bench::print(file.name, double(bench::statusKiB("VmHWM") - before) / 1024);
    }
    {
        const QByteArray bomb = migrationtest::offsetTableBomb(64 * 1024 * 1024 - 4096);
        malloc_trim(0);
        bench::resetPeak();
        const qint64 before = bench::statusKiB("VmHWM");
        bench::RoundFigures refuse;
        if (!timeRounds(refuse, "offset-table-64mib-ms", {}, [&] {
                shell::ArchiveProblem problem;
                return !shell::decodeFilesArchive(bomb, &problem) &&
                       problem.kind == shell::ArchiveProblem::Kind::TooLarge;
            }))
            return 1; // must be refused as too large
        refuse.print();
        bench::print("offset-table-64mib-peak-mib", double(bench::statusKiB("VmHWM") - before) / 1024);
    }
    const struct
    {
        int records;
        int pathLength;
        int aliasSize;
    } realSizes[] = {{12000, 200, 600}, {50000, 200, 600}, {50000, 120, 0}};
    for (const auto &size : realSizes) {
        QByteArray bytes = shell::encodeFilesArchive(
            migrationtest::realRecords(size.records, size.pathLength, size.aliasSize));
        malloc_trim(0);
        bench::resetPeak();
        const qint64 before = bench::statusKiB("VmHWM");
        bool whole = true;
        const QByteArray prefix = "real-" + QByteArray::number(size.records) + 'x' +
                                  QByteArray::number(size.pathLength) + 'x' +
                                  QByteArray::number(size.aliasSize);
        bench::print(QByteArray(prefix + "-file-kib").constData(), double(bytes.size()) / 1024);
        bench::RoundFigures decode;
        timeRounds(decode, prefix + "-decode-ms", {}, [&] {
            const std::optional<shell::FilesArchive> archive = shell::decodeFilesArchive(bytes);
            whole = whole && archive && archive->files.size() == size.records;
            return true;
        });
        bench::print(QByteArray(prefix + "-whole").constData(), whole ? 1 : 0);
        decode.print();
        bench::print(QByteArray(prefix + "-decode-peak-mib").constData(),
                     double(bench::statusKiB("VmHWM") - before) / 1024);
        QElapsedTimer sinceLook;
        qint64 longestGap = 0;
        sinceLook.start();
        const std::optional<shell::FilesArchive> looked = shell::decodeFilesArchive(bytes, nullptr, [&] {
            longestGap = std::max(longestGap, sinceLook.restart());
            return false;
        });
        longestGap = std::max(longestGap, sinceLook.elapsed());
        bench::print(QByteArray(prefix + "-longest-cancel-gap-ms").constData(),
                     looked ? double(longestGap) : -1);
    }
    for (const int count : {5000, 10000, 20000, 25000}) {
        const QList<shell::File> files = migrationtest::manyRecords(count);
        const QByteArray prefix = QByteArray::number(count) + "-records";
        QByteArray bytes;
        bench::RoundFigures encode;
        const bool encoded =
            timeRounds(encode, "encode-" + prefix + "-ms", "encode-" + prefix + "-cpu-ms", [&] {
                bytes = shell::encodeFilesArchive(files);
                return !bytes.isEmpty();
            });
        malloc_trim(0); // what the writing freed goes back, so that the peak shows the reading alone
        bench::resetPeak();
        const qint64 before = bench::statusKiB("VmHWM");
        bench::RoundFigures decode;
        const bool decoded =
            encoded && timeRounds(decode, "decode-" + prefix + "-ms", "decode-" + prefix + "-cpu-ms", [&] {
                const std::optional<shell::FilesArchive> archive = shell::decodeFilesArchive(bytes);
                return archive && archive->files.size() == count;
            });
        const qint64 peak = (bench::statusKiB("VmHWM") - before) / 1024;
        if (!decoded) {
            std::fprintf(stderr, "velmo-bench-archive: %d records did not go through\n", count);
            return 1;
        }
        bench::print(QByteArray("file-" + prefix + "-kib").constData(), double(bytes.size()) / 1024);
        encode.print();
        decode.print();
        bench::print(QByteArray("decode-" + prefix + "-peak-mib").constData(), double(peak));
    }
    roundTrips({});
    return 0;
}
