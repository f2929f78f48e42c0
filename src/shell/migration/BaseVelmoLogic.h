#pragma once

// The previous version's way of hiding a file: it lay in a ".SYS_INDEX" folder inside the folder it
// came from, under its name with the base name written backwards (the extension kept). From that
// the import rebuilds where a hidden file came from.

#include <QString>

class BaseVelmoLogic
{
public:
    BaseVelmoLogic() = delete;

    // The name with its base name (the name without its extension, the part after the last dot)
    // reversed by code point, so that a character outside the basic plane stays whole. Its own
    // inverse: report.final.txt <-> lanif.troper.txt, Notes <-> setoN.
    static QString encryptFileName(const QString &name);

    // The path a hidden file or folder came from: each ".SYS_INDEX" component is dropped and the
    // component after it turned back by encryptFileName(). A path without one comes back unchanged.
    static QString constructOriginalFullFileName(const QString &path);
};
