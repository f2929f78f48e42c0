#pragma once

// A small HTTP server on 127.0.0.1 with its own thread: records each request's head and answers
// "204 No Content" (or nothing at all, when silent), so that clients may block the test's thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

namespace testsupport {

class LocalHttpServer : public QThread
{
public:
    explicit LocalHttpServer(bool silent = false);
    ~LocalHttpServer() override;

    quint16 port() const { return m_port; }
    QByteArray baseUrl() const;

    // Request heads received so far ("GET /path HTTP/1.1\r\nHeader: ...").
    QList<QByteArray> requests() const;
    // The request lines only ("GET /path HTTP/1.1").
    QList<QByteArray> requestLines() const;
    // Waits until `count` requests have arrived; false after `timeoutMs`.
    bool waitForRequests(int count, int timeoutMs = 10000) const;

protected:
    void run() override;

private:
    const bool m_silent;
    quint16 m_port = 0;
    QSemaphore m_ready;
    mutable QMutex m_mutex;
    mutable QWaitCondition m_arrived;
    QList<QByteArray> m_requests;
};

} // namespace testsupport
