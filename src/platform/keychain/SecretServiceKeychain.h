#pragma once

// The keychain of the desktop session through QtKeychain over the Secret Service. The insecure
// fallback (a plain file) is always off: without a keychain every call fails. Each blocking call
// runs a local event loop until the job has finished; the thread must not be inside a handler that
// the job needs to complete. The ...Later calls start the job and answer when it finishes, with no
// local loop.

#include "platform/keychain/Keychain.h"

namespace platform {

class SecretServiceKeychain : public Keychain
{
public:
    Error readPassword(const QString &service, const QString &account, QByteArray *data) override;
    Error writePassword(const QString &service, const QString &account, const QByteArray &data) override;
    Error removePassword(const QString &service, const QString &account) override;
    void readPasswordLater(const QString &service, const QString &account, QObject *context,
                           ReadAnswer answer) override;
    void writePasswordLater(const QString &service, const QString &account, const QByteArray &data,
                            QObject *context, WriteAnswer answer) override;
};

} // namespace platform
