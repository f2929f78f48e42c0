/*
 * Judges a folder for the primary vault's move through engine::VaultPlace, and names the path the
 * vault folder would take inside it.
 */
#include "shell/preferences/VaultMoveTarget.h"

#include "platform/Paths.h"

#include <QFileInfo>

namespace shell {

// m_vaultPath is declared first, so it copies vaultPath before m_rules moves it away.
VaultMoveTarget::VaultMoveTarget(QString vaultPath, QStringList otherVaults,
                                 std::function<bool(const QString &)> onStartupVolume)
    : m_vaultPath(vaultPath)
    , m_rules{std::move(vaultPath), std::move(otherVaults), std::move(onStartupVolume)}
{}

VaultMoveTarget::Refusal VaultMoveTarget::refusalForFolder(const QString &folder) const
{
    return engine::VaultPlace::refusalForFolder(folder, m_rules);
}

QString VaultMoveTarget::targetInFolder(const QString &folder) const
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return {};
    const QString name = platform::paths::lastComponent(m_vaultPath);
    // Example: "/home/u" gives "/home/u/Vault", and the root "/" gives "/Vault".
    return real.endsWith(QLatin1Char('/')) ? QString(real + name) : QString(real + QLatin1Char('/') + name);
}

} // namespace shell
