// libFuzzer entry: any bytes through the reader of the previous version's data file. What it
// accepts must encode again and read back to the same number of records. Each step's memory is
// given back before the next, so that the target's peak is the reader's own.

#include "shell/migration/KeyedArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray encoded;
    qsizetype count = 0;
    {
        const std::optional<shell::FilesArchive> archive = shell::decodeFilesArchive(
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
        if (!archive)
            return 0;
        count = archive->files.size();
        encoded = shell::encodeFilesArchive(archive->files);
    }
    const std::optional<shell::FilesArchive> again = shell::decodeFilesArchive(encoded);
    if (!again || again->files.size() != count)
        std::abort();
    return 0;
}
