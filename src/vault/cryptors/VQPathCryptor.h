#pragma once

// Scrambles names by swapping their characters in adjacent pairs; the swap is its own inverse, so
// the same call scrambles and unscrambles. Hides the names inside a vault's data folder and
// disguises the password held in memory.

#include <QString>

class VQPathCryptor
{
public:
    // The string with its characters swapped in pairs: abcde gives badce. A character outside the
    // Basic Multilingual Plane (a surrogate pair) moves as one character, so valid text stays valid.
    static QString encodeString(const QString &string);
    // The path with every component passed through encodeString(); the root stays, repeated and
    // trailing separators disappear.
    static QString encodePath(const QString &path);
};
