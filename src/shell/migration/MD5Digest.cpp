/*
 * Feeds bytes into one MD5 hash until finish is called; after that, further bytes are ignored.
 * hexDigest hashes a whole buffer in one call.
 */
#include "shell/migration/MD5Digest.h"

#include <QString>

namespace shell {

void MD5Digest::append(const QByteArray &bytes)
{
    if (!m_finished)
        m_hash.addData(bytes);
}

QByteArray MD5Digest::finish()
{
    if (m_finished)
        return {};
    m_finished = true;
    return m_hash.result();
}

QString MD5Digest::hexDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace shell
