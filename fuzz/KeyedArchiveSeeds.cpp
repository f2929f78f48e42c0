// Writes the seed corpus of the keyed-archive fuzz target into the folder given: small valid
// archives, the shapes that once cost the reader its time and memory (20,000 records; one 200 KB
// string or data object shared 4,000 times, in the object table or by reference), and the mutation
// seeds of the reader's tests. Generated rather than kept in the repository: the largest is a few MiB.
//
//   velmo_fuzz_keyed_archive_seeds SEED_DIR

#include "ArchiveFixtures.h"

#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    using namespace migrationtest;
    const struct
    {
        const char *name;
        QByteArray bytes;
    } seeds[] = {
        {"empty", shell::encodeFilesArchive({})},
        {"three-records",
         shell::encodeFilesArchive(
             {record(QStringLiteral("/home/u/.SYS_INDEX/a.txt"), QStringLiteral("/home/u/a.txt"), 1),
              record(QStringLiteral("/home/u/b"), QStringLiteral("/home/u/b"), 0, false),
              record(QStringLiteral("/Volumes/D/c"), QStringLiteral("/Volumes/D/c"), -1)})},
        {"20000-records", shell::encodeFilesArchive(manyRecords(20000))},
        {"string-shared-in-table", archiveWithSharedPayload(200 * 1000, 4000, false)},
        {"data-shared-in-table", archiveWithSharedPayload(200 * 1000, 4000, true)},
        {"string-shared-by-reference", archiveWithSharedReferences(200 * 1000, 4000)},
    };
    for (const auto &seed : seeds) {
        QFile file(dir.filePath(QString::fromLatin1(seed.name)));
        if (seed.bytes.isEmpty() || !file.open(QIODevice::WriteOnly) ||
            file.write(seed.bytes) != seed.bytes.size())
            return 1;
    }
    return 0;
}
