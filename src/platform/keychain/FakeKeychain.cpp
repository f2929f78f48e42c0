/*
 * Keeps items in memory in a hash keyed by the (service, account) pair, guarded by one mutex that
 * every method takes. Each of the three keychain calls first counts itself, then fails with the
 * set status when one is set, and only otherwise touches the items.
 */
#include "platform/keychain/FakeKeychain.h"

namespace platform {

Error FakeKeychain::readPassword(const QString &service, const QString &account, QByteArray *data)
{
    std::lock_guard lock(m_mutex);
    // The count rises before the failure check, so calls that fail are counted too.
    ++m_calls;
    if (m_failure)
        return makeError(m_failure, QStringLiteral("Keychain failure"));
    const auto it = m_items.constFind({service, account});
    // A missing item leaves `data` as it was.
    if (it == m_items.cend())
        return makeError(kItemNotFound, QStringLiteral("Item not found"));
    if (data)
        *data = *it;
    return {};
}

Error FakeKeychain::writePassword(const QString &service, const QString &account, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    ++m_calls;
    if (m_failure)
        return makeError(m_failure, QStringLiteral("Keychain failure"));
    // Inserting an existing pair replaces its data, so writing twice keeps one item.
    m_items.insert({service, account}, data);
    return {};
}

Error FakeKeychain::removePassword(const QString &service, const QString &account)
{
    std::lock_guard lock(m_mutex);
    ++m_calls;
    if (m_failure)
        return makeError(m_failure, QStringLiteral("Keychain failure"));
    // Removing a missing item reports kItemNotFound, just as reading it does.
    if (m_items.remove({service, account}) == 0)
        return makeError(kItemNotFound, QStringLiteral("Item not found"));
    return {};
}

void FakeKeychain::setFailure(int status)
{
    std::lock_guard lock(m_mutex);
    m_failure = status;
}

int FakeKeychain::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

int FakeKeychain::callCount() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

} // namespace platform
