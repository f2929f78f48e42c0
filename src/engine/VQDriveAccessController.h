#pragma once

// The one place asked before a location on disk is touched. The program has access to every
// location, so every question is answered yes at once: nothing is shown and nothing is stored. A
// failure of the work that follows is reported by the caller's own error handling.

#include <QString>

class VQDriveAccessController
{
public:
    static VQDriveAccessController &sharedInstance();

    // Whether the program may work at the root of every drive.
    bool rootAccess() const { return true; }
    // Whether the program may read and change the folder at `path`; `ask` allows a question.
    bool hasAccessToURL(const QString &path, bool ask) const;
    bool hasAccessToURL(const QString &path, bool ask, bool external, const QString &prompt,
                        const QString &message) const;
    // Whether the program may work on the volume mounted at `volumePath`.
    bool askDriveAccess(const QString &volumePath) const;

    // Access needs no start or stop here; both may be called any number of times.
    void startAccess() {}
    void stopAccess() {}
};
