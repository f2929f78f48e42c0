#include "shell/migration/MD5Digest.h"

#include "platform/Log.h"

#include <QString>
#include <openssl/evp.h>

namespace shell {

struct MD5Digest::Context
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    bool ok = false;
    ~Context() { EVP_MD_CTX_free(context); }
};

MD5Digest::MD5Digest()
    : m_context(std::make_unique<Context>())
{
    m_context->ok = m_context->context && EVP_DigestInit_ex(m_context->context, EVP_md5(), nullptr) == 1;
    if (!m_context->ok)
        VLOG_ERROR(QStringLiteral("Migration Error: the MD5 digest is not available"));
}

MD5Digest::~MD5Digest() = default;

void MD5Digest::append(const QByteArray &bytes)
{
    if (m_context->ok && !bytes.isEmpty())
        m_context->ok = EVP_DigestUpdate(m_context->context, bytes.constData(), size_t(bytes.size())) == 1;
}

QByteArray MD5Digest::finish()
{
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (!m_context->ok ||
        EVP_DigestFinal_ex(m_context->context, reinterpret_cast<unsigned char *>(digest.data()), &length) !=
            1) {
        m_context->ok = false;
        return {};
    }
    m_context->ok = false;
    digest.resize(length);
    return digest;
}

QString MD5Digest::hexDigest(const QByteArray &bytes)
{
    MD5Digest digest;
    digest.append(bytes);
    return QString::fromLatin1(digest.finish().toHex());
}

} // namespace shell
