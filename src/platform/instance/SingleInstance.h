#pragma once

// One running program per user. The first start holds a lock file and listens on a local socket in a
// folder only the user can enter; a later start hands the paths it was given to that instance through the
// socket and ends. The socket carries one kind of message only: a list of paths.

#include "platform/Error.h"

#include <QLockFile>
#include <QObject>
#include <QStringList>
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
    // (see privateRuntimeFolder).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `paths` to the one that runs.
    Outcome start(const QStringList &paths, Error *error = nullptr);

    QString lockFilePath() const;
    QString socketPath() const;

    // The user's private folder for the lock and the socket: "Velmo" in `xdgRuntimeDir` when that is
    // absolute, otherwise "velmo-<uid>" in `fallbackRoot`. Made 0700 when missing; refused (empty, logged)
    // when it exists and is not a folder of the user's with mode 0700, or is a link.
    static QString privateRuntimeFolder(const QString &xdgRuntimeDir, const QString &fallbackRoot,
                                        Error *error = nullptr);
    // The same for this process: $XDG_RUNTIME_DIR, falling back to /tmp.
    static QString defaultRuntimeFolder(Error *error = nullptr);

    // The largest message accepted, and the longest path in it (bytes of UTF-8).
    static constexpr qsizetype kMaxMessageBytes = 1 << 20;
    static constexpr qsizetype kMaxPathBytes = 4096;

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

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace platform
