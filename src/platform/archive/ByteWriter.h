#pragma once

// Builds a stored binary form: little-endian integers, raw bytes and byte strings behind a u32
// length. The counterpart of platform::ByteReader.

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>
#include <concepts>

namespace platform {

class ByteWriter
{
public:
    // The longest byte string putLengthPrefixed can write (its length is a u32).
    static constexpr qsizetype kMaxLengthPrefixed = qsizetype(0xffffffffu);

    template<std::integral T> void put(T value)
    {
        const T little = qToLittleEndian(value);
        m_data.append(reinterpret_cast<const char *>(&little), qsizetype(sizeof little));
    }
    void putRaw(QByteArrayView bytes) { m_data.append(bytes); }
    // A u32 length, then `bytes`; false (nothing written) when `bytes` is longer than a u32 holds.
    bool putLengthPrefixed(QByteArrayView bytes);

    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

} // namespace platform
