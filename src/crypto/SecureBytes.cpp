#include "crypto/SecureBytes.h"

#include <cstring>
#include <openssl/crypto.h>

namespace crypto {

SecureBytes::SecureBytes(qsizetype size)
    : m_data(size > 0 ? std::make_unique<unsigned char[]>(size_t(size)) : nullptr)
    , m_size(size > 0 ? size : 0)
{}

SecureBytes::SecureBytes(QByteArrayView bytes)
    : SecureBytes(bytes.size())
{
    if (m_size > 0)
        std::memcpy(m_data.get(), bytes.data(), size_t(m_size));
}

SecureBytes::~SecureBytes()
{
    wipe();
}

SecureBytes::SecureBytes(const SecureBytes &other)
    : SecureBytes(other.view())
{}

SecureBytes &SecureBytes::operator=(const SecureBytes &other)
{
    if (this != &other) {
        SecureBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecureBytes::SecureBytes(SecureBytes &&other) noexcept
    : m_data(std::move(other.m_data))
    , m_size(other.m_size)
{
    other.m_size = 0;
}

SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        other.m_size = 0;
    }
    return *this;
}

SecureBytes SecureBytes::fromUtf8(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    return takeFrom(utf8);
}

SecureBytes SecureBytes::takeFrom(QByteArray &bytes)
{
    SecureBytes result{QByteArrayView(bytes)};
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
    return result;
}

bool SecureBytes::operator==(const SecureBytes &other) const
{
    if (m_size != other.m_size)
        return false;
    return m_size == 0 || CRYPTO_memcmp(m_data.get(), other.m_data.get(), size_t(m_size)) == 0;
}

void SecureBytes::wipe()
{
    if (m_data && m_size > 0)
        OPENSSL_cleanse(m_data.get(), size_t(m_size));
    m_data.reset();
    m_size = 0;
}

} // namespace crypto
