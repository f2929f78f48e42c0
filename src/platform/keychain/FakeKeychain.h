#pragma once

// A keychain in memory for tests: it keeps items like the real one and can be told to fail every
// call with a given status.

#include "platform/keychain/Keychain.h"

#include <QHash>
#include <QPair>
#include <mutex>

namespace platform {

class FakeKeychain : public Keychain
{
public:
    Error readPassword(const QString &service, const QString &account, QByteArray *data) override;
    Error writePassword(const QString &service, const QString &account, const QByteArray &data) override;
    Error removePassword(const QString &service, const QString &account) override;

    // Every later call fails with `status` (0 turns the failure off).
    void setFailure(int status);
    int itemCount() const;
    int callCount() const;

private:
    mutable std::mutex m_mutex;
    QHash<QPair<QString, QString>, QByteArray> m_items;
    int m_failure = 0;
    int m_calls = 0;
};

} // namespace platform
