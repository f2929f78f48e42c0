/*
 * Tests two groups of folder helpers. createUniqueDirectoryAtPath names a folder under a parent
 * with an uppercase UUID-style name, and creates it together with any missing parents unless asked
 * not to; on failure it returns an empty path, sets the error and logs one line. homeDir must come
 * from the user database, not from HOME, on any thread. userLibraryURL must follow XDG_DATA_HOME
 * when it is absolute, and fall back to HOME's .local/share otherwise, without creating anything.
 * ScopedEnv puts the environment back after each case.
 */
#include "TestSupport.h"
#include "platform/fs/SystemPaths.h"
#include "platform/fs/UniqueDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Sets (or, with an empty value, unsets) an environment variable for one scope.
class ScopedEnv
{
public:
    // A null QByteArray unsets the variable, while an empty but non-null one sets it to the empty
    // text. m_had records whether the variable was set before, so that the destructor can tell
    // "was unset" apart from "was empty" and restore the exact state.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// The expected name: 8, 4, 4, 4 and 12 uppercase hexadecimal digits joined by hyphens, and nothing
// else.
const QRegularExpression
    kUuidName(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

TEST(UniqueDirectoryTest, WithoutCreateOnlyNamesTheFolder)
{
    testsupport::TempDir tmp;
    const QString path = platform::createUniqueDirectoryAtPath(tmp.path(), false);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).path(), tmp.path());
    EXPECT_TRUE(kUuidName.match(QFileInfo(path).fileName()).hasMatch()) << qPrintable(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(tmp.path()).isEmpty());
}

TEST(UniqueDirectoryTest, CreatesTheFolderAndMissingParents)
{
    testsupport::TempDir tmp;
    // The parent is given with a trailing slash and does not exist yet; the result's parent must
    // come back as "a/b", and two calls must give two different folders.
    const QString parent = tmp.file(QStringLiteral("a/b/"));
    const QString first = platform::createUniqueDirectoryAtPath(parent);
    const QString second = platform::createUniqueDirectoryAtPath(parent);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(QFileInfo(first).isDir());
    EXPECT_TRUE(QFileInfo(second).isDir());
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).path(), tmp.file(QStringLiteral("a/b")));
    EXPECT_TRUE(kUuidName.match(QFileInfo(first).fileName()).hasMatch()) << qPrintable(first);
}

TEST(UniqueDirectoryTest, FailureGivesNothingAndAnError)
{
    testsupport::TempDir tmp;
    // The parent is a regular file, so no folder can be made under it.
    const QString file = tmp.file(QStringLiteral("file"));
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    testsupport::LogCapture log;
    platform::Error error;
    EXPECT_TRUE(platform::createUniqueDirectoryAtPath(file, true, &error).isEmpty());
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(platform::createUniqueDirectoryAtPath(QString(), true).isEmpty());
}

TEST(SystemPathsTest, HomeDirIsTheRealUsersWhateverHomeSays)
{
    const struct passwd *entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const QString expected = QString::fromLocal8Bit(entry->pw_dir);
    ScopedEnv home("HOME", "/nonexistent/elsewhere");
    // Eight threads call homeDir at the same time, with HOME pointing elsewhere; each must get the
    // user database's entry.
    std::vector<QString> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = platform::homeDir(); });
    for (auto &thread : threads)
        thread.join();
    for (const QString &found : seen)
        EXPECT_EQ(found, expected);
}

TEST(SystemPathsTest, LibraryIsTheDataFolderOfTheApplication)
{
    testsupport::TempDir tmp;
    // HOME points at an empty temporary folder, so the fallback path can be predicted and the
    // final check can see that nothing was created.
    ScopedEnv home("HOME", QFile::encodeName(tmp.path()));
    {
        ScopedEnv data("XDG_DATA_HOME", QByteArray());
        EXPECT_EQ(platform::userLibraryURL(), tmp.path() + QStringLiteral("/.local/share/Velmo"));
    }
    {
        // An absolute value is used as it is, with its trailing slash dropped from the joined
        // result.
        ScopedEnv data("XDG_DATA_HOME", "/srv/data/");
        EXPECT_EQ(platform::userLibraryURL(), QStringLiteral("/srv/data/Velmo"));
    }
    {
        // A relative value is ignored, as the XDG rules say.
        ScopedEnv data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(platform::userLibraryURL(), tmp.path() + QStringLiteral("/.local/share/Velmo"));
    }
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/.local")));
}

} // namespace
