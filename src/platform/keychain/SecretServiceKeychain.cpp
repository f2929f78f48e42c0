#include "platform/keychain/SecretServiceKeychain.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

// Runs `job` to its end and turns its outcome into an error value.
Error run(QKeychain::Job &job, const QString &account)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    switch (job.error()) {
    case QKeychain::NoError:
        return {};
    case QKeychain::EntryNotFound:
        return Keychain::makeError(Keychain::kItemNotFound, job.errorString());
    default:
        return Keychain::makeError(int(job.error()), job.errorString());
    }
}

} // namespace

Error SecretServiceKeychain::readPassword(const QString &service, const QString &account, QByteArray *data)
{
    QKeychain::ReadPasswordJob job(service);
    const Error error = run(job, account);
    if (error.isNull() && data)
        *data = job.binaryData();
    return error;
}

Error SecretServiceKeychain::writePassword(const QString &service, const QString &account,
                                           const QByteArray &data)
{
    QKeychain::WritePasswordJob job(service);
    job.setBinaryData(data);
    return run(job, account);
}

Error SecretServiceKeychain::removePassword(const QString &service, const QString &account)
{
    // The Secret Service deletes a missing item without complaint; look first so that callers
    // can tell "nothing to remove" from a removal.
    QByteArray data;
    const Error lookup = readPassword(service, account, &data);
    data.fill('\0');
    if (!lookup.isNull())
        return lookup;
    QKeychain::DeletePasswordJob job(service);
    return run(job, account);
}

} // namespace platform
