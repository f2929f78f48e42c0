#pragma once

// The MD5 digest (RFC 1321) in three steps, start, feed bytes any number of times, finish, over
// QCryptographicHash. Used only to compare the previous version's stored password digest.

#include <QByteArray>
#include <QCryptographicHash>

namespace shell {

class MD5Digest
{
public:
    MD5Digest() = default;
    MD5Digest(const MD5Digest &) = delete;
    MD5Digest &operator=(const MD5Digest &) = delete;

    void append(const QByteArray &bytes);
    // The 16 bytes of the digest; empty when called again. Ends the digest.
    QByteArray finish();

    // The digest of `bytes` as 32 lower-case hexadecimal digits.
    static QString hexDigest(const QByteArray &bytes);

private:
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    bool m_finished = false;
};

} // namespace shell
