#pragma once

// The installed applications of the desktop, as their desktop entries describe them: the one that
// opens a file's type by default (the MIME type from its name and contents, then the user's and the
// system's "mimeapps.list" choices, then the entries that declare the type), and the one that a
// program belongs to. Entries and lists are read directly, following the freedesktop.org rules
// for desktop entries and for default applications; no helper program is run.
//
// Thread-safety: keeps no state beyond its folders; any thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

struct DesktopApplication
{
    QString desktopId;  // "org.example.Editor.desktop"
    QString entryPath;  // the entry file read
    QString name;       // Name, in the user's language when the entry has it
    QString executable; // the program that Exec starts, links resolved; empty when it is not found
    bool operator==(const DesktopApplication &) const = default;
};

class DesktopApplications
{
public:
    // Where entries and lists are looked for, most important first.
    struct Folders
    {
        QStringList configDirs; // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
        QStringList dataDirs;   // $XDG_DATA_HOME, then $XDG_DATA_DIRS (entries under "applications")
        QStringList desktops;   // $XDG_CURRENT_DESKTOP, lower case
        QStringList binDirs;    // $PATH, for an Exec program named without a folder
    };
    // The folders of the user's session, from the environment and the XDG defaults.
    static Folders sessionFolders();

    explicit DesktopApplications(Folders folders = sessionFolders());

    // The application that opens the file at `path` by default; nothing when none is known.
    std::optional<DesktopApplication> defaultApplicationForFile(const QString &path) const;
    // The same for a MIME type; a type with no choice of its own takes that of its closest parent.
    std::optional<DesktopApplication> defaultApplicationForMimeType(const QString &mimeType) const;
    // The entry whose Exec program is `executable` (links resolved); the first in folder order.
    std::optional<DesktopApplication> applicationForExecutable(const QString &executable) const;
    // The installed, visible-to-the-system entry with this id.
    std::optional<DesktopApplication> applicationWithId(const QString &desktopId) const;

    // The program of an Exec value: its first argument by the entry quoting rules ("env" and its
    // variable settings skipped).
    static QString programOfExec(const QString &exec);

private:
    std::optional<DesktopApplication> readEntry(const QString &entryPath, const QString &desktopId,
                                                QStringList *mimeTypes = nullptr) const;
    QString resolveProgram(const QString &program) const;
    QStringList mimeAppsLists() const;
    std::optional<DesktopApplication> choiceForType(const QString &mimeType) const;
    std::optional<DesktopApplication> declaringEntryForType(const QString &mimeType) const;

    Folders m_folders;
};

} // namespace platform
