/*
 * Checks that the sizer reports what du would: the allocated 512-byte blocks of an item and
 * everything under it. Links count only their own allocation, hard links count once per name,
 * mounts inside the tree are included, unreadable folders are skipped with a console line, and
 * very large files count their byte size. The display tests check how a byte count becomes a
 * rounded decimal-unit text under the default locale and the installed translations. The last test
 * checks that the sizer leaves BLOCKSIZE unset in the environment.
 */
#include "shared/TKFileSizer.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QTranslator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kNbsp = QString(QChar(0x00a0));

QByteArray native(const QString &path)
{
    // Converts to the file system's encoding so that paths can be passed to the POSIX calls below.
    return QFile::encodeName(path);
}

struct stat status(const QString &path)
{
    // lstat describes a link itself rather than its target; on failure the zeroed struct makes the
    // entry count as zero blocks.
    struct stat st = {};
    ::lstat(native(path).constData(), &st);
    return st;
}

// What du counts for `root`, added up independently of the sizer: st_blocks of every entry.
quint64 blocksOfTree(const QString &root)
{
    quint64 blocks = quint64(status(root).st_blocks);
    // Includes hidden and system entries without following links into other directories. The
    // root's own blocks are added first, and the total is scaled from 512-byte units.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        blocks += quint64(status(it.next()).st_blocks);
    return blocks * 512;
}

TEST(TKFileSizerTest, EmptyOrMissingPathGivesZeroQuietly)
{
    testsupport::TempDir tmp;
    fstest::ConsoleCapture console;
    // Both an empty path and a missing file must give 0 without writing anything to the console.
    EXPECT_EQ(TKFileSizer::itemSizeAtPath(QString()), 0u);
    EXPECT_EQ(TKFileSizer::itemSizeAtPath(tmp.file(QStringLiteral("missing"))), 0u);
    EXPECT_EQ(console.text(), QByteArray());
}

TEST(TKFileSizerTest, UnreadableFolderAddsNothingAndWritesAConsoleLine)
{
    testsupport::TempDir tmp;
    // The tree is open to the unprivileged reader except for "locked".
    ASSERT_EQ(::chmod(native(tmp.path()).constData(), 0755), 0);
    const QString root = tmp.file(QStringLiteral("root"));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/open"), QByteArray(20000, 'o')));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/locked/secret"), QByteArray(20000, 's')));
    ASSERT_EQ(::chmod(native(root + QStringLiteral("/locked")).constData(), 0700), 0);
    ::sync();

    fstest::ConsoleCapture console;
    quint64 size = 0;
    // If the helper reports a failure (for example, it cannot switch users), the test is skipped
    // rather than failed.
    const QString failure = fstest::runAsUser(65534, [&] { size = TKFileSizer::itemSizeAtPath(root); });
    const QByteArray text = console.text();
    if (!failure.isEmpty())
        GTEST_SKIP() << qPrintable(failure);
    // Only the root and "open" are expected; neither the locked folder's contents nor its own
    // blocks are included.
    const quint64 readable =
        quint64(status(root).st_blocks + status(root + QStringLiteral("/open")).st_blocks) * 512;
    EXPECT_EQ(size, readable);
    // The console line must name the unreadable folder's path followed by a colon.
    EXPECT_TRUE(text.contains(native(root + QStringLiteral("/locked: ")))) << text.constData();
}

TEST(TKFileSizerTest, CountsAllocatedBlocksOfTheWholeTree)
{
    testsupport::TempDir tmp;
    const QString root = tmp.file(QStringLiteral("root"));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/a"), QByteArray(10000, 'a')));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/dir/b"), QByteArray(70000, 'b')));
    // Spans several depths, plus an empty folder whose own blocks still count, so that the whole
    // walk is compared with the independent total.
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/dir/sub/c"), QByteArray(1, 'c')));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/empty")));
    ::sync();

    const quint64 file = TKFileSizer::itemSizeAtPath(root + QStringLiteral("/a"));
    EXPECT_EQ(file, quint64(status(root + QStringLiteral("/a")).st_blocks) * 512);
    EXPECT_GE(file, 10000u);
    EXPECT_EQ(TKFileSizer::itemSizeAtPath(root), blocksOfTree(root));
}

TEST(TKFileSizerTest, LinksCountTheirOwnAllocationAndHardLinksCountEachTime)
{
    testsupport::TempDir tmp;
    const QString big = tmp.file(QStringLiteral("big"));
    ASSERT_TRUE(testsupport::writeFile(big, QByteArray(200000, 'x')));
    const QString root = tmp.file(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_EQ(::symlink(native(big).constData(), native(root + QStringLiteral("/link")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", native(root + QStringLiteral("/dangling")).constData()), 0);
    ::sync();
    const quint64 withLinks = TKFileSizer::itemSizeAtPath(root);
    EXPECT_EQ(withLinks, blocksOfTree(root));
    // Staying below the 200000-byte target shows that the symlink was not followed; the dangling
    // link adds only its own blocks.
    EXPECT_LT(withLinks, 200000u);

    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/file"), QByteArray(50000, 'f')));
    ASSERT_EQ(::link(native(root + QStringLiteral("/file")).constData(),
                     native(root + QStringLiteral("/hard")).constData()),
              0);
    ::sync();
    const quint64 fileBlocks = quint64(status(root + QStringLiteral("/file")).st_blocks) * 512;
    // The file and its hard link are two names for one inode, and each name adds the same blocks,
    // so the total grows by twice the file's allocation.
    EXPECT_EQ(TKFileSizer::itemSizeAtPath(root), withLinks + 2 * fileBlocks);
}

TEST(TKFileSizerTest, HugeFilesCountTheirByteSize)
{
    testsupport::TempDir tmp;
    const QString sparse = tmp.file(QStringLiteral("sparse"));
    const int fd = ::open(native(sparse).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 1 << 42 is 4 TiB. ftruncate makes it a sparse file with almost nothing allocated, and file
    // systems that refuse that size skip the test.
    const off_t size = off_t(1) << 42;
    const int result = ::ftruncate(fd, size);
    ::close(fd);
    if (result != 0)
        GTEST_SKIP() << "the file system takes no 4 TiB sparse file: " << std::strerror(errno);
    // Nothing is allocated, but beyond 2^41 - 1 bytes the byte size is what counts.
    EXPECT_EQ(TKFileSizer::itemSizeAtPath(sparse), quint64(size));

    const QString small = tmp.file(QStringLiteral("smallSparse"));
    const int fd2 = ::open(native(small).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd2, 0);
    // A 1 GiB sparse file is below the byte-size threshold, so its allocated blocks count, which
    // is under 1 MiB.
    ASSERT_EQ(::ftruncate(fd2, off_t(1) << 30), 0);
    ::close(fd2);
    EXPECT_EQ(TKFileSizer::itemSizeAtPath(small), quint64(status(small).st_blocks) * 512);
    EXPECT_LT(TKFileSizer::itemSizeAtPath(small), quint64(1) << 20);
}

TEST(TKFileSizerTest, CountsFileSystemsMountedInsideTheTree)
{
    testsupport::TempDir tmp;
    const QString root = tmp.file(QStringLiteral("root"));
    const QString mountPoint = root + QStringLiteral("/mnt");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/outside"), QByteArray(8192, 'o')));
    ::sync();
    const quint64 before = TKFileSizer::itemSizeAtPath(root);

    QString mountFailure;
    quint64 during = 0;
    quint64 expected = 0;
    // The tmpfs mount is made inside a private namespace, so it never shows outside this callback.
    // Both measurements are therefore taken while it is mounted.
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(mountPoint);
        if (!mountFailure.isEmpty())
            return;
        testsupport::writeFile(mountPoint + QStringLiteral("/inside"), QByteArray(100000, 'i'));
        during = TKFileSizer::itemSizeAtPath(root);
        expected = blocksOfTree(root);
    });
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << qPrintable(failure + mountFailure);
    EXPECT_EQ(during, expected);
    // The mount hides the underlying mount-point directory, so its blocks are subtracted from the
    // lower bound, while the 100000 bytes written inside must be added.
    EXPECT_GE(during, before + 100000 - quint64(status(mountPoint).st_blocks) * 512);
}

// Unit texts and "Zero KB" follow the application's translations.
class FakeTranslator : public QTranslator
{
public:
    // Answers only for the "Localizable" context: "Zero KB" with a no-break space becomes "Null
    // KB" and "MB" becomes "Mo". Every other text gets an empty answer, which leaves the original
    // text in place.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "Localizable") != 0)
            return {};
        if (QString::fromUtf8(sourceText) == QStringLiteral("Zero") + kNbsp + QStringLiteral("KB"))
            return QStringLiteral("Null KB");
        if (qstrcmp(sourceText, "MB") == 0)
            return QStringLiteral("Mo");
        return {};
    }
    // Reports itself as non-empty so that it is not treated as a translator with no translations.
    bool isEmpty() const override { return false; }
};

class DisplaySizeTest : public ::testing::Test
{
protected:
    // Fixes the locale to US English so that the decimal separator in the expected texts is a dot;
    // TearDown puts the system locale back.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(DisplaySizeTest, EnglishTexts)
{
    // Units are powers of 1000 and halves round to even: 500 gives 0 KB, 1500 gives 2, 2500 gives
    // 2 and 3500 gives 4. MB keeps one decimal (1250000 gives 1.2), GB two (1.225 gives 1.22), TB
    // three and PB four. Trailing zeros are dropped. Only 0 reads "Zero KB", while 1 byte reads "0
    // KB". 999999 stays "1000 KB" because MB starts at exactly 1000000.
    const std::pair<quint64, const char *> cases[] = {
        {0, "Zero KB"},
        {1, "0 KB"},
        {500, "0 KB"},
        {501, "1 KB"},
        {512, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {2500, "2 KB"},
        {3500, "4 KB"},
        {123456, "123 KB"},
        {999499, "999 KB"},
        {999500, "1000 KB"},
        {999999, "1000 KB"},
        {1000000, "1 MB"},
        {1250000, "1.2 MB"},
        {1350000, "1.4 MB"},
        {1500000, "1.5 MB"},
        {1999999, "2 MB"},
        {12345678, "12.3 MB"},
        {1000000000, "1 GB"},
        {1234500000, "1.23 GB"},
        {1225000000, "1.22 GB"},
        {1235000000, "1.24 GB"},
        {1005000000, "1 GB"},
        {1000000000000, "1 TB"},
        {1234567890123, "1.235 TB"},
        {1000000000000000, "1 PB"},
        {1000000000000000000, "1000 PB"},
        {18446744073709551615ULL, "18446.7441 PB"},
    };
    for (const auto &[size, text] : cases) {
        // The expected texts join number and unit with a no-break space, written here as a plain
        // space for readability.
        const QString expected = QString::fromUtf8(text).replace(QLatin1Char(' '), kNbsp);
        EXPECT_EQ(TKFileSizer::displayItemSizeFromSize(size), expected) << size;
    }
}

TEST_F(DisplaySizeTest, FollowsTheLocaleAndTheTranslations)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Under the German locale the decimal separator becomes a comma, and 1000 KB gets no group
    // separator.
    EXPECT_EQ(TKFileSizer::displayItemSizeFromSize(1500000),
              QStringLiteral("1,5") + kNbsp + QStringLiteral("MB"));
    EXPECT_EQ(TKFileSizer::displayItemSizeFromSize(999999),
              QStringLiteral("1000") + kNbsp + QStringLiteral("KB"));

    FakeTranslator translator;
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(TKFileSizer::displayItemSizeFromSize(0), QStringLiteral("Null KB"));
    EXPECT_EQ(TKFileSizer::displayItemSizeFromSize(2500000),
              QStringLiteral("2,5") + kNbsp + QStringLiteral("Mo"));
    // Only the MB unit is translated, so KB stays as it is, and 2500 rounds to even to give 2.
    EXPECT_EQ(TKFileSizer::displayItemSizeFromSize(2500), QStringLiteral("2") + kNbsp + QStringLiteral("KB"));
    QCoreApplication::removeTranslator(&translator);
}

TEST(TKFileSizerEnvironmentTest, LeavesTheEnvironmentAlone)
{
    // Clears BLOCKSIZE first, so any value present afterwards can only come from the sizer.
    qunsetenv("BLOCKSIZE");
    testsupport::TempDir tmp;
    TKFileSizer::itemSizeAtPath(tmp.path());
    TKFileSizer::displayItemSizeFromSize(1);
    EXPECT_FALSE(qEnvironmentVariableIsSet("BLOCKSIZE"));
}

} // namespace
