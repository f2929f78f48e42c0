/*
 * Decides whether an absolute path must be refused for hiding. isSystemFileAtPath first applies
 * the fixed rules of forceIgnore (dot components, a component with the vault extension, trash
 * folders, known vault folders, mount roots), then the exact and subtree places from Places, then
 * the entries of the JSON resource. The resource is parsed on first need under m_mutex and cached;
 * a failed read is logged and tried again at the next call. Each place is compared both under its
 * given name and under its canonical target, so a link to a protected place protects what it leads
 * to.
 */
#include "engine/intake/VQIgnoreList.h"

#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/SystemPaths.h"
#include "vault/VQVault.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

using platform::paths::isSubpath;

// Two paths are the same when each is a subpath of the other, so sameness follows isSubpath's
// rules rather than raw string equality.
bool samePath(const QString &a, const QString &b)
{
    return isSubpath(a, b) && isSubpath(b, a);
}

// The place as named and, when links lead to it, where it really is: the paths asked about are
// judged where they really are.
QStringList namesOfPlace(const QString &place)
{
    // canonicalFilePath is empty when the place does not exist; then only the given name is used,
    // and a place already canonical is not listed twice. Example: "/home/u/link" leading to
    // "/data/u" gives both names.
    const QString resolved = QFileInfo(place).canonicalFilePath();
    return resolved.isEmpty() || resolved == place ? QStringList{place} : QStringList{place, resolved};
}

bool isPlace(const QString &path, const QString &place)
{
    const QStringList names = namesOfPlace(place);
    return std::any_of(names.begin(), names.end(), [&](const QString &name) { return samePath(path, name); });
}

bool isInPlace(const QString &path, const QString &place)
{
    const QStringList names = namesOfPlace(place);
    return std::any_of(names.begin(), names.end(),
                       [&](const QString &name) { return isSubpath(path, name); });
}

// An XDG base folder named by the environment (only an absolute path counts), else the default.
QString xdgFolder(const char *variable, const QString &home, const QString &fallback)
{
    const QString named = qEnvironmentVariable(variable);
    // A relative or empty variable falls back to home plus the default: XDG_CACHE_HOME unset with
    // home "/home/u" gives "/home/u/.cache".
    if (named.startsWith(QLatin1Char('/')))
        return platform::paths::withoutTrailingSeparators(named);
    return platform::paths::join(home, fallback);
}

// A trash folder of a volume (".Trash", ".Trash-1000") or anything inside one.
bool isInTrashFolder(const QString &path)
{
    const QStringList components = platform::paths::components(path);
    return std::any_of(components.begin(), components.end(), [](const QString &component) {
        // Matched by whole component: "/mnt/d/.Trash-1000/files/a" is in a trash folder, while a
        // component ".Trashcan" is not.
        return component == QLatin1String(".Trash") || component.startsWith(QLatin1String(".Trash-"));
    });
}

// Whether `path` is the root of a mounted file system (a bind mount included).
bool isMountRoot(const QString &path)
{
    const QString parent = platform::paths::parent(path);
    // A path whose parent is itself (the top of the tree) counts as a mount root.
    if (parent == path)
        return true;
    // The entry's status is taken through a descriptor of its parent and its device compared with
    // the parent's; if the parent cannot be opened or the entry has no status, the path is not a
    // mount root.
    const platform::ContainedFolder::Ptr folder = platform::ContainedFolder::open(parent);
    if (!folder)
        return false;
    const std::optional<platform::EntryStatus> status =
        platform::statusBeneath(folder->fd(), QFile::encodeName(platform::paths::lastComponent(path)));
    return status && status->isOnAnotherMount(folder->device());
}

} // namespace

VQIgnoreList::Places VQIgnoreList::programPlaces()
{
    Places places;
    places.homeDir = platform::homeDir();
    const QString home = places.homeDir;
    const QString dataHome = xdgFolder("XDG_DATA_HOME", home, QStringLiteral(".local/share"));
    // Only these folders themselves are refused here; files inside them, such as those under the
    // config folder, are not refused by this list.
    places.exactPaths = {xdgFolder("XDG_CONFIG_HOME", home, QStringLiteral(".config")), dataHome,
                         xdgFolder("XDG_STATE_HOME", home, QStringLiteral(".local/state")),
                         xdgFolder("XDG_CACHE_HOME", home, QStringLiteral(".cache"))};
    // The program's data folder (the primary vault's old place, the logs), its settings folder, the
    // program itself and the home trash.
    places.subPaths = {
        platform::userLibraryURL(),
        platform::paths::join(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                              QStringLiteral("Velmo")),
        QCoreApplication::applicationFilePath(), platform::paths::join(dataHome, QStringLiteral("Trash"))};
    // Locations that came back empty are dropped so no empty entry is compared.
    places.subPaths.removeAll(QString());
    // Read through a function at each question rather than once, so vaults made or removed after
    // the list was built are seen; the default vault's path counts only while it exists.
    places.vaultFolders = [] {
        VQVaultManager *manager = VQVaultManager::sharedInstance();
        QStringList folders;
        for (const VQVault::Ptr &vault : manager->vaults())
            folders.append(vault->vaultPath());
        if (manager->defaultVaultExists())
            folders.append(manager->defaultVaultPath());
        return folders;
    };
    return places;
}

VQIgnoreList &VQIgnoreList::sharedIgnoreList()
{
    // Made once and never deleted, so the returned reference stays valid until the program ends;
    // initialization of a function-local static is thread-safe.
    static VQIgnoreList *list = new VQIgnoreList(programPlaces());
    return *list;
}

VQIgnoreList::VQIgnoreList(Places places)
    : m_places(std::move(places))
{}

bool VQIgnoreList::forceIgnore(const QString &path) const
{
    const QStringList components = platform::paths::components(path);
    // A path with "." or ".." components is not one the rules below can judge by its components.
    if (components.contains(QStringLiteral(".")) || components.contains(QStringLiteral("..")))
        return true;
    // A component carrying the vault extension marks the path as inside a vault even when the
    // vault manager does not know it.
    const bool inVaultByName = std::any_of(components.begin(), components.end(), [](const QString &c) {
        return platform::paths::extension(c) == VQVault::kVaultExtension;
    });
    if (inVaultByName || isInTrashFolder(path))
        return true;
    // When vaultFolders is unset, only the extension rule above covers vaults; empty vault paths
    // are skipped so they cannot match.
    if (m_places.vaultFolders) {
        const QStringList vaults = m_places.vaultFolders();
        if (std::any_of(vaults.begin(), vaults.end(),
                        [&](const QString &vault) { return !vault.isEmpty() && isInPlace(path, vault); }))
            return true;
    }
    return isMountRoot(path);
}

bool VQIgnoreList::isSystemFileAtPath(const QString &path) const
{
    // An empty path is refused outright. If the resource cannot be read, a path that passes the
    // fixed rules and the Places checks is allowed.
    if (path.isEmpty() || forceIgnore(path))
        return true;
    for (const QString &exact : std::as_const(m_places.exactPaths)) {
        if (isPlace(path, exact))
            return true;
    }
    for (const QString &folder : std::as_const(m_places.subPaths)) {
        if (isInPlace(path, folder))
            return true;
    }
    const std::optional<Entries> resource = entries();
    if (!resource)
        return false;
    for (const QString &exact : resource->systemPaths) {
        if (isPlace(path, exact))
            return true;
    }
    for (const QString &folder : resource->systemSubPaths) {
        if (isInPlace(path, folder))
            return true;
    }
    return false;
}

QStringList VQIgnoreList::systemPaths() const
{
    const std::optional<Entries> resource = entries();
    return resource ? resource->systemPaths : QStringList();
}

QStringList VQIgnoreList::systemSubPaths() const
{
    const std::optional<Entries> resource = entries();
    return resource ? resource->systemSubPaths : QStringList();
}

QString VQIgnoreList::expanded(const QString &entry) const
{
    // Only a lone "~" or a leading "~/" is expanded: with home "/home/u", "~/Music" gives
    // "/home/u/Music"; "~user/x" stays as written and, not absolute, is dropped by entries().
    if (entry == QLatin1String("~"))
        return m_places.homeDir;
    if (entry.startsWith(QLatin1String("~/")))
        return platform::paths::join(m_places.homeDir, entry.mid(2));
    return entry;
}

std::optional<VQIgnoreList::Entries> VQIgnoreList::entries() const
{
    // The lock covers both the cache check and the read, so threads asking at once parse the
    // resource only once.
    std::lock_guard lock(m_mutex);
    if (m_entries)
        return m_entries;
    QFile file(m_places.resourcePath);
    QJsonParseError parseError{};
    const QJsonDocument document = file.open(QIODevice::ReadOnly)
                                       ? QJsonDocument::fromJson(file.readAll(), &parseError)
                                       : QJsonDocument();
    // A missing file, malformed JSON or a non-object document leaves m_entries empty; the logged
    // reason is the file's error when there is one, else the parse error.
    if (!document.isObject()) {
        VLOG_ERROR(QStringLiteral("Failed to load ignore list at path %1: %2")
                       .arg(m_places.resourcePath, file.error() != QFileDevice::NoError
                                                       ? file.errorString()
                                                       : parseError.errorString()));
        return std::nullopt;
    }
    Entries read;
    const auto collect = [&](const QString &key, QStringList *into) {
        // A missing key or non-array value gives an empty array; non-string values become empty
        // strings, which are dropped as not absolute.
        for (const QJsonValue &value : document.object().value(key).toArray()) {
            // An entry that names no absolute place (no home folder known for "~") is left out.
            const QString entry = expanded(value.toString());
            if (entry.startsWith(QLatin1Char('/')))
                into->append(platform::paths::withoutTrailingSeparators(entry));
        }
    };
    collect(QStringLiteral("SystemPath"), &read.systemPaths);
    collect(QStringLiteral("SystemSubPath"), &read.systemSubPaths);
    m_entries = read;
    return m_entries;
}
