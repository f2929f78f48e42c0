#pragma once

// The user's keychain: generic passwords found by service and account. Failures come back as
// errors in the domain "velmo.keychain" whose code is the status: kItemNotFound when there is no
// such item, otherwise the backend's own code.

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

namespace platform {

inline constexpr char kKeychainErrorDomain[] = "velmo.keychain";

class Keychain
{
public:
    // The status of a lookup that found nothing.
    static constexpr int kItemNotFound = -25300;

    virtual ~Keychain() = default;

    // Reads the password's bytes into `data` (when given).
    virtual Error readPassword(const QString &service, const QString &account, QByteArray *data) = 0;
    // Adds the item, or replaces the data of an existing one.
    virtual Error writePassword(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual Error removePassword(const QString &service, const QString &account) = 0;

    static Error makeError(int status, const QString &description)
    {
        return Error(QString::fromLatin1(kKeychainErrorDomain), status, description);
    }
};

} // namespace platform
