#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/secrets/SecretWipe.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

Error outcome(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return {};
    case QKeychain::EntryNotFound:
        return Keychain::makeError(Keychain::kItemNotFound, job.errorString());
    default:
        return Keychain::makeError(int(job.error()), job.errorString());
    }
}

void prepare(QKeychain::Job &job, const QString &account)
{
    job.setInsecureFallback(false);
    job.setKey(account);
}

// Runs `job` to its end and turns its outcome into an error value.
Error run(QKeychain::Job &job, const QString &account)
{
    job.setAutoDelete(false);
    prepare(job, account);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome(job);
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

void SecretServiceKeychain::readPasswordLater(const QString &service, const QString &account,
                                              QObject *context, ReadAnswer answer)
{
    // The job deletes itself once it has told its end.
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setAutoDelete(true);
    prepare(*job, account);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [answer = std::move(answer)](QKeychain::Job *finished) {
                         auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
                         const Error error = outcome(*read);
                         answer(error, error.isNull() ? read->binaryData() : QByteArray());
                     });
    job->start();
}

void SecretServiceKeychain::writePasswordLater(const QString &service, const QString &account,
                                               const QByteArray &data, QObject *context, WriteAnswer answer)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(true);
    prepare(*job, account);
    // A copy of its own: the caller may wipe its bytes, shared until then, as soon as this returns.
    // The job shares that copy, which is overwritten once the job has ended, whoever asked still
    // there or not (what the keychain library copies on its way is its own).
    const QByteArray secret(data.constData(), data.size());
    job->setBinaryData(secret);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [answer = std::move(answer)](QKeychain::Job *finished) {
                         if (answer)
                             answer(outcome(*finished));
                     });
    QObject::connect(job, &QKeychain::Job::finished, job, [shared = secret]() mutable { wipe(shared); });
    job->start();
}

} // namespace platform
