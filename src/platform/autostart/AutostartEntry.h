#pragma once

// One start-at-login entry of the freedesktop autostart convention: a desktop entry file in
// `$XDG_CONFIG_HOME/autostart` that the session starts at login. It is on when the file exists and is
// neither hidden (Hidden=true) nor switched off (X-GNOME-Autostart-enabled=false). Switching it on
// writes the whole entry atomically (mode 0600); switching it off removes the file. A failure is
// logged once ("Start at login: cannot ...") and leaves the entry as it was.

#include "platform/Error.h"

#include <QString>
#include <QStringList>

namespace platform {

class AutostartEntry
{
public:
    // The entry at `path`, which starts `command` (the program's path, then its arguments) and is
    // shown to the user as `name`.
    AutostartEntry(QString path, QString name, QStringList command);

    // `<configHome>/autostart/<fileName>`; an empty `configHome` means $XDG_CONFIG_HOME when it is an
    // absolute path, else ~/.config. Empty when no home folder is known.
    static QString pathInConfigHome(const QString &fileName, const QString &configHome = {});

    // The Exec value that starts `command`: every argument quoted and escaped as the desktop entry
    // format wants, so that no character of a path splits or extends the command. Empty when an
    // argument holds a character that a desktop entry cannot carry (a control character other than
    // tab, line feed and carriage return).
    static QString execValue(const QStringList &command);

    const QString &path() const { return m_path; }
    const QStringList &command() const { return m_command; }

    // Whether the session starts the program at login.
    bool isEnabled() const;
    // Writes or removes the entry. False, with the error logged once, when that failed; the entry
    // is then unchanged.
    bool setEnabled(bool enabled, Error *error = nullptr) const;

private:
    bool write(Error *error) const;
    bool remove(Error *error) const;

    QString m_path;
    QString m_name;
    QStringList m_command;
};

} // namespace platform
