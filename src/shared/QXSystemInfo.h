#pragma once

// The operating system's version as the outbound links report it.

#include <QString>

class QXSystemInfo
{
public:
    static QXSystemInfo &sharedInstance();

    // "major.minor.patch" of the distribution's version (the kernel's when the distribution names
    // none); missing numbers are 0. Null when no version can be read.
    QString osVersion() const;
};
