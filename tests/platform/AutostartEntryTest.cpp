/*
 * Checks AutostartEntry, which places a desktop entry file under the XDG config home's autostart
 * folder, writes it when switched on, deletes it when switched off, and reads back whether the
 * session would start it. parseExec parses the written Exec value on its own, following the entry
 * format's escaping and quoting rules, so each program path can be compared after a full round
 * trip. Failures come from a config home that is a regular file and from a tmpfs remounted
 * read-only inside a private mount namespace. Those cases are skipped when the namespace or mount
 * cannot be set up.
 */
#include "platform/autostart/AutostartEntry.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

using platform::AutostartEntry;

namespace {

// The second argument of every command, which must arrive as a single argument.
const QString kUrl = QStringLiteral("velmo://launchedAtLogin");

// Returns the permission bits, or 0 when the path cannot be stat'ed.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Counts every captured line containing the text, so a message logged twice counts 2; used to
// check "logged once".
int countLines(const testsupport::LogCapture &log, const QString &text)
{
    int count = 0;
    for (const QString &line : log.lines())
        count += line.contains(text) ? 1 : 0;
    return count;
}

// The "Exec" value of an entry file, as the session reads it: the string escapes undone, then split
// into arguments by the quoting rules, then "%%" made a single "%". Nullopt when it is malformed.
std::optional<QStringList> parseExec(const QByteArray &entry)
{
    QString raw;
    // When several Exec lines exist, the last one wins.
    for (const QByteArray &line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            raw = QString::fromUtf8(line.mid(5));
    }
    QString value;
    // First pass: "\s", "\n", "\t", "\r" and "\\" are undone, so "a\sb" becomes "a b". Any other
    // escape, or a backslash at the very end, makes the value malformed.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != QLatin1Char('\\')) {
            value += raw[i];
            continue;
        }
        if (++i == raw.size())
            return std::nullopt;
        const QChar c = raw[i];
        value += c == QLatin1Char('s')    ? QChar(u' ')
                 : c == QLatin1Char('n')  ? QChar(u'\n')
                 : c == QLatin1Char('t')  ? QChar(u'\t')
                 : c == QLatin1Char('r')  ? QChar(u'\r')
                 : c == QLatin1Char('\\') ? QChar(u'\\')
                                          : QChar(0);
        // QChar(0) marks an escape letter that is not in the list above.
        if (value.back().isNull())
            return std::nullopt;
    }
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool started = false;
    // Second pass: splits on spaces outside double quotes.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\')) {
                // Inside quotes a backslash may only come before a double quote, backquote, dollar
                // sign or backslash, so "a\$b" in quotes gives a$b.
                if (++i == value.size() || !QStringLiteral("\"`$\\").contains(value[i]))
                    return std::nullopt;
                current += value[i];
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            // Runs of spaces give no empty arguments, because nothing has started yet.
            if (started)
                arguments << current.replace(QStringLiteral("%%"), QStringLiteral("%"));
            current.clear();
            started = false;
        } else if (c == QLatin1Char('"')) {
            // A quote starts an argument even if it stays empty, so a pair of quotes gives one
            // empty argument.
            inQuotes = started = true;
        } else if (QStringLiteral("\t\n'\\><~|&;$*?#()`%").contains(c)) {
            return std::nullopt; // reserved outside quotes
        } else {
            current += c;
            started = true;
        }
    }
    // An unclosed quote makes the value malformed.
    if (inQuotes)
        return std::nullopt;
    if (started)
        arguments << current.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

} // namespace

TEST(AutostartEntryTest, PathFollowsTheConfigHome)
{
    // With an explicit config home, the trailing slash of "/c/" does not produce a double slash.
    EXPECT_EQ(AutostartEntry::pathInConfigHome(QStringLiteral("velmo.desktop"), QStringLiteral("/c/")),
              QStringLiteral("/c/autostart/velmo.desktop"));
    // Kept so the variable can be restored at the end; a null value means it was unset and is
    // unset again.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/elsewhere/config");
    EXPECT_EQ(AutostartEntry::pathInConfigHome(QStringLiteral("velmo.desktop")),
              QStringLiteral("/elsewhere/config/autostart/velmo.desktop"));
    qputenv("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    EXPECT_EQ(AutostartEntry::pathInConfigHome(QStringLiteral("velmo.desktop")),
              QDir::homePath() + QStringLiteral("/.config/autostart/velmo.desktop"));
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST(AutostartEntryTest, SwitchingOnWritesAPrivateEntryAndOffRemovesIt)
{
    testsupport::TempDir dir;
    const QString configHome = dir.file(QStringLiteral("config"));
    const AutostartEntry entry(AutostartEntry::pathInConfigHome(QStringLiteral("velmo.desktop"), configHome),
                               QStringLiteral("Velmo"), {QStringLiteral("/usr/bin/velmo"), kUrl});
    EXPECT_FALSE(entry.isEnabled());

    platform::Error error;
    ASSERT_TRUE(entry.setEnabled(true, &error)) << error.toString().toStdString();
    EXPECT_TRUE(entry.isEnabled());
    // The entry is readable by its owner only, and the autostart folder it creates is 0700.
    EXPECT_EQ(modeOf(entry.path()), 0600u);
    EXPECT_EQ(modeOf(configHome + QStringLiteral("/autostart")), 0700u);
    const QByteArray written = testsupport::readFile(entry.path());
    EXPECT_TRUE(written.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(written.contains("\nType=Application\n"));
    EXPECT_TRUE(written.contains("\nName=Velmo\n"));
    // The two command arguments survive writing and parsing unchanged.
    EXPECT_EQ(parseExec(written), QStringList({QStringLiteral("/usr/bin/velmo"), kUrl}));

    ASSERT_TRUE(entry.setEnabled(false, &error)) << error.toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(entry.path()));
    EXPECT_FALSE(entry.isEnabled());
    // Switching off what is off is no failure.
    EXPECT_TRUE(entry.setEnabled(false));
}

// Hidden=true or X-GNOME-Autostart-enabled=false switch an entry off, even with spaces around the
// key and value. The same keys in another group or behind "#" change nothing, and a file without a
// [Desktop Entry] group, or an empty one, counts as off.
TEST(AutostartEntryTest, ReadsWhetherTheSessionStartsTheEntry)
{
    const struct
    {
        const char *name;
        QByteArray content;
        bool enabled;
    } cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nExec=velmo\n", true},
        {"hidden", "[Desktop Entry]\nExec=velmo\nHidden=true\n", false},
        {"hidden with spaces", "[Desktop Entry]\nExec=velmo\n Hidden = true \n", false},
        {"not hidden", "[Desktop Entry]\nExec=velmo\nHidden=false\n", true},
        {"switched off", "[Desktop Entry]\nExec=velmo\nX-GNOME-Autostart-enabled=false\n", false},
        {"switched on", "[Desktop Entry]\nExec=velmo\nX-GNOME-Autostart-enabled=true\n", true},
        {"hidden in another group", "[Desktop Entry]\nExec=velmo\n[Desktop Action x]\nHidden=true\n", true},
        {"commented out", "[Desktop Entry]\nExec=velmo\n# Hidden=true\n", true},
        {"no entry group", "[Something]\nExec=velmo\n", false},
        {"empty", "", false},
    };
    testsupport::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file named after it.
        const QString path = dir.file(QString::fromLatin1(c.name) + QStringLiteral(".desktop"));
        ASSERT_TRUE(testsupport::writeFile(path, c.content));
        EXPECT_EQ(AutostartEntry(path, QStringLiteral("Velmo"), {QStringLiteral("/v")}).isEnabled(),
                  c.enabled);
    }
}

TEST(AutostartEntryTest, ProgramPathsAreQuotedSoThatTheyStayOneArgument)
{
    // Each path holds something the Exec quoting has to carry: spaces, quotes, shell
    // substitutions, backslashes, percent field codes, shell-reserved characters, line breaks and
    // tabs, a leading space, or non-ASCII letters.
    const QString paths[] = {
        QStringLiteral("/opt/My Apps/velmo"),
        QStringLiteral("/opt/say \"hi\"/velmo"),
        QStringLiteral("/opt/$(touch x)/`id`/velmo"),
        QStringLiteral("/opt/back\\slash\\/velmo"),
        QStringLiteral("/opt/100% sure %f %u/velmo"),
        QStringLiteral("/opt/a;b&c|d>e<f'g*h?i#j(k)~/velmo"),
        QStringLiteral("/opt/line\nbreak\ttab\rret/velmo"),
        QStringLiteral(" /opt/leading space"),
        QStringLiteral("/opt/d\u00e9j\u00e0 vu/velmo"),
    };
    testsupport::TempDir dir;
    int index = 0;
    for (const QString &program : paths) {
        SCOPED_TRACE(program.toStdString());
        // The running index gives each path its own file under a fresh autostart folder.
        const AutostartEntry entry(dir.file(QStringLiteral("autostart/%1.desktop").arg(index++)),
                                   QStringLiteral("Velmo"), {program, kUrl});
        ASSERT_TRUE(entry.setEnabled(true));
        const QByteArray written = testsupport::readFile(entry.path());
        // One line per key: nothing of the path escapes the Exec line.
        EXPECT_EQ(written.count('\n'), 6);
        EXPECT_EQ(parseExec(written), QStringList({program, kUrl}));
        EXPECT_TRUE(entry.isEnabled());
    }
}

TEST(AutostartEntryTest, AProgramPathAnEntryCannotCarryIsRefused)
{
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    // The bell character is one that the Exec value cannot carry in any escaped form.
    const AutostartEntry entry(dir.file(QStringLiteral("autostart/velmo.desktop")), QStringLiteral("Velmo"),
                               {QStringLiteral("/opt/bell\a/velmo"), kUrl});
    // execValue gives an empty string for such a command, and enabling it fails before any file is
    // written.
    EXPECT_TRUE(AutostartEntry::execValue(entry.command()).isEmpty());
    platform::Error error;
    EXPECT_FALSE(entry.setEnabled(true, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(QFileInfo::exists(entry.path()));
    EXPECT_EQ(countLines(log, QStringLiteral("Start at login: cannot")), 1);
}

// A change that the file system refuses leaves the entry as it was and is logged once.
TEST(AutostartEntryTest, AFailedChangeLeavesTheStateAndIsLoggedOnce)
{
    testsupport::TempDir dir;
    const QString command = QStringLiteral("/usr/bin/velmo");

    // The config home is a regular file: the autostart folder cannot be made.
    {
        SCOPED_TRACE("config home is a file");
        // A regular file named "file" is used as the config home, so creating "autostart" under it
        // fails with ENOTDIR.
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("file")), "x"));
        const AutostartEntry entry(AutostartEntry::pathInConfigHome(QStringLiteral("velmo.desktop"),
                                                                    dir.file(QStringLiteral("file"))),
                                   QStringLiteral("Velmo"), {command, kUrl});
        testsupport::LogCapture log;
        platform::Error error;
        EXPECT_FALSE(entry.setEnabled(true, &error));
        EXPECT_EQ(error.posixErrno(), ENOTDIR);
        EXPECT_FALSE(entry.isEnabled());
        EXPECT_EQ(countLines(log, QStringLiteral("Start at login: cannot")), 1);
    }

    // The autostart folder is on a read-only file system, with and without the entry in it.
    const QString autostart = dir.file(QStringLiteral("config/autostart"));
    ASSERT_TRUE(QDir().mkpath(autostart));
    QString problem;
    QStringList results;
    // Any text returned means the private mount namespace could not be made, and the case is
    // skipped.
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        // A tmpfs over the autostart folder can be remounted read-only without affecting the rest
        // of the system.
        problem = fstest::mountTmpfs(autostart);
        if (!problem.isEmpty())
            return;
        // First pass: no entry exists and enabling must fail. Second pass: the entry is written
        // first, then disabling must fail.
        for (const bool present : {false, true}) {
            const AutostartEntry entry(autostart + QStringLiteral("/velmo.desktop"), QStringLiteral("Velmo"),
                                       {command, kUrl});
            if (present && !entry.setEnabled(true)) {
                problem = QStringLiteral("cannot write the entry on the tmpfs");
                return;
            }
            // Makes the folder read-only only after the entry for the second pass has been
            // written.
            if (::mount(nullptr, QFile::encodeName(autostart).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                        nullptr) != 0) {
                problem = QStringLiteral("remounting read-only failed: %1").arg(errno);
                return;
            }
            testsupport::LogCapture log;
            platform::Error error;
            const bool changed = entry.setEnabled(!present, &error);
            // The results are kept as strings and compared outside the namespace callback.
            results << QStringLiteral("%1: changed %2, enabled %3, error %4, log lines %5")
                           .arg(present ? QStringLiteral("present") : QStringLiteral("absent"))
                           .arg(changed)
                           .arg(entry.isEnabled())
                           .arg(!error.isNull())
                           .arg(countLines(log, QStringLiteral("Start at login: cannot")));
            ::mount(nullptr, QFile::encodeName(autostart).constData(), nullptr, MS_REMOUNT, nullptr);
        }
    });
    if (!failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    // In both passes the change fails with an error and one log line, and the enabled state stays
    // as it was: off when absent, on when present.
    EXPECT_EQ(results, QStringList({QStringLiteral("absent: changed 0, enabled 0, error 1, log lines 1"),
                                    QStringLiteral("present: changed 0, enabled 1, error 1, log lines 1")}));
}
