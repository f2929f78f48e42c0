#pragma once

// Reads a stored binary form written by platform::ByteWriter. The input is outside data: every
// read checks what is left, and a failed read returns false and consumes nothing.

#include <QByteArrayView>
#include <QtEndian>
#include <concepts>

namespace platform {

class ByteReader
{
public:
    explicit ByteReader(QByteArrayView input)
        : m_input(input)
    {}

    template<std::integral T> bool get(T *value)
    {
        if (left() < qsizetype(sizeof(T)))
            return false;
        *value = qFromLittleEndian<T>(m_input.data() + m_at);
        m_at += qsizetype(sizeof(T));
        return true;
    }
    // The next `count` bytes.
    bool getRaw(qsizetype count, QByteArrayView *bytes);
    // A u32 length, then that many bytes; false when the length is above `maxLength` or beyond
    // what is left. The view points into the input.
    bool getLengthPrefixed(QByteArrayView *bytes, qsizetype maxLength = kNoLimit);

    qsizetype left() const { return m_input.size() - m_at; }
    bool atEnd() const { return m_at == m_input.size(); }

    static constexpr qsizetype kNoLimit = qsizetype(0xffffffffu);

private:
    QByteArrayView m_input;
    qsizetype m_at = 0;
};

} // namespace platform
