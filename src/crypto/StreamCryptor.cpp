/*
 * On failure, the error is stored, the message is marked finished, and the handler is told once.
 */
#include "crypto/StreamCryptor.h"

namespace crypto::detail {

bool StreamCryptor::beginStep()
{
    if (m_finished)
        return false;
    if (!m_error.isNull())
        return fail(m_error);
    return true;
}

bool StreamCryptor::fail(const platform::Error &error)
{
    m_error = error;
    m_finished = true;
    if (m_handler)
        m_handler({}, m_error, false);
    return false;
}

} // namespace crypto::detail
