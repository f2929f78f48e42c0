#pragma once

// One file of a tree carried through the vault's file message format, in either direction. A file
// that fits in one piece of the stream cryptor is done on the calling thread, writing the very
// bytes the stream cryptor would, without its reading and writing threads, which cost far more than
// the work for a small file; nothing reaches its output unless the whole run succeeds. Larger files
// go through VQStreamCryptor.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"
#include "vault/TreeEntryFiles.h"
#include "vault/VQStreamCryptor.h"

#include <functional>

namespace vault {

struct TreeStreamResult
{
    VQStreamCryptor::Result result = VQStreamCryptor::NotFinished;
    // Why the run failed: the device's own reason when a read or write failed (disk full, ...);
    // for a decryption that the encrypted file is damaged or not of this key; else the cryptor's.
    platform::Error error;
};

// `cancelled` is asked between the steps; `progress` (may be empty) is told the size of each piece
// written. The output is left empty when the result is not Done; the caller removes it.
TreeStreamResult runTreeFileStream(VQStreamCryptor::Direction direction, TreeFile &input, TreeFile &output,
                                   const crypto::SecureBytes &key, const std::function<bool()> &cancelled,
                                   const std::function<void(qint64)> &progress);

} // namespace vault
