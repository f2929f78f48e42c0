#pragma once

// The previous version's data file: a keyed archive (the object table of the system archiver of that
// version, in a binary property list) whose root dictionary holds the records under "files".
//
// Reading is strict: the binary list passes the shape check, then its objects are read in place
// (BinaryPropertyList), from the object table down, with every reference checked against the table, cycles
// refused, nesting bounded, and only the classes the records use decoded (dictionaries, arrays, strings,
// data, the record class "File"; numbers and the null object as plain values). Anything else makes the whole
// archive unreadable. Time and memory stay linear in the file's size: no tree is built, the keys
// that every record repeats are held once, a list, dictionary or record that the archive names
// several times is decoded once and shared (records sharing one properties dictionary are copies of
// one record; so are instances of their own holding the very same arrays), and a string or data
// object shared between records counts once per reference (within one record once), against a budget
// of a few times the file's size and of the objects the decode read (padding makes no room), before
// it is copied. A shared value never nests deeper than decoding it anew would. Integers keep their
// sign as written (8 bytes or fewer signed, 16 bytes unsigned), strings their NULs.

#include "shell/migration/File.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>

namespace shell {

struct FilesArchive
{
    // The records under "files"; empty when the root has no such key.
    QList<File> files;
    bool hasFilesKey = false;
};

// Asked between records and inside the long steps of a decode (about every thousand objects); true
// stops it. Empty: never cancelled.
using CancelCheck = std::function<bool()>;

struct ArchiveProblem
{
    enum class Kind : quint8 {
        Damaged,   // not such an archive
        TooLarge,  // beyond what a file of its size may decode to
        Cancelled, // stopped by the cancel check: nothing is known to be wrong with the bytes
    };
    bool cancelled = false; // kind == Cancelled
    Kind kind = Kind::Damaged;
    QString text; // why, for the one log line
};

// What a decode took, up to its answer: the archive's values decoded (a value named again counts
// again as a value, not as what it holds) and the most bytes of memory counted for what it held.
struct ArchiveDecodeCost
{
    qint64 values = 0;
    qint64 bytes = 0;
};

// Nothing, with the reason in `problem`, for bytes that are not such an archive or a decode that
// `isCancelled` stopped. `cost`, when given, tells what the decode took, read or refused.
std::optional<FilesArchive> decodeFilesArchive(const QByteArray &bytes, ArchiveProblem *problem = nullptr,
                                               const CancelCheck &isCancelled = {},
                                               ArchiveDecodeCost *cost = nullptr);

// The archive of the root dictionary {"files": files}, in the binary form: copies of one record
// (File::isSameRecordAs) written once, a list or dictionary that several values share once, each
// scalar once. Empty, with the reason in `problem`, when
// `isCancelled` stopped it or it would hold more than the largest data file read (64 MiB, 4 M
// objects): the writer stops there, before it holds more.
QByteArray encodeFilesArchive(const QList<File> &files, ArchiveProblem *problem = nullptr,
                              const CancelCheck &isCancelled = {});

} // namespace shell
