// The single running instance: a later start, run as a child process, hands its paths to the first.

#include "platform/instance/SingleInstance.h"

#include "ManualTimers.h"
#include "TestSupport.h"
#include "platform/archive/ByteWriter.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using platform::SingleInstance;

namespace {

// The parent passes the child its instance folder and its paths through these variables, the paths
// joined by newlines.
constexpr char kFolderVariable[] = "VELMO_INSTANCE_TEST_FOLDER";
constexpr char kPathsVariable[] = "VELMO_INSTANCE_TEST_PATHS";
// A generous 30 s for child processes on a busy machine.
constexpr int kWaitMs = 30000;

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Starts this test executable running one of the child tests below.
void startChild(QProcess *child, const QString &test, const QString &folder, const QStringList &paths = {})
{
    // The child inherits this process's environment plus the two variables; an empty list becomes
    // an empty string.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFolderVariable), folder);
    environment.insert(QString::fromLatin1(kPathsVariable), paths.join(QLatin1Char('\n')));
    child->setProcessEnvironment(environment);
    // --gtest_also_run_disabled_tests lets the filter reach the DISABLED_ child tests.
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SingleInstanceChild.") + test,
                  QStringLiteral("--gtest_also_run_disabled_tests")});
}

// Waits for the child while the event loop runs (the running instance answers on it).
bool finishedWell(QProcess &child)
{
    // qWaitFor processes events between checks, so the primary instance in this process can answer
    // the child while the test waits.
    const bool ended = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, kWaitMs);
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    testsupport::TempDir temp;
    // Initialised from temp, which is declared before it and so already exists. SetUp creates the
    // folder 0700, and mkdir fails, failing the test, if it is already there.
    QString folder = temp.file(QStringLiteral("run"));

    void SetUp() override { ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0); }
};

} // namespace

// The children: a later start handing over its paths, and a first start that holds the lock until killed.
TEST(SingleInstanceChild, DISABLED_HandsOverItsPaths)
{
    // An empty variable has to become an empty list, since splitting an empty string gives one
    // empty entry.
    const QString paths = qEnvironmentVariable(kPathsVariable);
    SingleInstance instance(qEnvironmentVariable(kFolderVariable));
    // The child must find the parent's instance running; Primary here would mean it found the lock
    // free.
    ASSERT_EQ(instance.start(paths.isEmpty() ? QStringList() : paths.split(QLatin1Char('\n'))),
              SingleInstance::Outcome::HandedOver);
}

TEST(SingleInstanceChild, DISABLED_HoldsTheLockUntilKilled)
{
    SingleInstance instance(qEnvironmentVariable(kFolderVariable));
    ASSERT_EQ(instance.start({}), SingleInstance::Outcome::Primary);
    // The "locked" line tells the parent that the lock is held; fflush pushes it through the pipe
    // at once rather than at exit.
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    // Blocks on stdin, so the child keeps the lock until the parent kills it.
    std::getchar(); // until the parent kills this process or closes the pipe
}

TEST_F(SingleInstanceTest, ALaterStartHandsOverOnlyExistingAbsolutePaths)
{
    // A name with a space and a non-ASCII letter checks that paths survive encoding on the way
    // over.
    ASSERT_TRUE(testsupport::writeFile(temp.file(QStringLiteral("a.txt")), "a"));
    ASSERT_TRUE(testsupport::writeFile(temp.file(QStringLiteral("b c ü.txt")), "b"));
    SingleInstance instance(folder);
    ASSERT_EQ(instance.start({}), SingleInstance::Outcome::Primary);
    // Both the socket and the lock file are owner-only.
    EXPECT_EQ(modeOf(instance.socketPath()), 0600u);
    EXPECT_EQ(modeOf(instance.lockFilePath()), 0600u);
    // The spy is attached after start(), so anything it records comes from the child.
    QSignalSpy received(&instance, &SingleInstance::pathsReceived);

    QProcess child;
    // A path too long for the message is left out by the later start; the others still arrive.
    const QString tooLong = QLatin1Char('/') + QString(SingleInstance::kMaxPathBytes, QLatin1Char('x'));
    // Of the five paths only the two existing absolute ones are expected back, in their order; the
    // relative path and the missing file are left out as well.
    startChild(&child, QStringLiteral("DISABLED_HandsOverItsPaths"), folder,
               {temp.file(QStringLiteral("a.txt")), QStringLiteral("relative/a.txt"),
                temp.file(QStringLiteral("missing")), tooLong, temp.file(QStringLiteral("b c ü.txt"))});
    ASSERT_TRUE(finishedWell(child)) << child.readAll().toStdString();
    // The child's exit does not mean the signal has already been emitted here, so the test waits
    // for it separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, kWaitMs));
    EXPECT_EQ(received.first().first().toStringList(),
              QStringList({temp.file(QStringLiteral("a.txt")), temp.file(QStringLiteral("b c ü.txt"))}));
}

TEST_F(SingleInstanceTest, ALaterStartWithoutPathsAsksTheRunningOneToComeForward)
{
    SingleInstance instance(folder);
    ASSERT_EQ(instance.start({}), SingleInstance::Outcome::Primary);
    QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);
    QSignalSpy received(&instance, &SingleInstance::pathsReceived);

    QProcess child;
    // With no paths, the child should cause reopenRequested and no pathsReceived.
    startChild(&child, QStringLiteral("DISABLED_HandsOverItsPaths"), folder);
    ASSERT_TRUE(finishedWell(child)) << child.readAll().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reopened.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SingleInstanceTest, TheLockOfADeadInstanceIsTakenOver)
{
    QProcess holder;
    startChild(&holder, QStringLiteral("DISABLED_HoldsTheLockUntilKilled"), folder);
    QByteArray output;
    // Reads until the line arrives or a read times out.
    while (!output.contains("locked\n") && holder.waitForReadyRead(kWaitMs))
        output += holder.readAll();
    ASSERT_TRUE(output.contains("locked\n")) << "the child did not take the lock: " << output.toStdString();
    // A kill leaves the child no chance to tidy up, so its lock file stays behind, as the next
    // check confirms.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(kWaitMs));
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/instance.lock")));

    SingleInstance instance(folder);
    // The lock file left by the dead holder does not stop this start from becoming Primary.
    ASSERT_EQ(instance.start({}), SingleInstance::Outcome::Primary);
    QSignalSpy received(&instance, &SingleInstance::pathsReceived);
    QProcess child;
    // The handed-over path shows the new primary also serves the socket.
    startChild(&child, QStringLiteral("DISABLED_HandsOverItsPaths"), folder, {temp.path()});
    ASSERT_TRUE(finishedWell(child)) << child.readAll().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, kWaitMs));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{temp.path()});
}

TEST_F(SingleInstanceTest, HostileMessagesAreDropped)
{
    SingleInstance instance(folder);
    ASSERT_EQ(instance.start({}), SingleInstance::Outcome::Primary);
    QSignalSpy received(&instance, &SingleInstance::pathsReceived);

    // Builds a message as the header, a magic value then a declared length, followed by the
    // payload bytes, whatever that length claims.
    const auto message = [](quint32 magic, quint32 length, const QByteArray &payload) {
        platform::ByteWriter writer;
        writer.put<quint32>(magic);
        writer.put<quint32>(length);
        writer.putRaw(payload);
        return writer.data();
    };
    // A path list is its count followed by each path with a length prefix.
    const auto pathList = [](const QList<QByteArray> &paths) {
        platform::ByteWriter writer;
        writer.put<quint32>(quint32(paths.size()));
        for (const QByteArray &path : paths)
            writer.putLengthPrefixed(path);
        return writer.data();
    };
    // The header value that a well-formed message starts with.
    const quint32 magic = 0x494d4c56;
    const QByteArray existing = QFile::encodeName(temp.path());
    // The bytes 0xff 0xfe are not valid UTF-8; the file is created so that this path exists and
    // only its encoding is wrong.
    const QByteArray notUtf8 = existing + "/\xff\xfe";
    ASSERT_TRUE(testsupport::writeFile(QFile::decodeName(notUtf8), "x"));
    // chopped(1) removes the last byte, so the one path is one byte short of its length prefix.
    const QByteArray cutList = pathList({existing}).chopped(1);
    QByteArray lyingCount = pathList({existing});
    // Setting one byte of the count to 0xff makes it claim far more paths than the single one that
    // follows.
    lyingCount[0] = char(0xff);
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool dropped; // the server closes the connection without reading a list
    } cases[] = {
        {"garbage", QByteArray("GET / HTTP/1.1\r\n\r\n"), true},
        {"huge length", message(magic, 0xfffffff0u, {}), true},
        {"cut list", message(magic, quint32(cutList.size()), cutList), true},
        {"count that lies", message(magic, quint32(lyingCount.size()), lyingCount), true},
        {"path not UTF-8", message(magic, quint32(pathList({notUtf8}).size()), pathList({notUtf8})), false},
    };
    // Each case uses a fresh connection, which the server must close. The log tells which way it
    // ended: "was dropped" when the whole message is refused, "paths dropped" when a well-formed
    // list only lost paths.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new LogCapture per case, so each case's log lines are checked alone.
        testsupport::LogCapture log;
        QLocalSocket socket;
        socket.connectToServer(instance.socketPath());
        ASSERT_TRUE(socket.waitForConnected(kWaitMs));
        socket.write(c.bytes);
        ASSERT_TRUE(socket.waitForBytesWritten(kWaitMs));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, kWaitMs))
            << "the server kept the connection";
        EXPECT_EQ(log.contains(QStringLiteral("was dropped")), c.dropped)
            << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("paths dropped")), !c.dropped);
    }
    // No case delivers a path, not even the well-formed list whose only path is not UTF-8.
    EXPECT_TRUE(received.isEmpty());
}

TEST(SingleInstanceFolder, OnlyAPrivateFolderOfTheUserIsUsed)
{
    // privateRuntimeFolder takes a runtime folder and a state folder. With no runtime folder the
    // result is "Velmo/Instance" inside the state folder, and an empty result means the folder was
    // refused.
    testsupport::TempDir temp;
    // Without a runtime folder: a folder in the user's own tree (its state folder), never /tmp.
    const QString state = temp.file(QStringLiteral("home/.local/state"));
    const QString expected = state + QStringLiteral("/Velmo/Instance");
    const QByteArray native = QFile::encodeName(expected);

    // Missing, with the folders above it: made 0700.
    EXPECT_EQ(SingleInstance::privateRuntimeFolder({}, state), expected);
    EXPECT_EQ(modeOf(expected), 0700u);
    EXPECT_EQ(modeOf(state + QStringLiteral("/Velmo")), 0700u);
    // A runtime folder given: ours inside it.
    EXPECT_EQ(SingleInstance::privateRuntimeFolder(temp.path(), QStringLiteral("/nonexistent")),
              temp.file(QStringLiteral("Velmo")));

    // Open to others: refused.
    ASSERT_EQ(::chmod(native.constData(), 0755), 0);
    // Group and other bits on the instance folder are enough to refuse it; after restoring 0700 it
    // is accepted again.
    EXPECT_TRUE(SingleInstance::privateRuntimeFolder({}, state).isEmpty());
    ASSERT_EQ(::chmod(native.constData(), 0700), 0);
    EXPECT_EQ(SingleInstance::privateRuntimeFolder({}, state), expected);

    // A state folder that others may write to: refused.
    ASSERT_EQ(::chmod(QFile::encodeName(state).constData(), 0777), 0);
    // A world-writable state folder is refused even though the folders below it are private.
    EXPECT_TRUE(SingleInstance::privateRuntimeFolder({}, state).isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(state).constData(), 0700), 0);

    // A link to a private folder: refused.
    ASSERT_EQ(::rename(native.constData(), QFile::encodeName(temp.file(QStringLiteral("real"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(temp.file(QStringLiteral("real"))).constData(), native.constData()),
              0);
    EXPECT_TRUE(SingleInstance::privateRuntimeFolder({}, state).isEmpty());
    // unlink removes only the link and frees the path for the mkdir below.
    ASSERT_EQ(::unlink(native.constData()), 0);

    // Someone else's: refused, the folder itself or the one above it.
    ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
    // Giving a folder to another uid needs root; without it, GTEST_SKIP ends the test here and
    // skips the ownership checks.
    if (::lchown(native.constData(), ::getuid() + 1, ::getgid()) != 0)
        GTEST_SKIP() << "cannot give the folder to another user (not running as root)";
    EXPECT_TRUE(SingleInstance::privateRuntimeFolder({}, state).isEmpty());
    ASSERT_EQ(::lchown(native.constData(), ::getuid(), ::getgid()), 0);
    EXPECT_EQ(SingleInstance::privateRuntimeFolder({}, state), expected);
    const QByteArray velmo = QFile::encodeName(state + QStringLiteral("/Velmo"));
    // Now the folder above, state/Velmo, belongs to another user; that too is refused.
    ASSERT_EQ(::lchown(velmo.constData(), ::getuid() + 1, ::getgid()), 0);
    EXPECT_TRUE(SingleInstance::privateRuntimeFolder({}, state).isEmpty());
}

namespace {

// The factory gives the instance timers that never fire on their own. made holds a shared
// reference to each, in the order they were created, so the test can read a timer's interval, fire
// it, or see whether it is still active.
struct ManualTimers
{
    std::vector<std::shared_ptr<platform::ManualTimer>> made;
    platform::TimerFactory factory()
    {
        return [this] {
            made.push_back(std::make_shared<platform::ManualTimer>());
            return std::make_unique<testsupport::TrackedTimer>(made.back());
        };
    }
};

} // namespace

TEST_F(SingleInstanceTest, ConnectionsThatSayNothingAreDroppedAndTheirNumberIsCapped)
{
    ManualTimers timers;
    SingleInstance instance(folder, timers.factory());
    ASSERT_EQ(instance.start({}), SingleInstance::Outcome::Primary);
    QSignalSpy received(&instance, &SingleInstance::pathsReceived);

    // Half a header, then nothing: dropped once its few seconds have passed.
    testsupport::LogCapture log;
    QLocalSocket idle;
    idle.connectToServer(instance.socketPath());
    ASSERT_TRUE(idle.waitForConnected(kWaitMs));
    // Four bytes, half of the eight-byte header of two quint32 values.
    idle.write("VLMI");
    ASSERT_TRUE(idle.waitForBytesWritten(kWaitMs));
    // Each accepted connection gets one timer, so the first timer shows that the server has taken
    // this connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timers.made.size() == 1; }, kWaitMs));
    EXPECT_EQ(timers.made.front()->interval(), SingleInstance::kMessageTimeout);
    EXPECT_LE(SingleInstance::kMessageTimeout, std::chrono::milliseconds(10000));
    // One pass of the event loop: the connection is still up, since its timer has not fired.
    QTest::qWait(0);
    EXPECT_EQ(idle.state(), QLocalSocket::ConnectedState);
    // Firing by hand stands in for the timeout running out.
    ASSERT_TRUE(timers.made.front()->fire());
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.state() == QLocalSocket::UnconnectedState; }, kWaitMs));
    EXPECT_TRUE(log.contains(QStringLiteral("no whole message in time")));

    // More connections than may wait: the oldest makes way for each new one.
    std::vector<std::unique_ptr<QLocalSocket>> crowd;
    // The idle connection is closed by now, so each new socket raises the count of timers to i +
    // 2; for example, the first socket of the crowd, i = 0, makes the second timer.
    for (qsizetype i = 0; i < SingleInstance::kMaxPendingConnections + 2; ++i) {
        crowd.push_back(std::make_unique<QLocalSocket>());
        crowd.back()->connectToServer(instance.socketPath());
        ASSERT_TRUE(crowd.back()->waitForConnected(kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return timers.made.size() == size_t(i) + 2; }, kWaitMs));
    }
    // The two oldest of the crowd are closed, leaving exactly kMaxPendingConnections waiting.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return crowd[i]->state() == QLocalSocket::UnconnectedState; }, kWaitMs))
            << "connection " << i << " was kept";
    }
    EXPECT_TRUE(log.contains(QStringLiteral("too many connections waiting")));
    for (size_t i = 2; i < crowd.size(); ++i)
        EXPECT_EQ(crowd[i]->state(), QLocalSocket::ConnectedState) << i;

    // A real later start still hands its path over, and the connection ends without its timer firing.
    QProcess child;
    // Even with the waiting list full, the child's connection is taken and its message served.
    startChild(&child, QStringLiteral("DISABLED_HandsOverItsPaths"), folder, {temp.path()});
    ASSERT_TRUE(finishedWell(child)) << child.readAll().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, kWaitMs));
    EXPECT_EQ(received.first().first().toStringList(), QStringList{temp.path()});
    // The last timer, made for the child's connection, is no longer active, because the whole
    // message ended the connection before the timeout.
    EXPECT_FALSE(timers.made.back()->isActive());
}
