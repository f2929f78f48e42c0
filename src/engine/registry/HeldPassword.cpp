/*
 * Holds the password only in its scrambled form as secure UTF-8 bytes. Every method scrambles or
 * unscrambles it through a temporary string that is wiped before it returns.
 */
#include "engine/registry/HeldPassword.h"

#include "platform/secrets/SecretWipe.h"
#include "vault/cryptors/VQPathCryptor.h"

namespace engine {

namespace {

// The scrambled form in characters of its own (the scramble of one character is the string itself),
// so that wiping it leaves the caller's string alone.
QString scrambled(const QString &text)
{
    QString result = VQPathCryptor::encodeString(text);
    result.detach();
    return result;
}

} // namespace

void HeldPassword::set(const QString &typed)
{
    QString form = scrambled(typed);
    // The stored bytes are the scrambled form, never the typed one.
    m_scrambled = crypto::SecureBytes::fromUtf8(form);
    platform::wipe(form);
}

void HeldPassword::clear()
{
    m_scrambled = crypto::SecureBytes();
}

bool HeldPassword::matches(const QString &typed) const
{
    // With nothing held, no input matches, not even an empty string.
    if (!isSet())
        return false;
    QString form = scrambled(typed);
    const bool same = crypto::SecureBytes::fromUtf8(form) == m_scrambled;
    platform::wipe(form);
    return same;
}

QString HeldPassword::typed() const
{
    if (!isSet())
        return {};
    QString form = QString::fromUtf8(m_scrambled.view());
    // Scrambling the scrambled form gives back the typed characters.
    QString text = scrambled(form);
    platform::wipe(form);
    return text;
}

QString HeldPassword::notesPassphrase() const
{
    if (!isSet())
        return {};
    QString form = QString::fromUtf8(m_scrambled.view());
    // The notes passphrase comes from the scrambled form, not the typed one.
    QString passphrase = VQPathCryptor::encodePath(form);
    passphrase.detach();
    platform::wipe(form);
    return passphrase;
}

// For the same password, this gives the same result as notesPassphrase(), but needs no held state.
QString HeldPassword::notesPassphraseFor(const QString &typed)
{
    QString form = scrambled(typed);
    QString passphrase = VQPathCryptor::encodePath(form);
    passphrase.detach();
    platform::wipe(form);
    return passphrase;
}

} // namespace engine
