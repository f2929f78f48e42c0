#include "platform/instance/SingleInstance.h"

#include "platform/Log.h"
#include "platform/archive/ByteReader.h"
#include "platform/archive/ByteWriter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr quint32 kMagic = 0x494d4c56; // "VLMI"
constexpr int kHeaderBytes = 8;        // magic, payload length
constexpr int kWaitMs = 30000;

Error instanceError(const QString &text, int errnum = 0)
{
    Error made = errnum ? Error::fromErrno(errnum, FileAccess::Write, text) : Error::app(0, text);
    VLOG_ERROR(QStringLiteral("Instance Error: ") + made.toString());
    return made;
}

// Makes `path` and its missing folders (mode 0700). `path` and the folder above it must be folders of
// ours (not links) that no other user may change, so that nobody can put anything in the way.
bool ensureOwnFolder(const QString &path, Error *error)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(path); !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            break;
        folder = up;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            const Error e = instanceError(folder, errno);
            if (error)
                *error = e;
            return false;
        }
    }
    // The root (the user's state folder) may be open to the user's group; our own folder is not.
    const QString root = QFileInfo(path).path();
    for (const QString &folder : {root, path}) {
        const QByteArray native = QFile::encodeName(folder);
        struct stat st = {};
        const bool own =
            ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
        if (!own || (st.st_mode & 002) != 0) {
            const Error e = instanceError(
                QStringLiteral("the folder %1 is not a folder of this user that only the user may change")
                    .arg(folder));
            if (error)
                *error = e;
            return false;
        }
        if (folder == path && (st.st_mode & 020) != 0 &&
            ::chmod(native.constData(), st.st_mode & 0755) != 0) {
            const Error e = instanceError(folder, errno);
            if (error)
                *error = e;
            return false;
        }
    }
    return true;
}

// Makes `path` (mode 0700) or accepts it when it is a folder of ours with exactly that mode.
bool ensurePrivateFolder(const QString &path, Error *error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        const Error e = instanceError(path, errno);
        if (error)
            *error = e;
        return false;
    }
    struct stat st = {};
    if (::lstat(native.constData(), &st) != 0) {
        const Error e = instanceError(path, errno);
        if (error)
            *error = e;
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700) {
        const Error e = instanceError(
            QStringLiteral("the runtime folder %1 is not a private folder of this user").arg(path));
        if (error)
            *error = e;
        return false;
    }
    return true;
}

QByteArray encodeMessage(const QStringList &paths)
{
    ByteWriter payload;
    payload.put<quint32>(quint32(paths.size()));
    for (const QString &path : paths)
        payload.putLengthPrefixed(path.toUtf8());
    ByteWriter message;
    message.put<quint32>(kMagic);
    message.put<quint32>(quint32(payload.data().size()));
    message.putRaw(payload.data());
    return message.data();
}

// The paths of a complete payload; nullopt when it is not one well-formed list.
std::optional<QList<QByteArray>> decodePayload(QByteArrayView payload)
{
    ByteReader reader(payload);
    quint32 count = 0;
    if (!reader.get(&count))
        return std::nullopt;
    QList<QByteArray> paths;
    for (quint32 i = 0; i < count; ++i) {
        QByteArrayView bytes;
        if (!reader.getLengthPrefixed(&bytes, SingleInstance::kMaxPathBytes))
            return std::nullopt;
        paths.append(bytes.toByteArray());
    }
    if (!reader.atEnd())
        return std::nullopt;
    return paths;
}

// The path when it is valid UTF-8, absolute, without NUL, and names an existing entry (not followed).
std::optional<QString> acceptablePath(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.front() != '/' || bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = decoder.decode(bytes);
    if (decoder.hasError() || path.toUtf8() != bytes)
        return std::nullopt;
    struct stat st = {};
    if (::lstat(bytes.constData(), &st) != 0)
        return std::nullopt;
    return path;
}

} // namespace

// The timer of one waiting connection; a child of its socket, so that it goes with it.
class ConnectionTimer : public QObject
{
public:
    using QObject::QObject;
    std::unique_ptr<Timer> timer;
};

SingleInstance::SingleInstance(QString folder, TimerFactory timers, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_timers(timers ? std::move(timers) : qtTimerFactory())
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockFilePath() const
{
    return m_folder + QStringLiteral("/instance.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/instance.socket");
}

QString SingleInstance::privateRuntimeFolder(const QString &xdgRuntimeDir, const QString &fallbackRoot,
                                             Error *error)
{
    if (QDir::isAbsolutePath(xdgRuntimeDir)) {
        const QString folder = QDir::cleanPath(xdgRuntimeDir) + QStringLiteral("/Velmo");
        return ensurePrivateFolder(folder, error) ? folder : QString();
    }
    const QString parent = QDir::cleanPath(fallbackRoot) + QStringLiteral("/Velmo");
    const QString folder = parent + QStringLiteral("/Instance");
    return ensureOwnFolder(parent, error) && ensurePrivateFolder(folder, error) ? folder : QString();
}

QString SingleInstance::defaultRuntimeFolder(Error *error)
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return privateRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), stateHome, error);
}

SingleInstance::Outcome SingleInstance::start(const QStringList &paths, Error *error)
{
    if (m_server)
        return Outcome::Primary;
    if (!ensurePrivateFolder(m_folder, error))
        return Outcome::Failed;

    // A lock whose owner died is stale and taken over; a live owner's lock never goes stale by age.
    auto lock = std::make_unique<QLockFile>(lockFilePath());
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        QFile::setPermissions(lockFilePath(), QFile::ReadOwner | QFile::WriteOwner);
        return listen(error) ? Outcome::Primary : Outcome::Failed;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        const Error e = instanceError(QStringLiteral("cannot take the lock file %1").arg(lockFilePath()));
        if (error)
            *error = e;
        return Outcome::Failed;
    }
    return handOver(paths, error) ? Outcome::HandedOver : Outcome::Failed;
}

bool SingleInstance::listen(Error *error)
{
    // A socket left by an instance that died is in the way; only the lock's holder gets here.
    QLocalServer::removeServer(socketPath());
    auto *server = new QLocalServer(this);
    if (!server->listen(socketPath())) {
        const Error e =
            instanceError(QStringLiteral("cannot listen on %1: %2").arg(socketPath(), server->errorString()));
        delete server;
        if (error)
            *error = e;
        return false;
    }
    if (::chmod(QFile::encodeName(socketPath()).constData(), 0600) != 0) {
        const Error e = instanceError(socketPath(), errno);
        delete server;
        if (error)
            *error = e;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::handOver(const QStringList &paths, Error *error)
{
    // The running instance refuses a message with a path it cannot take: such a path is left out here,
    // so that the others still arrive.
    QStringList sendable;
    for (const QString &path : paths) {
        if (path.toUtf8().size() <= kMaxPathBytes)
            sendable.append(path);
        else
            VLOG_WARN(QStringLiteral("Instance Warning: a path of more than %1 bytes is not handed over")
                          .arg(kMaxPathBytes));
    }
    if (sendable.isEmpty() && !paths.isEmpty()) {
        const Error e = instanceError(QStringLiteral("no path short enough to hand over"));
        if (error)
            *error = e;
        return false;
    }
    const QByteArray message = encodeMessage(sendable);
    if (message.size() > kHeaderBytes + kMaxMessageBytes) {
        const Error e = instanceError(QStringLiteral("too many paths to hand over"));
        if (error)
            *error = e;
        return false;
    }
    // The running instance takes its lock just before it listens: a start in between retries briefly.
    QLocalSocket socket;
    QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(kWaitMs))
            break;
        if (deadline.hasExpired()) {
            const Error e = instanceError(
                QStringLiteral("cannot reach the running instance: %1").arg(socket.errorString()));
            if (error)
                *error = e;
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kWaitMs)) {
            const Error e =
                instanceError(QStringLiteral("cannot hand the paths over: %1").arg(socket.errorString()));
            if (error)
                *error = e;
            return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMs);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // A connection that says nothing must not keep a descriptor for ever: each waits a few
        // seconds at most, and the oldest makes way when too many wait at once.
        m_pending.removeAll(nullptr);
        if (m_pending.size() >= kMaxPendingConnections)
            dropConnection(m_pending.constFirst(), QStringLiteral("too many connections waiting"));
        m_pending.append(socket);
        auto *timer = new ConnectionTimer(socket);
        timer->timer = m_timers();
        m_connectionTimers.insert(socket, timer->timer.get());
        timer->timer->start(kMessageTimeout, false, [this, socket] {
            dropConnection(socket, QStringLiteral("no whole message in time"));
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            settle(socket);
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    }
}

void SingleInstance::settle(QLocalSocket *socket)
{
    m_pending.removeAll(socket);
    if (Timer *timer = m_connectionTimers.take(socket))
        timer->stop();
}

void SingleInstance::dropConnection(QLocalSocket *socket, const QString &why)
{
    VLOG_WARN(QStringLiteral("Instance Warning: a message on the instance socket was dropped (%1)").arg(why));
    settle(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    // The bytes of an unfinished message wait in the socket's buffer; a message is read whole.
    const auto drop = [this, socket](const QString &why) { dropConnection(socket, why); };
    if (socket->bytesAvailable() < kHeaderBytes)
        return;
    // The reader views its input: the peeked bytes must outlive it.
    const QByteArray headerBytes = socket->peek(kHeaderBytes);
    ByteReader header(headerBytes);
    quint32 magic = 0;
    quint32 length = 0;
    header.get(&magic);
    header.get(&length);
    if (magic != kMagic)
        return drop(QStringLiteral("not a list of paths"));
    if (length > quint32(kMaxMessageBytes))
        return drop(QStringLiteral("too long"));
    if (socket->bytesAvailable() < kHeaderBytes + qint64(length))
        return;
    socket->skip(kHeaderBytes);
    const QByteArray payload = socket->read(length);
    if (socket->bytesAvailable() > 0)
        return drop(QStringLiteral("more than one message"));
    const auto decoded = decodePayload(payload);
    if (!decoded)
        return drop(QStringLiteral("malformed"));

    settle(socket);
    socket->disconnect(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    if (decoded->isEmpty()) {
        Q_EMIT reopenRequested();
        return;
    }
    QStringList accepted;
    for (const QByteArray &bytes : *decoded) {
        if (auto path = acceptablePath(bytes))
            accepted.append(*path);
    }
    if (accepted.size() < decoded->size()) {
        VLOG_WARN(QStringLiteral(
                      "Instance Warning: %1 of %2 handed-over paths dropped (relative, missing or not UTF-8)")
                      .arg(decoded->size() - accepted.size())
                      .arg(decoded->size()));
    }
    if (!accepted.isEmpty())
        Q_EMIT pathsReceived(accepted);
}

} // namespace platform
