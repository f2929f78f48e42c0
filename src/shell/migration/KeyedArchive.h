#pragma once

// The previous version's data file: a keyed archive (the object table of the system archiver of that
// version, in a binary property list) whose root dictionary holds the records under "files".
//
// Reading is strict: the container is parsed by libplist after the shape check, then the object
// table is walked with every reference checked against the objects array, cycles refused, nesting
// bounded, and only the classes the records use decoded (dictionaries, arrays, strings, data, the
// record class "File"; numbers and the null object as plain values). Anything else makes the whole
// archive unreadable.

#include "shell/migration/File.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace shell {

struct FilesArchive
{
    // The records under "files"; empty when the root has no such key.
    QList<File> files;
    bool hasFilesKey = false;
};

// Nothing, with the reason in `problem`, for bytes that are not such an archive.
std::optional<FilesArchive> decodeFilesArchive(const QByteArray &bytes, QString *problem = nullptr);

// The archive of the root dictionary {"files": files}, in the binary form.
QByteArray encodeFilesArchive(const QList<File> &files);

} // namespace shell
