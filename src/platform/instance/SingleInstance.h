#pragma once

// One running program per user. The first start holds a lock file and listens on a local socket in a
// folder only the user can enter; a later start hands the paths it was given to that instance through the
// socket and ends. The socket carries one kind of message only: a list of paths.

#include "platform/Error.h"
#include "platform/timers/Timer.h"

#include <QHash>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform {

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Primary,    // this process is the running instance: it holds the lock and listens
        HandedOver, // another instance runs and has been given the paths: this process should end
        Failed      // neither (logged)
    };

    // `folder` holds the lock file and the socket; it must exist, belong to the user and be 0700
    // (see privateRuntimeFolder). `timers` time the connections of later starts (the event loop's
    // timers when empty).
    explicit SingleInstance(QString folder, TimerFactory timers = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `paths` to the one that runs.
    Outcome start(const QStringList &paths, Error *error = nullptr);

    QString lockFilePath() const;
    QString socketPath() const;

    // The user's private folder for the lock and the socket: "Velmo" in `xdgRuntimeDir` when that is
    // absolute, otherwise "Velmo/Instance" in `fallbackRoot`, a folder of the user's own tree (never a
    // shared one such as /tmp, where another user could take the name first). Made 0700 when missing;
    // refused (empty, logged) when it exists and is not a folder of the user's with mode 0700, or is a
    // link, and when `fallbackRoot` or its "Velmo" is not a folder of the user's that others cannot
    // write to.
    static QString privateRuntimeFolder(const QString &xdgRuntimeDir, const QString &fallbackRoot,
                                        Error *error = nullptr);
    // The same for this process: $XDG_RUNTIME_DIR, falling back to the user's state folder
    // ($XDG_STATE_HOME, or ~/.local/state).
    static QString defaultRuntimeFolder(Error *error = nullptr);

    // The largest message accepted, and the longest path in it (bytes of UTF-8).
    static constexpr qsizetype kMaxMessageBytes = 1 << 20;
    static constexpr qsizetype kMaxPathBytes = 4096;
    // A connection that has not delivered its whole message in this time is dropped; of more
    // connections than this waiting at once, the oldest is dropped.
    static constexpr std::chrono::milliseconds kMessageTimeout{5000};
    static constexpr qsizetype kMaxPendingConnections = 16;

Q_SIGNALS:
    // Absolute paths of existing entries handed over by a later start (the others are dropped).
    void pathsReceived(const QStringList &paths);
    // A later start without paths: the running instance is asked to come forward.
    void reopenRequested();

private:
    bool listen(Error *error);
    bool handOver(const QStringList &paths, Error *error);
    void accept();
    void readFrom(QLocalSocket *socket);
    // Closes a connection that has not delivered its message (logged with `why`).
    void dropConnection(QLocalSocket *socket, const QString &why);
    // Takes a connection out of the waiting ones and stops its timer.
    void settle(QLocalSocket *socket);

    QString m_folder;
    TimerFactory m_timers;
    QList<QPointer<QLocalSocket>> m_pending;           // connections waiting for their message, oldest first
    QHash<QLocalSocket *, Timer *> m_connectionTimers; // owned by their sockets
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace platform
