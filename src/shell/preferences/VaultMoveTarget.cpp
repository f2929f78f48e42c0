#include "shell/preferences/VaultMoveTarget.h"

#include "platform/Paths.h"
#include "platform/volumes/Volumes.h"
#include "shared/Localization.h"

#include <QFileInfo>

namespace shell {

namespace {

// The path as it really is: every link resolved; the path as given when it is not there.
QString realPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

VaultMoveTarget::VaultMoveTarget(QString vaultPath, QStringList otherVaults,
                                 std::function<bool(const QString &)> onStartupVolume)
    : m_vaultPath(std::move(vaultPath))
    , m_otherVaults(std::move(otherVaults))
    , m_onStartupVolume(std::move(onStartupVolume))
{}

VaultMoveTarget::Refusal VaultMoveTarget::refusalForFolder(const QString &folder) const
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return FolderMissing;
    const QString real = info.canonicalFilePath();
    if (real.isEmpty())
        return FolderMissing;
    if (!m_onStartupVolume(real))
        return OtherVolume;
    if (platform::Volumes::isVolatilePlace(real))
        return VolatilePlace;
    // Both spellings of the vault count: the one the program uses and the real one.
    if (platform::paths::isSubpath(real, realPath(m_vaultPath)) ||
        platform::paths::isSubpath(real, m_vaultPath))
        return InsideVault;
    for (const QString &other : m_otherVaults) {
        if (platform::paths::isSubpath(real, realPath(other)) || platform::paths::isSubpath(real, other))
            return InsideOtherVault;
    }
    return None;
}

QString VaultMoveTarget::targetInFolder(const QString &folder) const
{
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        return {};
    const QString name = platform::paths::lastComponent(m_vaultPath);
    return real.endsWith(QLatin1Char('/')) ? QString(real + name) : QString(real + QLatin1Char('/') + name);
}

QString VaultMoveTarget::refusalText(Refusal refusal)
{
    switch (refusal) {
    case None:
        return {};
    case OtherVolume:
        return shared::localizedString(
            QT_TRANSLATE_NOOP("Localizable", "Primary vault can only be created on your local disk."));
    case VolatilePlace:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "The vault cannot be kept in a folder that is emptied at start-up or held in "
                           "memory. Please choose a folder on your disk."));
    case InsideVault:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "The vault cannot be moved into itself. Please choose a folder outside it."));
    case InsideOtherVault:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable",
            "The vault cannot be moved into another vault. Please choose a folder outside it."));
    case FolderMissing:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "The chosen folder is no longer there. Please choose another one."));
    }
    return {};
}

} // namespace shell
