#include "platform/fs/FileSystemFlush.h"

#include "TestSupport.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::FileSystemFlush;

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

// A flush of the file system that the test holds: flush number n (from 1) waits until the test
// releases it, and answers the errno planned for it.
class HeldFlush
{
public:
    FileSystemFlush::FlushFunction function()
    {
        return [this](int) {
            std::unique_lock lock(m_mutex);
            const int number = ++m_started;
            m_changed.notify_all();
            m_changed.wait_for(lock, kLimit, [&] { return m_released >= number; });
            const auto planned = failures.find(number);
            return planned == failures.end() ? 0 : planned->second;
        };
    }
    void releaseUpTo(int number)
    {
        std::lock_guard lock(m_mutex);
        m_released = number;
        m_changed.notify_all();
    }
    bool waitForStart(int number)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kLimit, [&] { return m_started >= number; });
    }
    int started() const
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    std::map<int, int> failures; // flush number -> errno; set before the flushes

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_started = 0;
    int m_released = 1 << 30;
};

bool waitUntil(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class FileSystemFlushTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_folder, 0);
    }
    void TearDown() override { ::close(m_folder); }

    FileSystemFlush::Writer enrol(FileSystemFlush &group)
    {
        platform::Error error;
        FileSystemFlush::Writer writer = group.enrol(m_folder, m_dir.path(), &error);
        EXPECT_TRUE(writer.isValid()) << error.toString().toStdString();
        return writer;
    }

    testsupport::TempDir m_dir;
    int m_folder = -1;
};

} // namespace

// Writers asking while a flush runs do not take it (it may have started before their last write):
// they wait for the next one, which all of them share.
TEST_F(FileSystemFlushTest, WritersAskingTogetherShareOneFlushThatStartsAfterTheyAsked)
{
    constexpr int kWriters = 6;
    HeldFlush held;
    held.releaseUpTo(0);
    FileSystemFlush group(held.function());
    std::vector<FileSystemFlush::Writer> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.push_back(enrol(group));

    std::atomic<int> answered = 0;
    std::atomic<int> failed = 0;
    std::vector<std::thread> threads;
    const auto ask = [&](int i) {
        threads.emplace_back([&, i] {
            if (!writers[i].flush())
                ++failed;
            ++answered;
        });
    };
    ask(0);
    ASSERT_TRUE(held.waitForStart(1));
    for (int i = 1; i < kWriters; ++i)
        ask(i);
    ASSERT_TRUE(waitUntil([&] { return group.waitingWriters() == kWriters - 1; }));

    held.releaseUpTo(1);
    ASSERT_TRUE(held.waitForStart(2));
    ASSERT_TRUE(waitUntil([&] { return answered == 1; }));
    // The others are answered by the flush that started after they asked: one of them makes it.
    EXPECT_TRUE(waitUntil([&] { return group.waitingWriters() == kWriters - 2; }));
    EXPECT_EQ(answered, 1);

    held.releaseUpTo(2);
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(answered, kWriters);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(group.flushCount(), 2u);
    EXPECT_EQ(held.started(), 2);
}

// A flush that fails is told to every writer enrolled before it: those it served, one that asked
// while it ran (served by the next, which succeeds), and one asking long after. Each hears it once;
// a writer enrolled after it never does.
TEST_F(FileSystemFlushTest, AFailedFlushIsToldToEveryWriterItCovered)
{
    HeldFlush held;
    held.failures[1] = EIO;
    held.releaseUpTo(0);
    FileSystemFlush group(held.function());
    FileSystemFlush::Writer first = enrol(group);
    FileSystemFlush::Writer during = enrol(group);
    FileSystemFlush::Writer later = enrol(group);

    platform::Error firstError;
    platform::Error duringError;
    bool firstFlushed = true;
    bool duringFlushed = true;
    std::thread firstThread([&] { firstFlushed = first.flush(&firstError); });
    ASSERT_TRUE(held.waitForStart(1));
    std::thread duringThread([&] { duringFlushed = during.flush(&duringError); });
    ASSERT_TRUE(waitUntil([&] { return group.waitingWriters() == 1; }));
    held.releaseUpTo(1 << 30);
    firstThread.join();
    duringThread.join();
    EXPECT_EQ(group.flushCount(), 2u);

    platform::Error laterError;
    const bool laterFlushed = later.flush(&laterError);
    FileSystemFlush::Writer afterwards = enrol(group);
    platform::Error afterwardsError;
    const bool afterwardsFlushed = afterwards.flush(&afterwardsError);

    struct Case
    {
        const char *writer;
        bool flushed;
        const platform::Error &error;
        bool expected;
    };
    const Case cases[] = {
        {"served by the failed flush", firstFlushed, firstError, false},
        {"asked while it ran", duringFlushed, duringError, false},
        {"asked after it", laterFlushed, laterError, false},
        {"enrolled after it", afterwardsFlushed, afterwardsError, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        EXPECT_EQ(c.flushed, c.expected);
        if (!c.expected) {
            EXPECT_EQ(c.error, platform::Error::fromErrno(EIO, platform::FileAccess::Write, m_dir.path()))
                << c.error.toString().toStdString();
        }
    }
    // Told once: the next flushes end well.
    EXPECT_TRUE(first.flush());
    EXPECT_TRUE(during.flush());
    EXPECT_TRUE(later.flush());
}

// The program's flush is syncfs, through a file of the coordinator's own: a writer's own descriptor
// is left as it was, and the file system is let go once the last writer leaves.
TEST_F(FileSystemFlushTest, FlushesTheRealFileSystem)
{
    FileSystemFlush group;
    {
        FileSystemFlush::Writer writer = enrol(group);
        ASSERT_TRUE(
            testsupport::writeFile(m_dir.file(QStringLiteral("written")), testsupport::pattern(5000)));
        platform::Error error;
        EXPECT_TRUE(writer.flush(&error)) << error.toString().toStdString();
        EXPECT_TRUE(writer.flush(&error)) << error.toString().toStdString();
    }
    EXPECT_EQ(group.flushCount(), 2u);
    FileSystemFlush::Writer unenrolled;
    EXPECT_FALSE(unenrolled.flush());
}
