/*
 * Copies the caller's round counts into the reference record, so only positive rounds may differ.
 */
#include "crypto/Settings.h"

namespace crypto {

bool Settings::isSupported() const
{
    Settings reference = aes256();
    reference.keySettings.rounds = keySettings.rounds;
    reference.hmacKeySettings.rounds = hmacKeySettings.rounds;
    return *this == reference && keySettings.rounds > 0 && hmacKeySettings.rounds > 0;
}

} // namespace crypto
