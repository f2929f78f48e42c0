/*
 * Finds installed applications by reading freedesktop desktop entry files and mimeapps.list files
 * from the XDG config and data folders. sessionFolders derives the folder lists from the
 * environment, and the other methods re-read files on every call and share no state beyond those
 * lists. A MIME type query walks the type and then its ancestors. For each type it tries the
 * association lists (choiceForType) before scanning the entries that declare the type
 * (declaringEntryForType). readKeyFile parses files into groups of raw values, and readEntry turns
 * an entry into a DesktopApplication whose executable is the canonical path of the Exec program.
 */
#include "platform/desktop/DesktopApplications.h"

#include "platform/Log.h"
#include "platform/fs/SmallFileRead.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <functional>

namespace platform {

namespace {

// Entry and list files are small; anything larger is not read.
constexpr qint64 kMaxEntrySize = 1024 * 1024;

// Splits a colon-separated list such as PATH, dropping empty and relative entries; when nothing is
// left, as for an unset variable, the fallback is used. ":bin:/usr/bin" gives just /usr/bin.
QStringList splitPathList(const QByteArray &value, const QStringList &fallback)
{
    QStringList dirs;
    for (const QString &dir : QString::fromLocal8Bit(value).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            dirs.append(dir);
    }
    return dirs.isEmpty() ? fallback : dirs;
}

// A relative or empty value counts as unset, giving the home folder followed by `fallback`.
QString homeRelative(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + fallback;
}

// The key-value lines of the groups of an entry or list file: group name -> key -> raw value.
using Groups = QHash<QString, QHash<QString, QString>>;

std::optional<Groups> readKeyFile(const QString &path)
{
    // Anyone may have put anything in a data folder: a FIFO, a device or a huge file is left unread,
    // and reading never blocks. Entries are often links to the installed ones.
    const std::optional<QByteArray> bytes = readSmallRegularFile(path, kMaxEntrySize, FinalLink::Follow);
    if (!bytes)
        return std::nullopt;
    Groups groups;
    QString group;
    const QList<QByteArray> lines = bytes->split('\n');
    for (const QByteArray &rawLine : lines) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A line such as [Desktop Entry] starts a group; key lines before any group are skipped.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals <= 0 also drops lines that begin with '=' and so have no key.
        if (equals <= 0 || group.isEmpty())
            continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key counts.
        QHash<QString, QString> &values = groups[group];
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    return groups;
}

// The escapes of a string value: \s \n \t \r \\.
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end is kept as is, and an unknown escape such as \; yields the
        // character after the backslash.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        default:
            out.append(next);
        }
    }
    return out;
}

// The entries of a ';'-separated list value.
QStringList listValue(const QString &value)
{
    QStringList items;
    // Items that are empty after trimming are dropped: "a; ;b;" gives [a, b].
    for (const QString &item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

// The arguments of an Exec value: blanks separate them, double quotes group them, and inside quotes
// a backslash escapes the next character.
QStringList execArguments(const QString &exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    // Example: "/opt/my app/run" --x yields [/opt/my app/run, --x]; a quoted "" still yields an
    // empty argument because the opening quote sets inArgument.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current.append(exec[++i]);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current.append(c);
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else if (c.isSpace()) {
            // A run of blanks gives no empty arguments, since inArgument is false after the first
            // blank.
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current.append(c);
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

// Visits every entry file below the "applications" folders, earlier folders shadowing later ones by
// id; stops when `visit` answers true.
void forEachEntry(const QStringList &dataDirs,
                  const std::function<bool(const QString &path, const QString &desktopId)> &visit)
{
    // `seen` holds ids across all folders, so an id found in an earlier data folder hides the same
    // id in later ones.
    QSet<QString> seen;
    for (const QString &dataDir : dataDirs) {
        const QString root = dataDir + QStringLiteral("/applications");
        QStringList files;
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        // Sorting makes the visiting order within one folder independent of the order of the
        // directory listing.
        files.sort();
        for (const QString &file : files) {
            // The id is the path below applications with '/' turned into '-', so
            // applications/kde/foo.desktop gives kde-foo.desktop.
            QString id = QDir(root).relativeFilePath(file);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (visit(file, id))
                return;
        }
    }
}

} // namespace

DesktopApplications::Folders DesktopApplications::sessionFolders()
{
    Folders folders;
    // The home config and data folders come first, so the user's files are looked at before the
    // system's in every lookup.
    folders.configDirs.append(homeRelative("XDG_CONFIG_HOME", QStringLiteral("/.config")));
    folders.configDirs.append(splitPathList(qgetenv("XDG_CONFIG_DIRS"), {QStringLiteral("/etc/xdg")}));
    folders.dataDirs.append(homeRelative("XDG_DATA_HOME", QStringLiteral("/.local/share")));
    folders.dataDirs.append(splitPathList(
        qgetenv("XDG_DATA_DIRS"), {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}));
    // Desktop names are lowercased, the form mimeAppsLists puts in front of "-mimeapps.list".
    for (const QString &desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.desktops.append(desktop.toLower());
    // Unlike the others, binDirs is replaced rather than appended to, holding only the absolute
    // entries of PATH or the fallback.
    folders.binDirs = splitPathList(qgetenv("PATH"), {QStringLiteral("/usr/local/bin"),
                                                      QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return folders;
}

DesktopApplications::DesktopApplications(Folders folders)
    : m_folders(std::move(folders))
{}

QString DesktopApplications::programOfExec(const QString &exec)
{
    const QStringList arguments = execArguments(exec);
    qsizetype index = 0;
    // Skips a leading env with its NAME=value assignments and options, so "env LANG=C foo %U"
    // gives foo; no arguments give an empty string through QStringList::value.
    if (index < arguments.size() && QFileInfo(arguments[index]).fileName() == QLatin1String("env")) {
        ++index;
        while (index < arguments.size() &&
               (arguments[index].contains(QLatin1Char('=')) || arguments[index].startsWith(QLatin1Char('-'))))
            ++index;
    }
    return arguments.value(index);
}

QString DesktopApplications::resolveProgram(const QString &program) const
{
    if (program.isEmpty())
        return {};
    QString found;
    // A name with a slash is taken only when absolute, so a relative path such as bin/app gives
    // nothing. A bare name is looked up in binDirs in order, and the first executable file found
    // is used.
    if (program.contains(QLatin1Char('/'))) {
        if (QDir::isAbsolutePath(program))
            found = program;
    } else {
        for (const QString &dir : m_folders.binDirs) {
            const QFileInfo candidate(dir + QLatin1Char('/') + program);
            if (candidate.isFile() && candidate.isExecutable()) {
                found = candidate.filePath();
                break;
            }
        }
    }
    // canonicalFilePath follows links and answers empty for a missing file, so the result is
    // either empty or an existing canonical path, the form applicationForExecutable compares
    // against.
    return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
}

std::optional<DesktopApplication> DesktopApplications::readEntry(const QString &entryPath,
                                                                 const QString &desktopId,
                                                                 QStringList *mimeTypes) const
{
    const std::optional<Groups> groups = readKeyFile(entryPath);
    if (!groups)
        return std::nullopt;
    const QHash<QString, QString> entry = groups->value(QStringLiteral("Desktop Entry"));
    // A hidden entry stands for one that was removed.
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    DesktopApplication application;
    application.desktopId = desktopId;
    application.entryPath = entryPath;
    const QString locale = QLocale().name(); // "de_DE"
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    // Names are tried from most to least specific, Name[de_DE], then Name[de], then Name; with
    // none of them, name stays empty.
    for (const QString &key : {QStringLiteral("Name[%1]").arg(locale),
                               QStringLiteral("Name[%1]").arg(language), QStringLiteral("Name")}) {
        if (entry.contains(key)) {
            application.name = unescapeValue(entry.value(key));
            break;
        }
    }
    // The Exec value is unescaped before its quoting is split into arguments.
    application.executable =
        resolveProgram(programOfExec(unescapeValue(entry.value(QStringLiteral("Exec")))));
    if (mimeTypes)
        *mimeTypes = listValue(entry.value(QStringLiteral("MimeType")));
    return application;
}

std::optional<DesktopApplication> DesktopApplications::applicationWithId(const QString &desktopId) const
{
    // An id must end in .desktop and have no slash or leading dot, so that it names a file
    // directly in or below an applications folder.
    if (!desktopId.endsWith(QLatin1String(".desktop")) || desktopId.contains(QLatin1Char('/')) ||
        desktopId.startsWith(QLatin1Char('.')))
        return std::nullopt;
    // "vendor-app.desktop" may also live at "vendor/app.desktop".
    QStringList relativePaths{desktopId};
    QString nested = desktopId;
    // Each dash in turn becomes a slash, keeping the earlier replacements: "a-b-c.desktop" adds
    // "a/b-c.desktop" and then "a/b/c.desktop"; dash > 0 leaves a leading dash alone.
    for (qsizetype dash = nested.indexOf(QLatin1Char('-')); dash > 0;
         dash = nested.indexOf(QLatin1Char('-'), dash + 1)) {
        nested[dash] = QLatin1Char('/');
        relativePaths.append(nested);
    }
    // The first existing file is read and its result answered, so a hidden or non-application
    // entry there gives nothing even when a later folder holds a usable one.
    for (const QString &dataDir : m_folders.dataDirs) {
        for (const QString &relative : relativePaths) {
            const QString path = dataDir + QStringLiteral("/applications/") + relative;
            if (QFileInfo(path).isFile())
                return readEntry(path, desktopId);
        }
    }
    return std::nullopt;
}

QStringList DesktopApplications::mimeAppsLists() const
{
    QStringList lists;
    // In each folder the desktop-specific lists come before the plain mimeapps.list.
    const auto addFrom = [&](const QString &dir) {
        for (const QString &desktop : m_folders.desktops)
            lists.append(dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        lists.append(dir + QStringLiteral("/mimeapps.list"));
    };
    for (const QString &dir : m_folders.configDirs)
        addFrom(dir);
    for (const QString &dir : m_folders.dataDirs)
        addFrom(dir + QStringLiteral("/applications"));
    return lists;
}

std::optional<DesktopApplication> DesktopApplications::choiceForType(const QString &mimeType) const
{
    // `removed` grows as the lists are read in order, so a removal hides only associations added
    // by lists read after it, while defaults ignore removals.
    QSet<QString> removed;
    QStringList added;
    for (const QString &list : mimeAppsLists()) {
        const std::optional<Groups> groups = readKeyFile(list);
        if (!groups)
            continue;
        // The first installed default wins.
        for (const QString &id :
             listValue(groups->value(QStringLiteral("Default Applications")).value(mimeType))) {
            // A default that names no usable entry is skipped, so the next default or the next
            // list is tried.
            if (std::optional<DesktopApplication> application = applicationWithId(id))
                return application;
        }
        for (const QString &id :
             listValue(groups->value(QStringLiteral("Added Associations")).value(mimeType))) {
            if (!removed.contains(id))
                added.append(id);
        }
        for (const QString &id :
             listValue(groups->value(QStringLiteral("Removed Associations")).value(mimeType)))
            removed.insert(id);
    }
    // No default: the most wanted association, then the older "defaults.list" of the system.
    for (const QString &id : std::as_const(added)) {
        if (std::optional<DesktopApplication> application = applicationWithId(id))
            return application;
    }
    // Entries of defaults.list are checked against every removal collected from all the lists
    // above.
    for (const QString &dataDir : m_folders.dataDirs) {
        const std::optional<Groups> groups =
            readKeyFile(dataDir + QStringLiteral("/applications/defaults.list"));
        if (!groups)
            continue;
        for (const QString &id :
             listValue(groups->value(QStringLiteral("Default Applications")).value(mimeType))) {
            if (removed.contains(id))
                continue;
            if (std::optional<DesktopApplication> application = applicationWithId(id))
                return application;
        }
    }
    return std::nullopt;
}

std::optional<DesktopApplication> DesktopApplications::declaringEntryForType(const QString &mimeType) const
{
    std::optional<DesktopApplication> found;
    // Stops at the first entry, in forEachEntry's order, whose MimeType list holds exactly
    // `mimeType`; entries after it are never read.
    forEachEntry(m_folders.dataDirs, [&](const QString &path, const QString &id) {
        QStringList types;
        std::optional<DesktopApplication> application = readEntry(path, id, &types);
        if (application && types.contains(mimeType))
            found = std::move(application);
        return found.has_value();
    });
    return found;
}

std::optional<DesktopApplication>
DesktopApplications::defaultApplicationForMimeType(const QString &mimeType) const
{
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    // An unknown name is still tried as given; a known one is replaced by its canonical name and
    // followed by all its ancestors, so an association for a parent type serves a type with none
    // of its own.
    QStringList types{type.isValid() ? type.name() : mimeType};
    if (type.isValid())
        types.append(type.allAncestors());
    // For each type the association lists are tried before the declaring entries, and a type is
    // done with before any of its ancestors is tried.
    for (const QString &name : std::as_const(types)) {
        if (std::optional<DesktopApplication> application = choiceForType(name))
            return application;
        if (std::optional<DesktopApplication> application = declaringEntryForType(name))
            return application;
    }
    return std::nullopt;
}

std::optional<DesktopApplication> DesktopApplications::defaultApplicationForFile(const QString &path) const
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // A path for which QMimeDatabase gives no valid type has no application.
    if (!type.isValid())
        return std::nullopt;
    return defaultApplicationForMimeType(type.name());
}

std::optional<DesktopApplication>
DesktopApplications::applicationForExecutable(const QString &executable) const
{
    // The wanted path is canonical like readEntry's executables, so a link to the program matches
    // its entry; a missing executable gives nothing.
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    if (wanted.isEmpty())
        return std::nullopt;
    std::optional<DesktopApplication> found;
    forEachEntry(m_folders.dataDirs, [&](const QString &path, const QString &id) {
        std::optional<DesktopApplication> application = readEntry(path, id);
        if (application && application->executable == wanted)
            found = std::move(application);
        return found.has_value();
    });
    return found;
}

} // namespace platform
