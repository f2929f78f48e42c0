/*
 * Tests OpenFiles, a snapshot of which processes hold which paths open. Each test takes a snapshot
 * with OpenFiles::read, either of the live process table or of a directory tree built to look like
 * /proc, then asks holdersOf about a path and gets Holder records carrying pid, executable and
 * name. In the live tests, a child started through FileHolderProcess keeps files open so that
 * there is a holder other than the test process, which the snapshot must leave out. A path matches
 * when it is the held file or a folder above it, compared by whole components.
 */
#include "platform/process/OpenFiles.h"

#include "FileHolderProcess.h"
#include "FsTestHelpers.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::OpenFiles;

namespace {

// Reduces holders to their pids, in the same order, so that checks look only at who holds a path.
QList<qint64> pidsOf(const QList<OpenFiles::Holder> &holders)
{
    QList<qint64> pids;
    for (const OpenFiles::Holder &holder : holders)
        pids.append(holder.pid);
    return pids;
}

} // namespace

TEST(OpenFilesTest, FindsAChildHoldingAFileOrSomethingInAFolder)
{
    testsupport::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Project"));
    const QString held = folder + QStringLiteral("/notes.txt");
    ASSERT_TRUE(testsupport::writeFile(held, "words"));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/other.txt"), "more"));
    // "Project 2" begins with the same text as "Project" but is a sibling folder, which later
    // shows that matching stops at component boundaries.
    ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("Project 2/x")), "x"));
    // This process holding the file is never counted.
    QFile ours(held);
    // This process holds the file too, so the check that our own pid is absent has something to
    // leave out.
    ASSERT_TRUE(ours.open(QIODevice::ReadOnly));

    testsupport::FileHolderProcess child;
    const QString started = child.start({held});
    ASSERT_TRUE(started.isEmpty()) << qPrintable(started);

    // One snapshot answers every case below; lookups use the table read here, not a fresh read per
    // path.
    const OpenFiles snapshot = OpenFiles::read();
    struct Case
    {
        QString path;
        bool held;
    };
    // The ".." spelling must reach the held file, so lookups normalise paths; "other.txt" shares
    // the folder but is not held; "Proj" is a text prefix of "Project", not a component.
    const Case cases[] = {
        {held, true},
        {folder, true},                    // anything below a folder
        {folder + QLatin1Char('/'), true}, // however it is spelled
        {dir.file(QStringLiteral("Project/../Project/notes.txt")), true},
        {folder + QStringLiteral("/other.txt"), false},
        {dir.file(QStringLiteral("Project 2")), false}, // whole components only
        {dir.file(QStringLiteral("Proj")), false},
    };
    for (const Case &c : cases) {
        const QList<qint64> pids = pidsOf(snapshot.holdersOf(c.path));
        EXPECT_EQ(pids.contains(child.pid()), c.held) << qPrintable(c.path);
        EXPECT_FALSE(pids.contains(::getpid())) << qPrintable(c.path);
    }

    const QList<OpenFiles::Holder> holders = snapshot.holdersOf(held);
    // Only the child is reported, even though this process has the same file open.
    ASSERT_EQ(holders.size(), 1);
    EXPECT_EQ(holders[0].name, QStringLiteral("sh"));
    // Compared with the canonical path, since /bin/sh may itself be a link.
    EXPECT_EQ(holders[0].executable, QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath());
    // A better name for the program, when there is one.
    const auto named = snapshot.holdersOf(held, [](const QString &executable) {
        return executable == QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath()
                   ? QStringLiteral("Shell")
                   : QString();
    });
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named[0].name, QStringLiteral("Shell"));

    // Once it has ended it holds nothing.
    child.stop();
    // A fresh read is needed: the earlier snapshot would still list the ended child.
    EXPECT_FALSE(pidsOf(OpenFiles::read().holdersOf(held)).contains(child.pid()));
}

// A program whose file was removed is named by the path it had; a program whose file is there keeps
// its whole name, also one that ends as the kernel marks a removed file. Told by the file's link count.
TEST(OpenFilesTest, ARemovedProgramIsToldByItsLinkCountNotByItsName)
{
    struct Case
    {
        const char *name;
        bool removed;
    };
    const Case cases[] = {
        {"holder", true},
        {"holder (deleted)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const QString held = dir.file(QStringLiteral("notes.txt"));
        ASSERT_TRUE(testsupport::writeFile(held, "words"));
        const QString program =
            QFileInfo(dir.path()).canonicalFilePath() + QLatin1Char('/') + QString::fromUtf8(c.name);
        // The canonical directory is used so that the expected path is spelled the way the
        // snapshot reports it.
        ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath(), program));
        ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        testsupport::FileHolderProcess child;
        const QString started = child.start({held}, program);
        if (!started.isEmpty())
            GTEST_SKIP() << "a copy of the shell does not run here: " << qPrintable(started);
        // Removed only after the child has started, so the running program's file now has no links
        // left.
        if (c.removed)
            ASSERT_TRUE(QFile::remove(program));
        const QList<OpenFiles::Holder> holders = OpenFiles::read().holdersOf(held);
        ASSERT_EQ(holders.size(), 1);
        // Both cases expect the bare path: the removed copy loses the kernel's marker, while the
        // present copy keeps its literal " (deleted)" ending.
        EXPECT_EQ(holders[0].executable, program);
    }
}

TEST(OpenFilesTest, ProcessesOfAnotherUserAreNotSeen)
{
    testsupport::TempDir dir;
    const QString held = dir.file(QStringLiteral("secret.txt"));
    ASSERT_TRUE(testsupport::writeFile(held, "words"));
    testsupport::FileHolderProcess child; // runs as this (privileged) user
    const QString started = child.start({held});
    ASSERT_TRUE(started.isEmpty()) << qPrintable(started);
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to look on as another user";

    QList<qint64> seen{-1};
    const QString failure =
        fstest::runAsUser(65534, [&] { seen = pidsOf(OpenFiles::read().holdersOf(held)); });
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    EXPECT_FALSE(seen.contains(child.pid()));
    // The same read as this user still sees the child, so the empty result above comes from the
    // change of user.
    EXPECT_TRUE(pidsOf(OpenFiles::read().holdersOf(held)).contains(child.pid()));
}

TEST(OpenFilesTest, ReadsATableOfProcessesAndSkipsWhatCannotBeRead)
{
    // Stands in for /proc: numbered folders with fd links, an exe link and a comm file each.
    testsupport::TempDir proc;
    const auto link = [&](const QString &target, const QString &at) {
        QDir().mkpath(QFileInfo(proc.file(at)).path());
        return QFile::link(target, proc.file(at));
    };
    const auto write = [&](const QString &at, const QByteArray &data) {
        testsupport::writeFile(proc.file(at), data);
    };
    // 20: a program whose file was replaced; 7: two files, one a socket; 9: ended (no descriptors);
    // "self" and "acpi": not processes.
    ASSERT_TRUE(link(QStringLiteral("/data/doc.txt"), QStringLiteral("20/fd/5")));
    // The expected executable is "/usr/bin/editor", so the " (deleted)" ending is dropped for a
    // target that is not on disk.
    ASSERT_TRUE(link(QStringLiteral("/usr/bin/editor (deleted)"), QStringLiteral("20/exe")));
    // The trailing newline of comm is not part of the expected name "editor".
    write(QStringLiteral("20/comm"), "editor\n");
    // A socket target is not a path, so pid 7 holds only inner.txt.
    ASSERT_TRUE(link(QStringLiteral("socket:[1234]"), QStringLiteral("7/fd/3")));
    ASSERT_TRUE(link(QStringLiteral("/data/folder/inner.txt"), QStringLiteral("7/fd/4")));
    write(QStringLiteral("7/comm"), "viewer\n");
    QDir().mkpath(proc.file(QStringLiteral("9")));
    ASSERT_TRUE(link(QStringLiteral("/data/doc.txt"), QStringLiteral("self/fd/1")));
    QDir().mkpath(proc.file(QStringLiteral("acpi")));

    const OpenFiles snapshot = OpenFiles::read(proc.path());
    // Only 20 and 7 count: 9 has no fd folder, and "self" and "acpi" are not numbers.
    EXPECT_EQ(snapshot.processCount(), 2);
    EXPECT_EQ(snapshot.holdersOf(QStringLiteral("/data/doc.txt")),
              (QList<OpenFiles::Holder>{{20, QStringLiteral("/usr/bin/editor"), QStringLiteral("editor")}}));
    // Holders come back ordered by pid, 7 before 20; pid 7 has no exe link, so its executable is
    // empty.
    EXPECT_EQ(snapshot.holdersOf(QStringLiteral("/data")),
              (QList<OpenFiles::Holder>{{7, {}, QStringLiteral("viewer")},
                                        {20, QStringLiteral("/usr/bin/editor"), QStringLiteral("editor")}}));
    // "inner" is a text prefix of "inner.txt", not a whole component, so it matches nothing.
    EXPECT_TRUE(snapshot.holdersOf(QStringLiteral("/data/folder/inner")).isEmpty());
    // A root that does not exist gives an empty snapshot rather than a failure, and even "/" then
    // has no holders.
    EXPECT_TRUE(
        OpenFiles::read(proc.file(QStringLiteral("missing"))).holdersOf(QStringLiteral("/")).isEmpty());
}
