#pragma once

// The output callback of the streaming encryptor and decryptor. It is called once for every piece of
// input and once for the end, on the caller's thread, with the output of that step (possibly empty,
// valid only during the call), the error that stopped the message (null when none) and whether the
// message is complete.

#include "platform/Error.h"

#include <QByteArrayView>
#include <functional>

namespace crypto {

using OutputHandler = std::function<void(QByteArrayView output, const platform::Error &error, bool complete)>;

} // namespace crypto
