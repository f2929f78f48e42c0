/*
 * Tests the lookup of desktop entries over a temporary tree laid out as a user's and a system's
 * config and data folders. Each fixture test writes entries and lists into that tree, builds a
 * DesktopApplications over it, and checks which entry id, name and program come back for a MIME
 * type, a file, a program or an id. Other tests check how the program is taken from an Exec line,
 * that a FIFO or endless device in the folders never stalls a lookup, and that the size-bounded
 * file read refuses everything but small regular files.
 */
#include "platform/desktop/DesktopApplications.h"

#include "TestSupport.h"
#include "platform/fs/SmallFileRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::DesktopApplication;
using platform::DesktopApplications;

namespace {

// Desktop entries and lists in temporary folders: a user's and a system's data and config folders.
class DesktopApplicationsTest : public ::testing::Test
{
protected:
    // Each body is wrapped with a group header and a trailing action group whose Name and Exec
    // must not be taken as the entry's own; an ASSERT here ends only this helper, not the calling
    // test.
    void entry(const QString &dataDir, const QString &relative, const QByteArray &body)
    {
        ASSERT_TRUE(testsupport::writeFile(dir.file(dataDir + QStringLiteral("/applications/") + relative),
                                           "# made by a test\n[Desktop Entry]\nType=Application\n" + body +
                                               "\n[Desktop Action New]\nName=Not This\nExec=other\n"));
    }
    void list(const QString &relative, const QByteArray &body)
    {
        ASSERT_TRUE(testsupport::writeFile(dir.file(relative), body));
    }
    // The user's folders come first (config before etc, share before usr), which the shadowing and
    // list cases below depend on; binDirs are the host's real folders, so whether a program counts
    // as installed depends on the machine.
    DesktopApplications applications(QStringList desktops = {}) const
    {
        DesktopApplications::Folders folders;
        folders.configDirs = {dir.file(QStringLiteral("config")), dir.file(QStringLiteral("etc"))};
        folders.dataDirs = {dir.file(QStringLiteral("share")), dir.file(QStringLiteral("usr"))};
        folders.desktops = std::move(desktops);
        folders.binDirs = {QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
        return DesktopApplications(folders);
    }
    // Maps a missing answer to "(none)" so that the case tables can compare plain strings.
    static QString idOf(const std::optional<DesktopApplication> &application)
    {
        return application ? application->desktopId : QStringLiteral("(none)");
    }

    testsupport::TempDir dir;
};

} // namespace

TEST_F(DesktopApplicationsTest, FindsTheDefaultApplicationOfAType)
{
    entry(QStringLiteral("usr"), QStringLiteral("writer.desktop"),
          "Name=Writer\nName[xx_YY]=Scribe\nExec=\"/opt/My Writer/bin/writer\" --new %U\n"
          "MimeType=text/plain;application/x-velmo-test;");
    entry(QStringLiteral("usr"), QStringLiteral("viewer.desktop"),
          "Name=Viewer\nExec=viewer %f\nMimeType=image/png;");
    entry(QStringLiteral("share"), QStringLiteral("vendor/paint.desktop"), "Name=Paint\nExec=paint");
    // Same id as usr/applications/viewer.desktop, so this hidden copy shadows the system's entry
    // and image/png finds nothing.
    entry(QStringLiteral("share"), QStringLiteral("viewer.desktop"),
          "Name=Viewer\nHidden=true"); // removed by the user
    // missing.desktop is listed first for text/plain, so the expected writer.desktop shows that an
    // entry that is not installed is passed over for the next one.
    list(QStringLiteral("etc/mimeapps.list"),
         "[Default Applications]\ntext/plain=missing.desktop;writer.desktop;\nimage/png=viewer.desktop\n");
    // vendor-paint.desktop is the id of share/applications/vendor/paint.desktop: the subfolder
    // joins the id with a dash.
    list(QStringLiteral("config/mimeapps.list"), "[Default Applications]\nimage/jpeg=vendor-paint.desktop\n");
    // Read only when the desktops given include xfce, as the later lookup with {"xfce"} shows.
    list(QStringLiteral("config/xfce-mimeapps.list"),
         "[Default Applications]\ntext/plain=vendor-paint.desktop\n");
    list(QStringLiteral("usr/applications/defaults.list"),
         "[Default Applications]\nimage/gif=writer.desktop\n");

    const DesktopApplications plain = applications();
    struct Case
    {
        const char *type;
        const char *id;
    };
    // text/x-csrc is in no list and no entry; its answer comes through its parent type text/plain.
    const Case cases[] = {
        {"text/plain", "writer.desktop"},               // the first installed choice
        {"text/x-csrc", "writer.desktop"},              // from its parent type
        {"image/jpeg", "vendor-paint.desktop"},         // an entry in a vendor folder
        {"image/png", "(none)"},                        // the user's hidden entry shadows the system's
        {"application/x-velmo-test", "writer.desktop"}, // declared by an entry, chosen by no list
        {"image/gif", "writer.desktop"},                // the older list of the system
        {"application/x-velmo-nothing", "(none)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(idOf(plain.defaultApplicationForMimeType(QString::fromUtf8(c.type))),
                  QString::fromUtf8(c.id))
            << c.type;
    // The list of the running desktop comes first.
    EXPECT_EQ(idOf(applications({QStringLiteral("xfce")})
                       .defaultApplicationForMimeType(QStringLiteral("text/plain"))),
              QStringLiteral("vendor-paint.desktop"));

    const std::optional<DesktopApplication> writer =
        plain.defaultApplicationForFile(dir.file(QStringLiteral("a.txt")));
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->name, QStringLiteral("Writer"));
    EXPECT_EQ(writer->entryPath, dir.file(QStringLiteral("usr/applications/writer.desktop")));
    // The quoted program under /opt is not expected to exist on the host, so no executable is
    // resolved.
    EXPECT_EQ(writer->executable, QString()); // its program is not installed
}

TEST_F(DesktopApplicationsTest, NamesTheApplicationOfAProgram)
{
    // Canonical, since /bin may itself be a link; the returned executable is compared with this
    // path.
    const QString shell = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath();
    // The program here is sh, found after skipping env and the TERM=x assignment; both entries run
    // the same shell and the test expects a-terminal.desktop.
    entry(QStringLiteral("share"), QStringLiteral("a-terminal.desktop"),
          "Name=Terminal\nExec=env TERM=x sh -l");
    // The \s escape is decoded to a space, and this copy in share shadows the usr entry of the
    // same id.
    entry(QStringLiteral("share"), QStringLiteral("b-shell.desktop"), "Name=Shell\\sWindow\nExec=/bin/sh");
    entry(QStringLiteral("usr"), QStringLiteral("b-shell.desktop"), "Name=Shadowed\nExec=/bin/sh");

    const DesktopApplications found = applications();
    const std::optional<DesktopApplication> first = found.applicationForExecutable(shell);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->desktopId, QStringLiteral("a-terminal.desktop"));
    EXPECT_EQ(first->executable, shell);
    EXPECT_EQ(found.applicationWithId(QStringLiteral("b-shell.desktop"))->name,
              QStringLiteral("Shell Window"));
    EXPECT_FALSE(found.applicationForExecutable(dir.file(QStringLiteral("nothing"))));
    // An id that climbs out of the folders with ".." finds nothing.
    EXPECT_FALSE(found.applicationWithId(QStringLiteral("../b-shell.desktop")));
}

TEST(DesktopApplicationsExecTest, TakesTheProgramOfAnExecLine)
{
    // Cases: a field code dropped, leading blanks, a quoted path with a space, an escaped quote
    // inside quotes, env with assignments skipped, and an empty line giving an empty program.
    const std::pair<const char *, const char *> cases[] = {
        {"editor %F", "editor"},
        {"  /usr/bin/editor", "/usr/bin/editor"},
        {"\"/opt/My App/run\" --x %U", "/opt/My App/run"},
        {"\"/opt/a\\\"b\" x", "/opt/a\"b"},
        {"env A=1 B=2 editor --new", "editor"},
        {"", ""},
    };
    for (const auto &[exec, program] : cases)
        EXPECT_EQ(DesktopApplications::programOfExec(QString::fromUtf8(exec)), QString::fromUtf8(program))
            << exec;
}

TEST_F(DesktopApplicationsTest, SpecialFilesInTheFoldersAreNeitherWaitedForNorReadWithoutEnd)
{
    entry(QStringLiteral("usr"), QStringLiteral("writer.desktop"),
          "Name=Writer\nExec=writer %U\nMimeType=text/plain;");
    // A FIFO as the user's list (no writer ever comes) and an endless device as an entry.
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("config"))));
    const QByteArray fifo = QFile::encodeName(dir.file(QStringLiteral("config/mimeapps.list")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("share/applications"))));
    ASSERT_EQ(
        ::symlink("/dev/zero",
                  QFile::encodeName(dir.file(QStringLiteral("share/applications/zero.desktop"))).constData()),
        0);
    // zero.desktop is listed before writer.desktop, so the lookup must give up on the device and
    // go on to the next choice.
    list(QStringLiteral("etc/mimeapps.list"),
         "[Default Applications]\ntext/plain=zero.desktop;writer.desktop;\n");

    // Run on another thread so that a read that blocks can be noticed by a timeout instead of
    // hanging the test.
    auto answer = std::async(std::launch::async, [this] {
        return idOf(applications().defaultApplicationForMimeType(QStringLiteral("text/plain")));
    });
    const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!answered) {
        // Let a reader stuck in the FIFO go, so that the test can end.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // Asserted only after the release, since the future from std::async waits for its thread when
    // destroyed.
    ASSERT_TRUE(answered) << "the lookup waits on a FIFO";
    EXPECT_EQ(answer.get(), QStringLiteral("writer.desktop"));
}

// With a limit of 50 bytes, the 12-byte file is read and the 100-byte one refused; the error is
// set exactly when no contents come back.
TEST(SmallFileReadTest, OnlySmallRegularFilesAreRead)
{
    testsupport::TempDir dir;
    const QString small = dir.file(QStringLiteral("small"));
    ASSERT_TRUE(testsupport::writeFile(small, "twelve bytes"));
    const QString big = dir.file(QStringLiteral("big"));
    ASSERT_TRUE(testsupport::writeFile(big, QByteArray(100, 'x')));
    const QString fifo = dir.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.file(QStringLiteral("link"));
    ASSERT_EQ(::symlink("small", QFile::encodeName(link).constData()), 0);

    using platform::FinalLink;
    const struct
    {
        const char *name;
        QString path;
        // Whether a link as the last component is refused or followed; the two link cases differ
        // only in this.
        FinalLink links;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"small file", small, FinalLink::Refuse, QByteArray("twelve bytes")},
        {"too large", big, FinalLink::Refuse, std::nullopt},
        {"FIFO", fifo, FinalLink::Follow, std::nullopt},
        {"endless device", QStringLiteral("/dev/zero"), FinalLink::Follow, std::nullopt},
        {"link refused", link, FinalLink::Refuse, std::nullopt},
        {"link followed", link, FinalLink::Follow, QByteArray("twelve bytes")},
        {"missing", dir.file(QStringLiteral("missing")), FinalLink::Follow, std::nullopt},
        {"folder", dir.path(), FinalLink::Follow, std::nullopt},
    };
    for (const auto &c : cases) {
        platform::Error error;
        EXPECT_EQ(platform::readSmallRegularFile(c.path, 50, c.links, &error), c.expected) << c.name;
        EXPECT_EQ(error.isNull(), c.expected.has_value()) << c.name;
    }
}
