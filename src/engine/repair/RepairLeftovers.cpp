/*
 * Keeps repair leftovers as one settings string list of "<entry>:<fingerprint>" items, read whole
 * and written whole on each change. A vault has at most one item, found by the text before the
 * first colon. remember() replaces that item and drops the oldest items beyond kMaxVaults;
 * forget() writes only when it removed something.
 */
#include "engine/repair/RepairLeftovers.h"

#include "crypto/KeyedDigest.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "vault/VQVault.h"
#include "vault/VQVaultDoctorInterface.h"

#include <QStringList>

namespace engine {

namespace {

constexpr QLatin1Char kSeparator{':'};

QString entryName(const QString &entry)
{
    // The text before the first colon is the vault's entry; a hexadecimal digest holds no colon.
    return entry.section(kSeparator, 0, 0);
}

} // namespace

RepairLeftovers::RepairLeftovers(platform::Settings &settings)
    : m_settings(settings)
{}

QString RepairLeftovers::entryOf(const VQVault &vault)
{
    // The fixed label ties the digest to this use alone, and the same key gives the same entry on
    // every start.
    return QString::fromLatin1(
        crypto::keyedDigest(vault.key(), QByteArrayLiteral("vault whose repair left damage")).toHex());
}

QString RepairLeftovers::fingerprintOf(const VQVault &vault)
{
    const VQVaultDoctorInterface *doctor = vault.doctor();
    // A vault without a doctor gets an empty fingerprint, which makes isLeftOver() false and
    // remember() do nothing.
    return doctor ? QString::fromLatin1(doctor->damageFingerprint().toHex()) : QString();
}

QStringList RepairLeftovers::entries() const
{
    return m_settings.value(kVQRepairLeftoversKey).toStringList();
}

void RepairLeftovers::store(const QStringList &entries)
{
    if (entries.isEmpty())
        m_settings.remove(kVQRepairLeftoversKey);
    else
        m_settings.setValue(kVQRepairLeftoversKey, entries);
    // Every store is synced at once, so a leftover recorded just before a quit is kept.
    m_settings.sync();
}

bool RepairLeftovers::isLeftOver(const VQVault &vault) const
{
    const QString fingerprint = fingerprintOf(vault);
    const QString name = entryOf(vault);
    if (fingerprint.isEmpty() || name.isEmpty())
        return false;
    return entries().contains(name + kSeparator + fingerprint);
}

void RepairLeftovers::remember(const VQVault &vault)
{
    const QString fingerprint = fingerprintOf(vault);
    const QString name = entryOf(vault);
    if (fingerprint.isEmpty() || name.isEmpty())
        return;
    QStringList kept;
    for (const QString &entry : entries()) {
        if (entryName(entry) != name)
            kept.append(entry);
    }
    // The new item goes last, which keeps the list oldest first. With 64 other vaults kept, the
    // list reaches 65 and the oldest one is dropped.
    kept.append(name + kSeparator + fingerprint);
    while (kept.size() > kMaxVaults)
        kept.removeFirst();
    store(kept);
}

void RepairLeftovers::forget(const VQVault &vault)
{
    const QStringList all = entries();
    if (all.isEmpty())
        return;
    const QString name = entryOf(vault);
    QStringList kept;
    for (const QString &entry : all) {
        if (entryName(entry) != name)
            kept.append(entry);
    }
    // Settings are rewritten only when the vault actually had an item.
    if (kept.size() != all.size())
        store(kept);
}

} // namespace engine
