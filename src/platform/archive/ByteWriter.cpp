/*
 * Writes a u32 length then the bytes, refusing lengths a u32 cannot hold.
 */
#include "platform/archive/ByteWriter.h"

namespace platform {

bool ByteWriter::putLengthPrefixed(QByteArrayView bytes)
{
    if (bytes.size() > kMaxLengthPrefixed)
        return false;
    put<quint32>(quint32(bytes.size()));
    putRaw(bytes);
    return true;
}

} // namespace platform
