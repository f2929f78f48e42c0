/*
 * Shows files in the file manager in two steps. revealPaths() keeps the non-empty absolute paths,
 * cleaned, and posts reveal() to the event loop. reveal() sends ShowItems on the session bus
 * without waiting. When there is no bus, or the call comes back with an error, openFolderOf()
 * opens the first path's parent folder through the given opener instead. Each posted reveal ends
 * in exactly one revealed() signal, carrying the same paths.
 */
#include "platform/desktop/FileReveal.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QTimer>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

FileReveal::FileReveal(QObject *parent)
    : FileReveal(QDBusConnection::sessionBus(), &QDesktopServices::openUrl, parent)
{}

// The opener may be empty; openFolderOf() then reports the reveal as not taken.
FileReveal::FileReveal(const QDBusConnection &bus, OpenURL openFolder, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_openFolder(std::move(openFolder))
{}

void FileReveal::revealPaths(const QStringList &paths)
{
    QStringList absolute;
    for (const QString &path : paths) {
        // Cleaned: "//tmp/x" would otherwise read as a URL with the host "tmp".
        if (!path.isEmpty() && QDir::isAbsolutePath(path))
            absolute.append(QDir::cleanPath(path));
    }
    if (absolute.isEmpty())
        return;
    // After the current event, as a file manager that comes forward would otherwise take it.
    QTimer::singleShot(0, this, [this, absolute] { reveal(absolute); });
}

void FileReveal::reveal(const QStringList &paths)
{
    if (!m_bus.isConnected()) {
        openFolderOf(paths, QStringLiteral("no session bus"));
        return;
    }
    QStringList uris;
    for (const QString &path : paths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ShowItems"));
    // ShowItems takes the URIs and a startup id, which is left empty here.
    call.setArguments({uris, QString()});
    // The watcher is parented to this object, so if the object is destroyed first, the watcher
    // goes with it and nothing is emitted.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, paths](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        // The reply has no values; only whether it failed is read.
        const QDBusPendingReply<> reply = *done;
        if (reply.isError()) {
            openFolderOf(paths, reply.error().message());
            return;
        }
        Q_EMIT revealed(paths, true);
    });
}

void FileReveal::openFolderOf(const QStringList &paths, const QString &why)
{
    // paths is never empty here, because revealPaths() returns before posting an empty list. Files
    // in several folders still open only the first one's folder.
    const QString folder = paths::parent(paths.constFirst());
    const bool opened = m_openFolder && m_openFolder(QUrl::fromLocalFile(folder));
    if (opened)
        VLOG_INFO(
            QStringLiteral("Reveal: no file manager to select the file (%1); its folder is opened").arg(why));
    else
        VLOG_WARN(QStringLiteral("Reveal Error: neither a file manager nor the folder opener answered (%1)")
                      .arg(why));
    Q_EMIT revealed(paths, opened);
}

} // namespace platform
