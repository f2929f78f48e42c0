/*
 * Pure string helpers that split, join and trim '/'-separated paths without touching the disk. The
 * one exception is tilde expansion, which asks the password database. Most helpers first drop
 * trailing separators through withoutTrailingSeparators and then compare or slice literally.
 * Relative paths are kept relative throughout.
 */
#include "platform/Paths.h"

#include <QDir>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform::paths {
namespace {

// Uses the reentrant lookup with a buffer sized by sysconf, or 16384 bytes when no size is
// reported. It returns empty for an unknown user or a missing home, and expandTilde then leaves
// the path as it was.
QString homeOfUser(const QString &user)
{
    const QByteArray name = user.toUtf8();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd *result = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result ||
        !result->pw_dir)
        return {};
    return QString::fromLocal8Bit(result->pw_dir);
}

} // namespace

QString withoutTrailingSeparators(const QString &path)
{
    qsizetype end = path.size();
    // Stopping at one character keeps a lone slash, so "//" becomes "/" instead of "".
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

QStringList components(const QString &path)
{
    QStringList parts;
    // The leading separator becomes its own "/" part because split with SkipEmptyParts drops it.
    if (path.startsWith(QLatin1Char('/')))
        parts << QStringLiteral("/");
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts << pieces;
    return parts;
}

QString firstComponent(const QString &path)
{
    const QStringList parts = components(path);
    // The list is empty only for the empty path, which is returned as it is.
    return parts.isEmpty() ? path : parts.first();
}

QString lastComponent(const QString &path)
{
    // The last of components(), without splitting the whole path (a load asks it of every item).
    qsizetype end = path.size();
    // Unlike withoutTrailingSeparators, this trims down to zero, so a path of only slashes is
    // detected here.
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    // When there is no earlier slash, lastIndexOf gives -1 and start becomes 0. For "/a/": end is
    // 2, the slash is at 0 and start is 1, giving "a".
    const qsizetype start = path.lastIndexOf(QLatin1Char('/'), end - 1) + 1;
    return path.mid(start, end - start);
}

QString parent(const QString &path)
{
    const QString clean = withoutTrailingSeparators(path);
    if (clean == QStringLiteral("/"))
        return clean;
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // A bare relative name has no parent.
    if (slash < 0)
        return {};
    // A slash at index 0 means the parent is the root. Trimming again collapses repeats: "a//b"
    // cuts to "a/", which becomes "a".
    return withoutTrailingSeparators(clean.left(slash == 0 ? 1 : slash));
}

QString join(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return component;
    QString base = withoutTrailingSeparators(path);
    QString tail = component;
    // Leading slashes are stripped so a component can never restart at the root: "/a" + "/b" gives
    // "/a/b".
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    if (tail.isEmpty())
        return base;
    // This avoids a doubled separator such as "//c".
    if (base == QStringLiteral("/"))
        return base + tail;
    return base + QLatin1Char('/') + tail;
}

QString extension(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at -1 means there is none. A dot at 0 is a leading dot, as in ".profile".
    if (dot <= 0 || name == QStringLiteral("/"))
        return {};
    return name.mid(dot + 1);
}

QString deletingExtension(const QString &path)
{
    const QString ext = extension(path);
    if (ext.isEmpty())
        return withoutTrailingSeparators(path);
    const QString clean = withoutTrailingSeparators(path);
    // The extension and its dot are removed: "/a/b.txt/" trims to "/a/b.txt" (8 characters), and
    // left(8-3-1) gives "/a/b".
    return clean.left(clean.size() - ext.size() - 1);
}

QString expandTilde(const QString &path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // The user name runs up to the first slash: "~bob/x" gives "bob". "~" alone gives an empty
    // user, meaning the current home.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString home = user.isEmpty() ? QDir::homePath() : homeOfUser(user);
    if (home.isEmpty())
        return path;
    // Going through join drops extra slashes, so "~//x" becomes home + "/x", and "~/" becomes home
    // itself.
    return slash < 0 ? home : join(home, path.mid(slash + 1));
}

QString abbreviatingWithTilde(const QString &path, const QString &home)
{
    const QString cleanHome = withoutTrailingSeparators(home);
    // A home of "/" is refused because it would turn every absolute path into "~…".
    if (cleanHome.isEmpty() || cleanHome == QStringLiteral("/") || !isSubpath(path, cleanHome))
        return path;
    // With home "/home/u", the path "/home/u/docs/" becomes "~/docs" and "/home/u" becomes "~".
    return QStringLiteral("~") + withoutTrailingSeparators(path).mid(cleanHome.size());
}

QString abbreviatingWithTilde(const QString &path)
{
    return abbreviatingWithTilde(path, QDir::homePath());
}

bool isSubpath(const QString &path, const QString &ancestor)
{
    if (path.isEmpty() || ancestor.isEmpty())
        return false;
    const QString p = withoutTrailingSeparators(path);
    const QString a = withoutTrailingSeparators(ancestor);
    // The comparison is literal, so a relative "a/b" also counts as lying below "/".
    if (a == QStringLiteral("/"))
        return p.contains(QLatin1Char('/'));
    // Appending the separator forces a whole-component match: "/a/bc" does not start with "/a/".
    return p == a || p.startsWith(a + QLatin1Char('/'));
}

bool isContainedRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // The split keeps empty parts, so "a//b" and "a/" both produce an empty part and are refused.
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..");
    });
}

} // namespace platform::paths
