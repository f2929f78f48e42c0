/*
 * Builds, reads and removes the desktop entry file behind one start-at-login switch. Writing first
 * makes the Exec value with execValue, which quotes each argument and then passes the joined line
 * through escapeStringValue. It then creates any missing folders with mode 0700 and saves the text
 * through QSaveFile, so a half-written entry never replaces the old one. isEnabled reads only the
 * [Desktop Entry] group, and removing unlinks the file, taking an absent file as success. Every
 * failure goes through fail, which logs it and hands the cause to the caller's Error.
 */
#include "platform/autostart/AutostartEntry.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A desktop entry of ours is a few hundred bytes; more than this is not read.
constexpr qint64 kMaxEntrySize = 1 << 20;

// Escapes backslash, line feed, tab and carriage return, and turns a leading space into \s because
// readers such as isEnabled trim blanks around a value; for example "a\b" becomes "a\\b" and " x"
// becomes "\sx".
QString escapeStringValue(const QString &text)
{
    // The escapes of the desktop entry format's string values; they are undone before anything else.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    // Only a leading space would be lost to trimming, so only position 0 is rewritten; escaped
    // starts with a space exactly when text does, since no escape above produces one.
    if (escaped.startsWith(QLatin1Char(' ')))
        escaped.replace(0, 1, QStringLiteral("\\s"));
    return escaped;
}

// True for the C0 control characters other than tab, line feed and carriage return, and for DEL;
// those three pass because escapeStringValue can write them as \t, \n and \r.
bool hasForbiddenControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7f)
            return true;
    }
    return false;
}

// Logs the failed action with its cause, copies the cause into `error` through setError and
// answers false, so callers can return its result directly.
bool fail(const QString &what, const Error &cause, Error *error)
{
    VLOG_ERROR(QStringLiteral("Start at login: cannot %1: %2").arg(what, cause.toString()));
    setError(error, cause);
    return false;
}

// Creates `folder` and its missing parents, each new one with mode 0700.
bool makeFolders(const QString &folder, Error *error)
{
    // Walks up from `folder` until stat finds an existing ancestor, prepending each missing one so
    // that `missing` runs from the outermost folder down to `folder`; with only /a existing,
    // /a/b/c gives [/a/b, /a/b/c].
    QStringList missing;
    QString current = folder;
    struct stat info = {};
    while (::stat(QFile::encodeName(current).constData(), &info) != 0) {
        // Any stat error other than "does not exist", such as permission denied, stops before
        // anything is created.
        if (errno != ENOENT)
            return fail(QStringLiteral("create the folder %1").arg(folder),
                        Error::fromErrno(errno, FileAccess::Write, current), error);
        missing.prepend(current);
        const QString up = paths::parent(current);
        // Stops at the top of the path, where paths::parent gives nothing or the same path again.
        if (up.isEmpty() || up == current)
            break;
        current = up;
    }
    for (const QString &path : std::as_const(missing)) {
        // EEXIST is accepted so that a folder made by someone else between the stat and the mkdir
        // is not a failure; such a folder keeps its own mode.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return fail(QStringLiteral("create the folder %1").arg(folder),
                        Error::fromErrno(errno, FileAccess::Write, path), error);
    }
    return true;
}

bool isTrue(const QByteArray &value)
{
    // Only these exact lowercase words and the digits count, so "True" is neither true nor false
    // and leaves the entry on.
    return value == "true" || value == "1";
}

bool isFalse(const QByteArray &value)
{
    return value == "false" || value == "0";
}

} // namespace

AutostartEntry::AutostartEntry(QString path, QString name, QStringList command)
    : m_path(std::move(path))
    , m_name(std::move(name))
    , m_command(std::move(command))
{}

QString AutostartEntry::pathInConfigHome(const QString &fileName, const QString &configHome)
{
    // An explicit configHome is used as given; XDG_CONFIG_HOME counts only when it is absolute, so
    // an unset or relative value falls back to ~/.config.
    QString home = configHome;
    if (home.isEmpty()) {
        home = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!QDir::isAbsolutePath(home)) {
            const QString userHome = QDir::homePath();
            // Without a home folder no path can be formed, and the empty result tells the caller
            // so.
            if (userHome.isEmpty())
                return {};
            home = userHome + QStringLiteral("/.config");
        }
    }
    return paths::join(paths::join(home, QStringLiteral("autostart")), fileName);
}

QString AutostartEntry::execValue(const QStringList &command)
{
    QStringList quoted;
    for (const QString &argument : command) {
        // One refused argument makes the whole value empty, which write treats as a failure.
        if (hasForbiddenControlCharacter(argument))
            return {};
        // Inside double quotes a backslash escapes '"', '`', '$' and '\'; "%%" is a literal percent
        // sign (a single one would start a field code).
        QString inQuotes;
        for (const QChar c : argument) {
            // Example: the argument a"b%c becomes "a\"b%%c" here, before the string escapes double
            // its backslash.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                inQuotes += QLatin1Char('\\');
            else if (c == QLatin1Char('%'))
                inQuotes += QLatin1Char('%');
            inQuotes += c;
        }
        quoted << QLatin1Char('"') + inQuotes + QLatin1Char('"');
    }
    // The string escapes apply before the quoting is read, so the quoting's backslashes are escaped
    // once more.
    return escapeStringValue(quoted.join(QLatin1Char(' ')));
}

bool AutostartEntry::isEnabled() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file simply means off and is not logged; only an existing file that cannot be
        // opened is warned about.
        if (file.exists())
            VLOG_WARN(QStringLiteral("Start at login: cannot read %1: %2").arg(m_path, file.errorString()));
        return false;
    }
    // Only the first kMaxEntrySize bytes are read, so lines beyond that limit are never seen.
    const QList<QByteArray> lines = file.read(kMaxEntrySize).split('\n');
    bool hasMainGroup = false;
    bool inMainGroup = false;
    bool enabled = true;
    // Any other group header switches inMainGroup off, so keys are read only while inside a
    // [Desktop Entry] group, and lines without '=' are skipped.
    for (const QByteArray &rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            hasMainGroup = hasMainGroup || inMainGroup;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // Once off, enabled never returns to true, so a later X-GNOME-Autostart-enabled=true
        // cannot undo an earlier Hidden=true.
        if ((key == "Hidden" && isTrue(value)) || (key == "X-GNOME-Autostart-enabled" && isFalse(value)))
            enabled = false;
    }
    // A file without a [Desktop Entry] group counts as off even when it has no switching keys.
    return hasMainGroup && enabled;
}

bool AutostartEntry::setEnabled(bool enabled, Error *error) const
{
    return enabled ? write(error) : remove(error);
}

bool AutostartEntry::write(Error *error) const
{
    const QString what = QStringLiteral("write %1").arg(m_path);
    const QString exec = execValue(m_command);
    // An empty path, an empty program or an argument that execValue refused is reported before any
    // folder is created.
    if (m_path.isEmpty() || m_command.isEmpty() || m_command.first().isEmpty() || exec.isEmpty())
        return fail(
            what,
            Error::app(ErrorCode::FileWriteInvalidFileName,
                       QStringLiteral("the program's path cannot be written into an autostart entry")),
            error);
    // makeFolders has already logged and set the error, so its failure is passed on as is.
    if (!makeFolders(paths::parent(m_path), error))
        return false;

    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                         escapeStringValue(m_name) + QStringLiteral("\nExec=") + exec +
                         QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    const QByteArray content = text.toUtf8();
    // QSaveFile writes to a temporary file and replaces m_path only on commit, so a failed write
    // leaves the old entry in place.
    QSaveFile file(m_path);
    const auto fileError = [&] {
        return Error(QString::fromLatin1(kFileErrorDomain), ErrorCode::FileWriteUnknown,
                     m_path + QStringLiteral(": ") + file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(what, fileError(), error);
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size() || !file.commit()) {
        // The cause is taken from file before cancelWriting discards the unfinished write.
        const Error cause = fileError();
        file.cancelWriting();
        return fail(what, cause, error);
    }
    return true;
}

bool AutostartEntry::remove(Error *error) const
{
    // unlink is called directly so that a missing file (ENOENT) counts as already off rather than
    // as a failure.
    if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT)
        return fail(QStringLiteral("remove %1").arg(m_path),
                    Error::fromErrno(errno, FileAccess::Write, m_path), error);
    return true;
}

} // namespace platform
