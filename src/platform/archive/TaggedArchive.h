#pragma once

// Our own tagged binary encoding of plain values: null, Booleans, integers, floating-point numbers,
// dates, strings, data, arrays and dictionaries with string keys (QVariant of those types). It only
// has to round-trip within the program, but it reads stored input, so decoding checks every length
// and depth and fails cleanly on anything it does not understand.
//
// Layout: the magic "VTA", the format version 1, then one value. A value is one tag byte and its
// payload, numbers little-endian:
//   0x00 null | 0x01 Boolean (1 byte, 0 or 1) | 0x02 signed integer (8) | 0x03 unsigned integer (8)
//   0x04 double (8, IEEE 754) | 0x05 date (8: signed milliseconds since 1970-01-01 UTC)
//   0x06 string (u32 length, UTF-8) | 0x07 data (u32 length, bytes)
//   0x08 array (u32 count, values) | 0x09 dictionary (u32 count, then pairs of string and value)

#include "platform/Error.h"

#include <QByteArray>
#include <QVariant>
#include <optional>

namespace platform {

class TaggedArchive
{
public:
    // Nested arrays and dictionaries deeper than this are refused both ways.
    static constexpr int kMaxDepth = 64;

    // The encoding of `value`, or nothing for a type the encoding does not know.
    static std::optional<QByteArray> encode(const QVariant &value, Error *error = nullptr);
    // The value encoded in `bytes`, or an error for anything malformed.
    static std::optional<QVariant> decode(QByteArrayView bytes, Error *error = nullptr);
};

} // namespace platform
