#pragma once

// Remembers, per vault, the damage its last repair left unmended, so that the same repair is not
// offered again until a check finds other damage. Kept in the settings as digests keyed with each
// vault's own key: the entry of a vault and the fingerprint of its damage tell nothing of its place,
// its files or its folders to anyone without that key. A vault found healthy is forgotten; at most
// kMaxVaults vaults are remembered, the longest remembered going first.

#include <QLatin1String>
#include <QString>

namespace platform {
class Settings;
}
class VQVault;

namespace engine {

// The settings key: a list of "<vault digest>:<damage fingerprint>", hexadecimal, oldest first.
inline constexpr QLatin1String kVQRepairLeftoversKey{"VQRepairLeftovers"};

class RepairLeftovers
{
public:
    static constexpr qsizetype kMaxVaults = 64;

    explicit RepairLeftovers(platform::Settings &settings);

    // Whether the damage the vault's last check found is what its last repair left.
    bool isLeftOver(const VQVault &vault) const;
    // Remembers the damage the vault's doctor found last (after a repair: what the repair left).
    // Nothing is remembered for a doctor that gives no fingerprint.
    void remember(const VQVault &vault);
    // Forgets the vault (it is healthy, or was repaired).
    void forget(const VQVault &vault);

private:
    // The vault's entry name, a digest keyed with its key; empty without a key.
    static QString entryOf(const VQVault &vault);
    static QString fingerprintOf(const VQVault &vault);
    QStringList entries() const;
    void store(const QStringList &entries);

    platform::Settings &m_settings;
};

} // namespace engine
