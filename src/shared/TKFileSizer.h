#pragma once

// The one measure of how much disk space a file or folder tree takes (allocated 512-byte blocks,
// given in bytes, as du counts them), and the short text that the windows show for a byte count.

#include <QString>
#include <QtGlobal>
#include <functional>

class TKFileSizer
{
public:
    TKFileSizer() = delete;

    // The on-disk size of `path` and, for a folder, of everything below it, other file systems
    // mounted inside included. Symbolic links count their own allocation and are not followed; a file
    // with several hard links inside the tree counts once per link. What cannot be read adds nothing
    // (one console line, none for entries that vanished); an empty or missing path gives 0. Folders
    // are read without moving their access times where the process may (see NoAtimeOpen.h).
    static quint64 itemSizeAtPath(const QString &path);
    // The same; the walk ends early, with what it counted so far, once `stopped` answers true (asked
    // at every entry).
    static quint64 itemSizeAtPath(const QString &path, const std::function<bool()> &stopped);

    // "1.5 MB": decimal units (KB up to 999,999 bytes, then MB, GB, TB, PB) with at most as many
    // fraction digits as the unit's index (KB none, MB one, ..., PB four), rounded half to even,
    // trailing zeros dropped, in the current locale without group separators and with a no-break
    // space before the unit. 0 gives "Zero KB". Texts come from the "Localizable" translations.
    static QString displayItemSizeFromSize(quint64 size);
};
