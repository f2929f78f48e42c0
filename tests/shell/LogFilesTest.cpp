// The log files: a new file every seven days (an injected clock), at most seven kept, private modes, and
// standard output and error following the newest file.

#include "shell/logs/LogFiles.h"

#include "TestSupport.h"
#include "platform/Log.h"
#include "platform/LogHolding.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <cstdio>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <sys/stat.h>
#include <unistd.h>

using shell::JDLogFileManager;
using shell::RollingFileSink;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Keeps this process's standard output and error, and puts them back when it ends, so that the test's own
// output is not written into the log files.
class StandardStreamsGuard
{
public:
    StandardStreamsGuard()
        : m_out(::dup(STDOUT_FILENO))
        , m_err(::dup(STDERR_FILENO))
    {}
    ~StandardStreamsGuard() { restore(); }
    void restore()
    {
        if (m_out < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_out, STDOUT_FILENO);
        ::dup2(m_err, STDERR_FILENO);
        ::close(m_out);
        ::close(m_err);
        m_out = m_err = -1;
    }

private:
    int m_out;
    int m_err;
};

class LogFilesTest : public ::testing::Test
{
protected:
    testsupport::TempDir temp;
    QString folder = temp.file(QStringLiteral("state/Velmo/Logs"));
    QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(9, 30), QTimeZone::utc());
    RollingFileSink::Clock clock = [this] { return now; };
};

} // namespace

TEST_F(LogFilesTest, ANewFileEverySevenDaysAndAtMostSevenKept)
{
    QStringList created;
    auto manager =
        std::make_shared<JDLogFileManager>(folder, 7, [&](const QString &path) { created.prepend(path); });
    auto sink = std::make_shared<RollingFileSink>(manager, clock);
    spdlog::logger logger("test", sink);

    logger.info("first");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(created.first()), 0600u);
    now = now.addSecs(604799);
    logger.info("still the first file");
    EXPECT_EQ(manager->logFiles(), created);
    now = now.addSecs(1);
    logger.info("second");
    ASSERT_EQ(created.size(), 2);
    EXPECT_TRUE(testsupport::readFile(created.at(1)).contains("still the first file"));
    EXPECT_FALSE(testsupport::readFile(created.at(0)).contains("still the first file"));
    EXPECT_TRUE(testsupport::readFile(created.at(0)).contains("second"));

    for (int week = 0; week < 8; ++week) {
        now = now.addDays(7);
        logger.info("later");
    }
    ASSERT_EQ(created.size(), 10);
    EXPECT_EQ(manager->logFiles(), created.first(7)) << "newest first, the three oldest removed";
    for (const QString &path : manager->logFiles())
        EXPECT_EQ(modeOf(path), 0600u) << path.toStdString();

    // A later run goes on in the newest file while it is young enough.
    sink.reset();
    auto again = std::make_shared<RollingFileSink>(manager, clock);
    spdlog::logger next("test", again);
    now = now.addDays(1);
    next.info("next run");
    EXPECT_EQ(created.size(), 10);
    EXPECT_TRUE(testsupport::readFile(created.first()).contains("next run"));
}

TEST_F(LogFilesTest, StandardErrorFollowsTheNewFileAfterARoll)
{
    auto manager = std::make_shared<JDLogFileManager>(folder);
    QStringList files;
    {
        StandardStreamsGuard guard;
        auto sink = shell::LogFiles::install(
            QStringLiteral("2.0.0"), {QStringLiteral("velmo"), QStringLiteral("/a b")}, manager, clock);
        platform::Log::flush();
        std::fputs("printed in the first week\n", stderr);
        now = now.addDays(7);
        shell::LogFiles::logTermination(QStringLiteral("2.0.0"));
        platform::Log::flush();
        std::fputs("printed after the roll\n", stderr);
        std::fflush(stderr);
        platform::Log::removeSink(sink);
        platform::Log::setConsoleOutputEnabled(true);
        guard.restore();
        files = manager->logFiles();
    }
    ASSERT_EQ(files.size(), 2);
    const QByteArray first = testsupport::readFile(files.at(1));
    const QByteArray second = testsupport::readFile(files.at(0));
    // Once: the console output does not write a second copy through the redirected standard error.
    EXPECT_EQ(first.count("Velmo v. 2.0.0 started with arguments (velmo, /a b)."), 1) << first.toStdString();
    EXPECT_TRUE(first.contains("printed in the first week")) << first.toStdString();
    EXPECT_FALSE(first.contains("printed after the roll"));
    EXPECT_TRUE(second.startsWith("\n\n")) << second.toStdString();
    EXPECT_TRUE(second.contains("Velmo v. 2.0.0 terminated.")) << second.toStdString();
    EXPECT_TRUE(second.contains("printed after the roll")) << second.toStdString();

    // The next launch moves the streams to the newest file before anything is logged.
    StandardStreamsGuard guard;
    auto sink = shell::LogFiles::install(QStringLiteral("2.0.0"), {}, manager, clock);
    std::fputs("printed at the next launch\n", stderr);
    platform::Log::flush();
    platform::Log::removeSink(sink);
    platform::Log::setConsoleOutputEnabled(true);
    guard.restore();
    EXPECT_EQ(manager->logFiles(), files);
    EXPECT_TRUE(testsupport::readFile(files.at(0)).contains("printed at the next launch"));
}

// Files of an earlier run are written again: a folder or file left open to others is made private first.
TEST_F(LogFilesTest, ALaunchMakesTheFolderAndTheReusedFilePrivate)
{
    auto manager = std::make_shared<JDLogFileManager>(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString earlier = folder + QStringLiteral("/Velmo 2024-02-29T08-00-00.000Z.log");
    ASSERT_TRUE(testsupport::writeFile(earlier, "earlier run\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(earlier).constData(), 0644), 0);
    ASSERT_EQ(manager->logFiles(), QStringList{earlier});

    StandardStreamsGuard guard;
    auto sink = shell::LogFiles::install(QStringLiteral("2.0.0"), {}, manager, clock);
    platform::Log::flush();
    platform::Log::removeSink(sink);
    platform::Log::setConsoleOutputEnabled(true);
    guard.restore();
    EXPECT_EQ(manager->logFiles(), QStringList{earlier}) << "the young file is written on";
    EXPECT_TRUE(testsupport::readFile(earlier).contains("Velmo v. 2.0.0 started"));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(earlier), 0600u);
}

// What a start tells before the log files are installed (the privacy policy comes first) is held and
// written into the file once, after the start line; a line logged once the file is there is not held.
TEST_F(LogFilesTest, LinesHeldBeforeTheInstallAreWrittenIntoTheFileOnceAfterTheStartLine)
{
    auto manager = std::make_shared<JDLogFileManager>(folder);
    StandardStreamsGuard guard;
    platform::holdLogLines();
    VLOG_INFO(QStringLiteral("Vault Manager: an interrupted creation of /v was taken back"));
    VLOG_ERROR(QStringLiteral("Vault Manager: told before the log files"));
    auto sink = shell::LogFiles::install(QStringLiteral("2.0.0"), {}, manager, clock);
    VLOG_INFO(QStringLiteral("App Info: told after the install"));
    platform::Log::flush();
    platform::releaseHeldLogLines(); // nothing more is held: nothing written twice
    platform::Log::flush();
    platform::Log::removeSink(sink);
    platform::Log::setConsoleOutputEnabled(true);
    guard.restore();
    ASSERT_EQ(manager->logFiles().size(), 1);
    const QString log = QString::fromUtf8(testsupport::readFile(manager->logFiles().first()));
    const qsizetype start = log.indexOf(QStringLiteral("Velmo v. 2.0.0 started"));
    const qsizetype held = log.indexOf(QStringLiteral("an interrupted creation of /v was taken back"));
    ASSERT_GE(start, 0) << log.toStdString();
    EXPECT_GT(held, start) << log.toStdString();
    EXPECT_LT(held, log.indexOf(QStringLiteral("told before the log files"))) << log.toStdString();
    EXPECT_LT(log.indexOf(QStringLiteral("told before the log files")),
              log.indexOf(QStringLiteral("told after the install")))
        << log.toStdString();
    for (const QString &line : {QStringLiteral("was taken back"), QStringLiteral("told before the log files"),
                                QStringLiteral("told after the install")})
        EXPECT_EQ(log.count(line), 1) << line.toStdString() << "\n" << log.toStdString();
}
