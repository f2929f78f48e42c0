#pragma once

// Helpers of the file-system tests: a thread in a private mount namespace, a thread that runs as an
// unprivileged user, and a capture of the console (standard error).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fstest {

// Runs `body` on a thread of its own after moving that thread into a private mount namespace, so that
// mounts made by `body` are seen by nobody else and vanish with the thread. Returns an empty string,
// or why the namespace could not be had (the caller skips).
// Moves the calling thread into a private mount namespace with private mounts. Returns an empty
// string, or why that could not be done.
inline QString enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS) failed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("making mounts private failed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

inline QString runInPrivateMountNamespace(const std::function<void()> &body)
{
    QString failure;
    std::thread worker([&] {
        failure = enterPrivateMountNamespace();
        if (failure.isEmpty())
            body();
    });
    worker.join();
    return failure;
}

// Mounts a small tmpfs at `path` (inside a private mount namespace); an error text or empty.
inline QString mountTmpfs(const QString &path)
{
    if (::mount("velmo-test", QFile::encodeName(path).constData(), "tmpfs", 0, "size=4m") != 0)
        return QStringLiteral("mounting a tmpfs failed: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// Runs `body` on a thread whose user and group ids are `id` (the raw system calls change only the
// calling thread). Returns an empty string, or why the ids could not be changed.
inline QString runAsUser(uid_t id, const std::function<void()> &body)
{
    QString failure;
    std::thread worker([&] {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, id, id, id) != 0 ||
            ::syscall(SYS_setresuid, id, id, id) != 0) {
            failure = QStringLiteral("dropping privileges failed: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        body();
    });
    worker.join();
    return failure;
}

// Collects what is written to standard error while it lives.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~ConsoleCapture()
    {
        restore();
        std::fclose(m_file);
    }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QByteArray text()
    {
        restore();
        std::rewind(m_file);
        QByteArray all;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            all.append(buffer, qsizetype(n));
        return all;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    std::FILE *m_file = nullptr;
    int m_saved = -1;
};

} // namespace fstest
