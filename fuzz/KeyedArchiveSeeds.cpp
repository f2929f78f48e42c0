// Writes the seed corpus of the keyed-archive fuzz target into the folder given: small valid
// archives, the shapes that once cost the reader its time and memory (one 200 KB string or data
// object shared 4,000 times, in the object table or by reference; a trailer that declares an object
// for every byte), the shape that once ended it (a dictionary key holding a NUL), and the mutation
// seeds of the reader's tests. Into CHECK_DIR, when given, the inputs too large to mutate (each
// mutation of a file of megabytes would take seconds) that the target must still read to their end
// within its limits: the 64 MiB file of one-byte offsets, 12,000 records with paths of 200
// characters and aliases of 600 bytes, 20,000 records, one record named a million times in just
// under 64 MiB, a record of 2,000 keys named 990 times in 16.8 MB, and in files padded to just under
// 64 MiB three records sharing a list of a million references and 40 records sharing one properties
// dictionary of 50,000 keys, and the same shared one level lower (three list instances holding one
// array of a million references, 30 properties dictionaries holding one pair of arrays of 50,000 keys
// and values); and into SEED_DIR the same six shapes small enough to mutate. Generated rather than
// kept in the repository.
//
//   velmo_fuzz_keyed_archive_seeds SEED_DIR [CHECK_DIR]

#include "ArchiveFixtures.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s SEED_DIR [CHECK_DIR]\n", argv[0]);
        return 2;
    }
    using namespace migrationtest;
    struct Seed
    {
        const char *name;
        QByteArray bytes;
    };
    const auto write = [](const char *folder, const std::vector<Seed> &seeds) {
        const QDir dir(QString::fromLocal8Bit(folder));
        if (!dir.mkpath(QStringLiteral(".")))
            return false;
        for (const Seed &seed : seeds) {
            QFile file(dir.filePath(QString::fromLatin1(seed.name)));
            if (seed.bytes.isEmpty() || !file.open(QIODevice::WriteOnly) ||
                file.write(seed.bytes) != seed.bytes.size())
                return false;
        }
        return true;
    };
    if (argc == 3 &&
        !write(argv[2],
               {{"offset-table-64mib", offsetTableBomb(64 * 1024 * 1024 - 4096)},
                {"12000-records-200-char-paths", shell::encodeFilesArchive(realRecords(12000, 200, 600))},
                {"20000-records", shell::encodeFilesArchive(manyRecords(20000))},
                {"record-named-1m-times-64mib", recordNamedAMillionTimes()},
                {"record-of-2000-keys-named-990-times", wideRecordNamed990Times()},
                {"3-records-sharing-1m-references", threeRecordsSharingAMillionReferences()},
                {"40-records-sharing-50000-keys", fortyRecordsSharingFiftyThousandKeys()},
                {"3-lists-holding-1m-references", threeListsHoldingAMillionReferences()},
                {"30-dictionaries-holding-50000-keys", thirtyDictionariesHoldingFiftyThousandKeys()}}))
        return 1;
    const std::vector<Seed> seeds{
        {"empty", shell::encodeFilesArchive({})},
        {"three-records",
         shell::encodeFilesArchive(
             {record(QStringLiteral("/home/u/.SYS_INDEX/a.txt"), QStringLiteral("/home/u/a.txt"), 1),
              record(QStringLiteral("/home/u/b"), QStringLiteral("/home/u/b"), 0, false),
              record(QStringLiteral("/Volumes/D/c"), QStringLiteral("/Volumes/D/c"), -1)})},
        {"string-shared-in-table", archiveWithSharedPayload(200 * 1000, 4000, false)},
        {"data-shared-in-table", archiveWithSharedPayload(200 * 1000, 4000, true)},
        {"string-shared-by-reference", archiveWithSharedReferences(200 * 1000, 4000)},
        {"nul-in-key", archiveWithNulKey()},
        {"offset-table-64kib", offsetTableBomb(64 * 1024)},
        {"values-as-read", shell::encodeFilesArchive({wideValuesRecord()})},
        {"record-named-2000-times", recordNamedManyTimes(2000, 0, 0)},
        {"record-of-200-keys-named-50-times", recordNamedManyTimes(50, 200, 0)},
        {"3-records-sharing-20000-references", recordsSharingOneList(3, 20000, 0)},
        {"40-records-sharing-1000-keys", recordNamedManyTimes(40, 1000, 0, true)},
        {"3-lists-holding-20000-references", recordsSharingOneList(3, 20000, 0, true)},
        {"30-dictionaries-holding-1000-keys", recordNamedManyTimes(30, 1000, 0, true, true)},
    };
    return write(argv[1], seeds) ? 0 : 1;
}
