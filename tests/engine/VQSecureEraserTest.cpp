#include "engine/eraser/VQSecureEraser.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QUuid>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::writeFile;

namespace {

using Method = VQFileRemoveOperation::Method;

// A vault-like folder with one transfer folder holding `contents` in a file.
QString makeTransferFolder(const QString &vaultFolder, const QByteArray &contents)
{
    const QString transfer =
        vaultFolder + QStringLiteral("/.vvault_temp/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    writeFile(transfer + QStringLiteral("/item/file.bin"), contents);
    return transfer;
}

bool isEmptyOrMissing(const QString &path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// The path is moved into the staging folder and removed there; the same path twice in a row is
// removed once; once done it may be queued again.
TEST(VQSecureEraserTest, StagesAndRemovesEachPathOnce)
{
    testsupport::TempDir dir;
    const QString vault = dir.file(QStringLiteral("V.vvault"));
    std::atomic<int> methodsRead = 0;
    auto eraser = std::make_shared<VQSecureEraser>([&] {
        ++methodsRead;
        return Method{true, 5}; // an unknown mode erases like mode 0
    });
    const QString transfer = makeTransferFolder(vault, testsupport::pattern(3 * 1048576 + 7));
    int errors = 0;
    eraser->securelyRemoveFileAtPath(transfer, [&](const platform::Error &) { ++errors; });
    eraser->securelyRemoveFileAtPath(transfer, [&](const platform::Error &) { ++errors; });
    eraser->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(transfer));
    EXPECT_TRUE(isEmptyOrMissing(vault + QStringLiteral("/.VSETemp")));
    EXPECT_TRUE(QFileInfo(vault + QStringLiteral("/.VSETemp")).isDir());
    EXPECT_EQ(methodsRead, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(eraser->removeInProgress());

    ASSERT_TRUE(writeFile(transfer + QStringLiteral("/again"), "x"));
    eraser->securelyRemoveFileAtPath(transfer, {});
    eraser->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(transfer));
    EXPECT_EQ(methodsRead, 2);
}

// A staging folder found open to others is made private before the user's data is moved into it.
TEST(VQSecureEraserTest, AStagingFolderOpenToOthersIsMadePrivateFirst)
{
    testsupport::TempDir dir;
    const QString vault = dir.file(QStringLiteral("V.vvault"));
    const QString staging = vault + QStringLiteral("/.VSETemp");
    const QString transfer = makeTransferFolder(vault, "plain");
    ASSERT_TRUE(QDir().mkpath(staging));
    ASSERT_EQ(::chmod(QFile::encodeName(staging).constData(), 0777), 0);
    auto eraser = std::make_shared<VQSecureEraser>([] { return Method{true, 0}; });
    int errors = 0;
    eraser->securelyRemoveFileAtPath(transfer, [&](const platform::Error &) { ++errors; });
    eraser->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(transfer));
    EXPECT_EQ(errors, 0);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(staging).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A cancel drops the removals not started; their paths are no longer pending, so that they can be
// queued again later.
TEST(VQSecureEraserTest, CancelDropsWaitingRemovalsAndForgetsThem)
{
    testsupport::TempDir dir;
    const QString vault = dir.file(QStringLiteral("V.vvault"));
    std::mutex gate;
    gate.lock();
    auto eraser = std::make_shared<VQSecureEraser>([&] {
        std::lock_guard wait(gate); // the first removals hold the queue here
        return Method{false, 0};
    });
    QStringList transfers;
    for (int i = 0; i < 7; ++i) {
        transfers.append(makeTransferFolder(vault, "data"));
        eraser->securelyRemoveFileAtPath(transfers.last(), {});
    }
    eraser->cancel();
    gate.unlock();
    eraser->waitUntilIdle();
    EXPECT_FALSE(eraser->removeInProgress());
    const auto left = std::count_if(transfers.cbegin(), transfers.cend(),
                                    [](const QString &t) { return QFileInfo::exists(t); });
    EXPECT_GE(left, 3); // at most four had started
    for (const QString &transfer : transfers)
        eraser->securelyRemoveFileAtPath(transfer, {});
    eraser->waitUntilIdle();
    for (const QString &transfer : transfers)
        EXPECT_FALSE(QFileInfo::exists(transfer)) << transfer.toStdString();
}

// A removal that leaves part of its tree (here another mount inside it, which is never entered) is
// told once: to the caller's handler, or, when the caller asked for no report, in one error line of
// the log. What stays may hold the user's data, and nothing else tells of it.
TEST(VQSecureEraserTest, ARemovalThatLeavesPartOfItsTreeIsToldOnce)
{
    struct Case
    {
        bool withHandler;
        int handlerCalls;
        int logLines;
    };
    for (const Case &c : {Case{false, 0, 1}, Case{true, 1, 0}}) {
        SCOPED_TRACE(c.withHandler ? "with a handler" : "without a handler");
        testsupport::TempDir dir;
        const QString vault = dir.file(QStringLiteral("V.vvault"));
        const QString transfer = makeTransferFolder(vault, "plain");
        const QString mountPoint = transfer + QStringLiteral("/item/mnt");
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        testsupport::LogCapture log;
        std::atomic<int> handlerCalls = 0;
        QString mountFailure;
        // The eraser's workers start on this thread, so they see the mount; the namespace, and the
        // mount with it, ends with them.
        const QString failure = fstest::runInPrivateMountNamespace([&] {
            mountFailure = fstest::mountTmpfs(mountPoint);
            if (!mountFailure.isEmpty())
                return;
            auto eraser = std::make_shared<VQSecureEraser>([] { return Method{false, 0}; });
            VQSecureEraser::ErrorBlock handler;
            if (c.withHandler)
                handler = [&](const platform::Error &) { ++handlerCalls; };
            eraser->securelyRemoveFileAtPath(transfer, handler);
            eraser->waitUntilIdle();
        });
        if (!failure.isEmpty() || !mountFailure.isEmpty())
            GTEST_SKIP() << qPrintable(failure + mountFailure);
        EXPECT_EQ(handlerCalls, c.handlerCalls);
        const QStringList told = log.lines().filter(QStringLiteral("is not removed"));
        EXPECT_EQ(told.size(), c.logLines) << log.lines().join(QLatin1Char('\n')).toStdString();
        for (const QString &line : told)
            EXPECT_TRUE(line.startsWith(QStringLiteral("error: Eraser: "))) << line.toStdString();
    }
}

// On an ext4 volume of its own, a marker written into an erased file is found nowhere on the device
// afterwards; erased without overwriting, it still is (so the search can find it).
TEST(VQSecureEraserTest, OverwrittenDataIsGoneFromTheDevice)
{
    testsupport::TempDir dir;
    const QString image = dir.file(QStringLiteral("volume.img"));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(64 * 1048576));
    }
    QProcess mkfs;
    mkfs.start(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image});
    if (!mkfs.waitForFinished(120000) || mkfs.exitCode() != 0)
        GTEST_SKIP() << "mkfs.ext4 is not available: " << mkfs.readAllStandardError().toStdString();
    QProcess losetup;
    losetup.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
    if (!losetup.waitForFinished(60000) || losetup.exitCode() != 0)
        GTEST_SKIP() << "no loop device could be set up: " << losetup.readAllStandardError().toStdString();
    const QByteArray device = losetup.readAllStandardOutput().trimmed();
    const QByteArray erased = "ERASED-MARKER-" + QUuid::createUuid().toByteArray();
    const QByteArray kept = "PLAIN-MARKER-" + QUuid::createUuid().toByteArray();
    const QString mountPoint = dir.file(QStringLiteral("mnt"));
    QDir().mkpath(mountPoint);
    QString mountFailure;
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        if (::mount(device.constData(), QFile::encodeName(mountPoint).constData(), "ext4", 0, nullptr) != 0) {
            mountFailure = QStringLiteral("mounting the image failed: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const QString vault = mountPoint + QStringLiteral("/V.vvault");
        const QString secure = makeTransferFolder(vault, erased.repeated(4096));
        const QString plain = makeTransferFolder(vault, kept.repeated(4096));
        ::sync();
        auto secureEraser = std::make_shared<VQSecureEraser>([] { return Method{true, 0}; });
        secureEraser->securelyRemoveFileAtPath(secure, {});
        secureEraser->waitUntilIdle();
        auto plainEraser = std::make_shared<VQSecureEraser>([] { return Method{false, 0}; });
        plainEraser->securelyRemoveFileAtPath(plain, {});
        plainEraser->waitUntilIdle();
        EXPECT_FALSE(QFileInfo::exists(secure));
        EXPECT_FALSE(QFileInfo::exists(plain));
        ::umount(QFile::encodeName(mountPoint).constData());
    });
    QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), QString::fromLatin1(device)});
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << qPrintable(failure + mountFailure);
    const QByteArray contents = testsupport::readFile(image);
    EXPECT_FALSE(contents.contains(erased));
    EXPECT_TRUE(contents.contains(kept));
}

// Only what a file holds is overwritten: its holes stay holes (the file takes no more room on the
// disk than it did), and every byte of data it had is replaced, whatever the method.
TEST(VQSecureEraserTest, OverwritesOnlyTheDataOfASparseFile)
{
    constexpr qint64 kSize = 64 * 1048576;
    const QByteArray data(16384, 'D');
    const qint64 dataAt[] = {0, 32 * 1048576, kSize - 16384};
    for (uint mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        testsupport::TempDir dir;
        const QByteArray path = QFile::encodeName(dir.file(QStringLiteral("sparse.img")));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        for (const qint64 at : dataAt)
            ASSERT_EQ(::pwrite(fd, data.constData(), size_t(data.size()), at), data.size());
        ASSERT_EQ(::fsync(fd), 0);
        struct stat before = {};
        ASSERT_EQ(::fstat(fd, &before), 0);
        if (before.st_blocks * 512 >= kSize / 2) {
            ::close(fd);
            GTEST_SKIP() << "the file system of the temporary folder keeps no holes";
        }
        platform::Error error;
        for (int pass = 0; pass < VQFileRemoveOperation::passesForMode(mode); ++pass)
            ASSERT_TRUE(VQFileRemoveOperation::overwrite(fd, quint64(kSize), mode, pass, &error))
                << error.toString().toStdString();
        ASSERT_EQ(::fsync(fd), 0);
        struct stat after = {};
        ASSERT_EQ(::fstat(fd, &after), 0);
        EXPECT_EQ(after.st_size, kSize);
        EXPECT_LE(after.st_blocks, before.st_blocks) << "holes were written";
        QByteArray back(data.size(), Qt::Uninitialized);
        for (const qint64 at : dataAt) {
            ASSERT_EQ(::pread(fd, back.data(), size_t(back.size()), at), back.size());
            EXPECT_NE(back, data) << "data left at " << at;
            if (mode != 1) {
                EXPECT_EQ(back, QByteArray(data.size(), '\0')) << "the last pass writes zeros";
            }
        }
        ::close(fd);
    }
}

// A stopped removal (the end of the run) stops its overwrite before the next chunk, however large the
// file: what is left of it waits for the next opening of its vault. The stop is no failure to report.
TEST(VQSecureEraserTest, AStopEndsAnOverwriteBeforeItsNextChunk)
{
    const QByteArray data(4 * 1048576, 'D');
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("large.bin"));
    ASSERT_TRUE(testsupport::writeFile(path, data));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::atomic<bool> stop = true;
    for (const bool allocated : {false, true}) {
        SCOPED_TRACE(allocated);
        platform::Error error;
        EXPECT_FALSE(
            VQFileRemoveOperation::overwrite(fd, quint64(data.size()), 0, 0, &error, allocated, &stop));
        EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
    }
    ::close(fd);
    EXPECT_EQ(testsupport::readFile(path), data);
}

// The end of the run leaves nothing of the removals behind: those still running when the overwrite's
// time is up stop overwriting and truncate and unlink the rest, and those not started yet run too,
// without overwriting (a cancel would leave them in full). A file with a name outside the tree keeps
// its data.
TEST(VQSecureEraserTest, TheEndRemovesWithoutOverwritingWhatTheOverwriteCannotFinishInTime)
{
    testsupport::TempDir dir;
    const QString vault = dir.file(QStringLiteral("V.vvault"));
    const QString outside = dir.file(QStringLiteral("outside.bin"));
    ASSERT_TRUE(writeFile(outside, "kept by its other name"));
    QSemaphore started;
    QSemaphore gate;
    auto eraser = std::make_shared<VQSecureEraser>(
        [&] {
            started.release();
            gate.acquire(); // the first removals hold the queue here
            return Method{true, 2};
        },
        VQSecureEraser::EndLimits{std::chrono::milliseconds(0), std::chrono::milliseconds(60000)});
    QStringList transfers;
    for (int i = 0; i < VQSecureEraser::kQueueWidth + 3; ++i) {
        transfers.append(makeTransferFolder(vault, QByteArray(8 << 20, 'P')));
        if (i == 0)
            ASSERT_EQ(::link(QFile::encodeName(outside).constData(),
                             QFile::encodeName(transfers.last() + QStringLiteral("/item/link")).constData()),
                      0);
        eraser->securelyRemoveFileAtPath(transfers.last(), {});
    }
    ASSERT_TRUE(started.tryAcquire(VQSecureEraser::kQueueWidth, 30000));

    std::atomic<bool> stopped = false;
    std::thread end([&] { stopped = eraser->stopRemovals(); });
    gate.release(VQSecureEraser::kQueueWidth + 3);
    end.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(eraser->removeInProgress());
    for (const QString &transfer : transfers)
        EXPECT_FALSE(QFileInfo::exists(transfer)) << transfer.toStdString();
    EXPECT_TRUE(isEmptyOrMissing(vault + QStringLiteral("/.VSETemp")));
    EXPECT_EQ(testsupport::readFile(outside), "kept by its other name");

    // Once the run's end has passed, the eraser overwrites again: it reads the method.
    while (started.tryAcquire()) {
    }
    const QString later = makeTransferFolder(vault, "later");
    eraser->securelyRemoveFileAtPath(later, {});
    gate.release();
    EXPECT_TRUE(started.tryAcquire(1, 30000));
    eraser->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(later));
}

// The end waits for the removals a limited time: one that does not return by then is left running
// (false), and the caller ends the process without waiting for it.
TEST(VQSecureEraserTest, TheEndWaitsForTheRemovalsNoLongerThanItsLimit)
{
    testsupport::TempDir dir;
    const QString vault = dir.file(QStringLiteral("V.vvault"));
    QSemaphore started;
    QSemaphore gate;
    auto eraser = std::make_shared<VQSecureEraser>(
        [&] {
            started.release();
            gate.acquire();
            return Method{true, 0};
        },
        VQSecureEraser::EndLimits{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    const QString transfer = makeTransferFolder(vault, "plain");
    eraser->securelyRemoveFileAtPath(transfer, {});
    ASSERT_TRUE(started.tryAcquire(1, 30000));

    EXPECT_FALSE(eraser->stopRemovals());
    EXPECT_TRUE(eraser->removeInProgress());
    gate.release();
    eraser->waitUntilIdle();
    EXPECT_FALSE(QFileInfo::exists(transfer));
    EXPECT_TRUE(eraser->stopRemovals());
}
