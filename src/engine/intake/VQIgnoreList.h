#pragma once

// Which paths must never be hidden: the places of the system, of the user's session and of the
// program itself, read from the resource "IgnoreList" (exact paths and folders with everything
// below them), and a few fixed rules: vault folders and everything inside them, trash folders, the
// roots of mounted volumes. Paths are compared by whole components and with their case (Linux file
// systems tell case apart); "~" at the start of an entry stands for the user's real home folder.
//
// Thread-safety: the resource is read once, under a lock; every question may come from any thread.

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

class VQIgnoreList
{
public:
    // The places the list protects besides the resource; the program's own come from programPlaces().
    struct Places
    {
        QString homeDir;        // the real home folder; "~" in the resource
        QStringList exactPaths; // refused themselves (the XDG base folders of the session)
        QStringList subPaths;   // refused with everything below them (data, settings, trash)
        std::function<QStringList()> vaultFolders; // every vault folder known now
        QString resourcePath = QStringLiteral(":/intake/IgnoreList.json");
    };

    // The real home, the XDG base folders named by the environment, the program's data and settings
    // folders and its executable, the home trash, and the vault folders of the shared vault manager.
    static Places programPlaces();
    // The list of the program, made on first use.
    static VQIgnoreList &sharedIgnoreList();

    explicit VQIgnoreList(Places places);

    // Whether `path` (absolute) must not be hidden.
    bool isSystemFileAtPath(const QString &path) const;
    // The fixed rules alone: a vault folder or anything inside one (by extension or because the
    // registry knows it), a trash folder (".Trash", ".Trash-<uid>") or anything inside one, the
    // root of a mounted file system.
    bool forceIgnore(const QString &path) const;

    // The resource's entries, "~" expanded; empty while the resource cannot be read.
    QStringList systemPaths() const;
    QStringList systemSubPaths() const;

private:
    struct Entries
    {
        QStringList systemPaths;
        QStringList systemSubPaths;
    };
    // The resource, read once it can be (a failure is logged and tried again at the next call).
    std::optional<Entries> entries() const;
    QString expanded(const QString &entry) const;

    Places m_places;
    mutable std::mutex m_mutex; // m_entries
    mutable std::optional<Entries> m_entries;
};
