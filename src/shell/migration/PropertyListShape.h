#pragma once

// The check a property list from outside passes before the property list library parses it: the
// library follows a binary list's references by recursion and copies every shared object once per
// reference, so a deep or widely shared list would exhaust the stack or the memory. This check reads
// the binary container's trailer, offset table and every container's references with bounds checked
// (no reference cycles, nesting and the expanded tree bounded: its values, and the bytes of its
// strings and data, a shared one counted once per reference), and an XML list's nesting with
// QXmlStreamReader. It decodes no values.

#include <QByteArray>
#include <QString>

namespace shell {

struct PropertyListLimits
{
    int maxDepth = 32;                   // containers inside containers
    qint64 maxExpandedNodes = 1'000'000; // values the parsed tree would hold, shared ones counted each time
    // Bytes of strings and data the parsed tree would hold, shared ones counted each time: far
    // beyond the few MiB of records of any real data file.
    qint64 maxExpandedBytes = 16 * 1024 * 1024;
};

// Empty when `bytes` may be handed to the parser; otherwise why not, for the one log line.
QString checkPropertyListShape(const QByteArray &bytes, const PropertyListLimits &limits = {});

} // namespace shell
