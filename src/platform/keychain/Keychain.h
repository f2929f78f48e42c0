#pragma once

// The user's keychain: generic passwords found by service and account. Failures come back as
// errors in the domain "velmo.keychain" whose code is the status: kItemNotFound when there is no
// such item, otherwise the backend's own code. The ...Later calls answer through the event loop and
// never inside the call, so that nothing waits for the keychain's service.

#include "platform/Error.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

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

    using ReadAnswer = std::function<void(const Error &error, QByteArray data)>;
    using WriteAnswer = std::function<void(const Error &error)>;
    // Reads the password without waiting: `answer` runs later on the calling thread, dropped when
    // `context` has gone by then. By default the blocking read runs in a later turn of the event loop.
    virtual void readPasswordLater(const QString &service, const QString &account, QObject *context,
                                   ReadAnswer answer)
    {
        QMetaObject::invokeMethod(
            context,
            [this, service, account, answer = std::move(answer)] {
                QByteArray data;
                const Error error = readPassword(service, account, &data);
                answer(error, std::move(data));
            },
            Qt::QueuedConnection);
    }
    // Adds or replaces the item without waiting; as readPasswordLater.
    virtual void writePasswordLater(const QString &service, const QString &account, const QByteArray &data,
                                    QObject *context, WriteAnswer answer)
    {
        // A copy of its own: the caller may wipe its bytes, shared until then, as soon as this returns.
        auto secret = std::make_shared<QByteArray>(data.constData(), data.size());
        QMetaObject::invokeMethod(
            context,
            [this, service, account, secret, answer = std::move(answer)] {
                const Error error = writePassword(service, account, *secret);
                secret->fill('\0');
                if (answer)
                    answer(error);
            },
            Qt::QueuedConnection);
    }

    static Error makeError(int status, const QString &description)
    {
        return Error(QString::fromLatin1(kKeychainErrorDomain), status, description);
    }
};

} // namespace platform
