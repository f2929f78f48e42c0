/*
 * Reads raw and u32-prefixed slices, each checked against what is left; results are views into the
 * input.
 */
#include "platform/archive/ByteReader.h"

namespace platform {

bool ByteReader::getRaw(qsizetype count, QByteArrayView *bytes)
{
    if (count < 0 || count > left())
        return false;
    *bytes = m_input.sliced(m_at, count);
    m_at += count;
    return true;
}

bool ByteReader::getLengthPrefixed(QByteArrayView *bytes, qsizetype maxLength)
{
    const qsizetype start = m_at;
    quint32 length = 0;
    if (!get(&length) || qsizetype(length) > maxLength || !getRaw(qsizetype(length), bytes)) {
        // Gives back the four length bytes already taken, so a failed read consumes nothing.
        m_at = start;
        return false;
    }
    return true;
}

} // namespace platform
