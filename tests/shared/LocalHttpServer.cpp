/*
 * Runs a QTcpServer on a loopback port picked by the system, inside this thread's own event loop.
 * The constructor starts the thread and blocks until run() has bound the port. Each connection's
 * bytes are buffered until a blank line ends a request head, and the head is appended under
 * m_mutex with a wake-up for waitForRequests. Unless silent, each head gets an empty 204 reply and
 * its connection is closed. The destructor stops the loop with quit() and joins the thread.
 */
#include "LocalHttpServer.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

LocalHttpServer::LocalHttpServer(bool silent)
    : m_silent(silent)
{
    start();
    // Blocks until run() has set m_port, so port() and baseUrl() are usable as soon as
    // construction returns.
    m_ready.acquire();
}

LocalHttpServer::~LocalHttpServer()
{
    quit();
    wait();
}

QByteArray LocalHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port);
}

QList<QByteArray> LocalHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<QByteArray> LocalHttpServer::requestLines() const
{
    QList<QByteArray> lines;
    for (const QByteArray &request : requests())
        lines.append(request.left(request.indexOf("\r\n")));
    return lines;
}

bool LocalHttpServer::waitForRequests(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // The loop handles spurious wake-ups and wake-ups for fewer than count requests. Because every
    // wait uses the same deadline, the total wait stays bounded by timeoutMs.
    while (m_requests.size() < count) {
        // On time-out the count is checked once more, in case the last request was appended just
        // as the deadline passed.
        if (!m_arrived.wait(&m_mutex, deadline))
            return m_requests.size() >= count;
    }
    return true;
}

void LocalHttpServer::run()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is read back on the next line.
    server.listen(QHostAddress::LocalHost, 0);
    m_port = server.serverPort();
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Unfinished data is kept in a dynamic property on the socket, so each connection
                // builds up its own bytes across readyRead calls.
                QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
                socket->setProperty("buffer", buffer);
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Bytes after the blank line stay buffered for a following request, and one head
                // is taken per readyRead call.
                socket->setProperty("buffer", buffer.mid(end + 4));
                {
                    QMutexLocker lock(&m_mutex);
                    // The stored head leaves out its terminating CRLFCRLF.
                    m_requests.append(buffer.left(end));
                    m_arrived.wakeAll();
                }
                if (!m_silent) {
                    socket->write(
                        "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                }
            });
        }
    });
    // Released only after the connection handler is in place and m_port is known. exec() then
    // serves until quit().
    m_ready.release();
    exec();
}

} // namespace testsupport
