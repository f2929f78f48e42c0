// libFuzzer entry: any bytes through the readers of the previous version's files. The data file's
// reader: what it accepts is written back, as the import writes it; what the writer writes must
// read back to the same number of records, unless the reader finds it too large for its size (a file
// padded beyond what its records need writes back smaller than the limits its records were read
// with): the import then keeps the file as it was. The writer may refuse only as too large. The
// preferences' reader (the shape check, then the property list library), for inputs within the
// preferences' size cap. Each step's memory is given back before the next, so that the target's
// peak is the reader's own.

#include "shell/migration/KeyedArchive.h"
#include "shell/migration/PreviousVersionData.h"
#include "shell/migration/PropertyList.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (qint64(size) <= shell::PreviousVersionData::kMaxPreferencesFileSize)
        (void)shell::parsePropertyList(bytes);
    QByteArray encoded;
    qsizetype count = 0;
    {
        const std::optional<shell::FilesArchive> archive = shell::decodeFilesArchive(bytes);
        if (!archive)
            return 0;
        count = archive->files.size();
        shell::ArchiveProblem problem;
        encoded = shell::encodeFilesArchive(archive->files, &problem);
        if (encoded.isEmpty()) {
            if (problem.kind != shell::ArchiveProblem::Kind::TooLarge)
                std::abort();
            return 0;
        }
    }
    shell::ArchiveProblem problem;
    const std::optional<shell::FilesArchive> again = shell::decodeFilesArchive(encoded, &problem);
    if (again ? again->files.size() != count : problem.kind != shell::ArchiveProblem::Kind::TooLarge)
        std::abort();
    return 0;
}
