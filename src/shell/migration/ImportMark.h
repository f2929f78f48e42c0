#pragma once

// The mark, in the program's own settings, of an import this program started and has not ended: for
// each previous product whose data file a run has taken in hand, the stamp of that data file as the
// run last left it. A start takes up only an import whose data file still answers to its mark; any
// other data file (one another program wrote or changed since, whoever can write the home folder) is
// only offered, with the offer's questions. A run sets the mark, made durable, before any file of the
// data file leaves a hiding folder, and clears it when it has written or deleted the data file at its
// end; a quit or a cut leaves it.
//
// Any thread (the settings are).

#include "platform/fs/HeldEntry.h"

#include <QString>
#include <optional>
#include <sys/stat.h>

namespace platform {
class Settings;
}

namespace shell {

// What makes a data file the one an import left: the entry (device and inode), its owner and size, and
// the times its contents and its state last changed, to the nanosecond. A rewrite, a replacement or a
// change of any byte gives another stamp; the time of the last change of state cannot be set back.
struct DataFileStamp
{
    platform::FileIdentity identity;
    quint64 owner = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const DataFileStamp &) const = default;

    // Of the file whose status is `status`.
    static DataFileStamp of(const struct stat &status);
    // Of the regular file open as `fd`; nothing for anything else. Taken from the descriptor the
    // file is read through, never by its path: a path may name another file by the time it is read.
    static std::optional<DataFileStamp> ofDescriptor(int fd);

    QString toString() const;
    static std::optional<DataFileStamp> fromString(const QString &text);
};

class ImportMark
{
public:
    explicit ImportMark(platform::Settings &settings);

    // The stamp a run left for `product`'s data file; nothing when no run of this program left one.
    std::optional<DataFileStamp> stamp(const QString &product) const;
    // Whether a data file of stamp `stamp` (of the descriptor it is read through) is the one the run
    // of `product` left.
    bool answers(const QString &product, const std::optional<DataFileStamp> &stamp) const;
    // Marks `product`'s data file as taken in hand with `stamp`; false (one log line) when the mark
    // may not be on the disk.
    bool set(const QString &product, const DataFileStamp &stamp);
    void clear(const QString &product);

    static QString key(const QString &product);

private:
    platform::Settings &m_settings;
};

} // namespace shell
