#pragma once

// Shows files to the user in the desktop's file manager, selected in their folder, through the
// file-manager interface of the session bus (org.freedesktop.FileManager1.ShowItems). Where no file
// manager answers, the folder of the first file is opened instead, which at least shows where the file
// is. The call is made after the current event has been handled and never waits for the answer.
//
// Main thread.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace platform {

class FileReveal : public QObject
{
    Q_OBJECT

public:
    // Opens a folder with the desktop's default application.
    using OpenURL = std::function<bool(const QUrl &url)>;

    // The session bus and the desktop's URL opener.
    explicit FileReveal(QObject *parent = nullptr);
    FileReveal(const QDBusConnection &bus, OpenURL openFolder, QObject *parent = nullptr);

    // Reveals the absolute paths; relative or empty ones are left out.
    void revealPaths(const QStringList &paths);
    void revealPath(const QString &path) { revealPaths({path}); }

Q_SIGNALS:
    // The request was handed over (to the file manager, or to the folder opener); `ok` is false when
    // neither took it.
    void revealed(const QStringList &paths, bool ok);

private:
    void reveal(const QStringList &paths);
    void openFolderOf(const QStringList &paths, const QString &why);

    QDBusConnection m_bus;
    OpenURL m_openFolder;
};

} // namespace platform
