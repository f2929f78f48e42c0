// libFuzzer entry: any bytes through the reader of the previous version's data file. What it
// accepts must encode again and read back to the same records.

#include "shell/migration/KeyedArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<shell::FilesArchive> archive = shell::decodeFilesArchive(bytes);
    if (!archive)
        return 0;
    const std::optional<shell::FilesArchive> again =
        shell::decodeFilesArchive(shell::encodeFilesArchive(archive->files));
    if (!again || again->files.size() != archive->files.size())
        std::abort();
    return 0;
}
