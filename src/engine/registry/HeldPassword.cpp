#include "engine/registry/HeldPassword.h"

#include "vault/cryptors/VQPathCryptor.h"

namespace engine {

void HeldPassword::set(const QString &typed)
{
    m_scrambled = crypto::SecureBytes::fromUtf8(VQPathCryptor::encodeString(typed));
}

void HeldPassword::clear()
{
    m_scrambled = crypto::SecureBytes();
}

bool HeldPassword::matches(const QString &typed) const
{
    if (!isSet())
        return false;
    return crypto::SecureBytes::fromUtf8(VQPathCryptor::encodeString(typed)) == m_scrambled;
}

QString HeldPassword::typed() const
{
    if (!isSet())
        return {};
    return VQPathCryptor::encodeString(QString::fromUtf8(m_scrambled.view()));
}

QString HeldPassword::notesPassphrase() const
{
    if (!isSet())
        return {};
    return VQPathCryptor::encodePath(QString::fromUtf8(m_scrambled.view()));
}

QString HeldPassword::notesPassphraseFor(const QString &typed)
{
    return VQPathCryptor::encodePath(VQPathCryptor::encodeString(typed));
}

} // namespace engine
