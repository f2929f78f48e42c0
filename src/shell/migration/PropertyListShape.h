#pragma once

// The check a property list from outside passes before the property list library parses it: the
// library follows a binary list's references by recursion, copies every shared object once per
// reference and asserts on some shapes it parses (a dictionary key holding a NUL), so a deep, widely
// shared or odd list would exhaust the stack or the memory, or end the process. This check reads the
// binary container's trailer, offset table and every container's references with bounds checked (no
// reference cycles, dictionary keys that are strings without a NUL, nesting and the expanded tree
// bounded: its values, and the bytes of its strings and data, a shared one counted once per
// reference), and an XML list's nesting with QXmlStreamReader. It decodes no values. Every loop over
// the file looks at the cancel, and nothing is sized by what the file declares before that is
// bounded.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace shell {

struct PropertyListLimits
{
    int maxDepth = 32;                   // containers inside containers
    qint64 maxExpandedNodes = 1'000'000; // values the parsed tree would hold, shared ones counted each time
    // Bytes of strings and data the parsed tree would hold, shared ones counted each time.
    qint64 maxExpandedBytes = 16 * 1024 * 1024;

    // The limits for a list of `size` bytes, twice what a real data file of that size expands to
    // (a value for every eight bytes or more; text grows at most by half from UTF-16 to UTF-8, and
    // the few short keys that every container repeats take a little more), so that the parsed tree
    // stays a small multiple of the file.
    static PropertyListLimits forSize(qint64 size);
};

struct PropertyListShape
{
    enum class Verdict : quint8 {
        Fine,
        Malformed, // not a well-formed list, or one the library must not see
        TooLarge,  // beyond the limits of its size
        Cancelled, // stopped by the cancel: nothing is known to be wrong with the bytes
    };
    Verdict verdict = Verdict::Fine;
    QString why; // for the one log line; empty when fine

    bool isFine() const { return verdict == Verdict::Fine; }
};

// True stops the check (asked every few thousand steps). Empty: never cancelled.
using ShapeCancelCheck = std::function<bool()>;

// Whether `bytes` may be handed to the parser.
PropertyListShape checkPropertyListShape(const QByteArray &bytes, const PropertyListLimits &limits,
                                         const ShapeCancelCheck &isCancelled = {});
inline PropertyListShape checkPropertyListShape(const QByteArray &bytes)
{
    return checkPropertyListShape(bytes, PropertyListLimits::forSize(bytes.size()));
}

} // namespace shell
