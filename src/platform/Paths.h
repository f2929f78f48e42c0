#pragma once

// Path operations with the semantics the rest of the program assumes: paths are '/'-separated
// strings; repeated and trailing separators are ignored; the root "/" is a component of its own.
// Nothing here touches the file system, except the tilde expansion (which reads the password
// database for "~user").

#include <QString>
#include <QStringList>

namespace platform::paths {

// "/a/b//" -> "/a/b"; "//" -> "/"; "a//b" -> "a//b" (only the end is trimmed).
QString withoutTrailingSeparators(const QString &path);
// "/a/b" -> {"/", "a", "b"}; "a//b/" -> {"a", "b"}; "" -> {}.
QStringList components(const QString &path);
// The first component: "Item/x" -> "Item", "/a" -> "/", "name" -> "name".
QString firstComponent(const QString &path);
// "/a/b.txt" -> "b.txt"; "/a/" -> "a"; "/" -> "/"; "" -> "".
QString lastComponent(const QString &path);
// "/a/b" -> "/a"; "/a" -> "/"; "b" -> ""; "/" -> "/".
QString parent(const QString &path);
// "/a/b" + "c" -> "/a/b/c"; "/" + "c" -> "/c"; "" + "c" -> "c".
QString join(const QString &path, const QString &component);
// The text after the last dot of the last component: "a.tar.gz" -> "gz". A name that only starts
// with a dot (".profile") or has none has no extension.
QString extension(const QString &path);
// The path without the extension and its dot.
QString deletingExtension(const QString &path);
// "~" and "~/x" -> the home folder ($HOME); "~user/x" -> that user's home; anything else unchanged.
QString expandTilde(const QString &path);
// Whether `path` is `ancestor` or lies below it, by whole components ("/a/b" is below "/a" but
// "/a/bc" is not). Both are compared literally after dropping trailing separators; "/" holds every
// path that has a separator.
bool isSubpath(const QString &path, const QString &ancestor);
// The path as the user reads it: `home` itself as "~", a path below it as "~/…"; any other path, or
// any path when `home` is empty or "/", unchanged. Windows show paths this way everywhere.
QString abbreviatingWithTilde(const QString &path, const QString &home);
QString abbreviatingWithTilde(const QString &path);

// Whether `path` is relative and stays below the folder it is joined to: not empty, no leading
// separator, no empty, "." or ".." component. For names and sub-paths read back from disk.
bool isContainedRelativePath(const QString &path);

} // namespace platform::paths
