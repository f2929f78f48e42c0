#pragma once

// An X server of the test's own (Xvfb on a display number it chooses itself) and xdotool driven
// against it. There is no window manager: focus is given to a window by hand.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace apptest {

class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;
    ~VirtualDisplay();

    // Empty on success, otherwise why the display cannot be had here (Xvfb or xdotool missing, or
    // the server gave no display).
    QString start();
    // ":<number>".
    const QString &display() const { return m_display; }

    // Runs xdotool on this display and answers its standard output; nothing (and `error` set) when
    // it fails or does not end within the limit.
    std::optional<QString> xdotool(const QStringList &arguments, QString *error = nullptr) const;
    // The ids of the viewable windows whose name matches the regular expression `namePattern`.
    QStringList visibleWindows(const QString &namePattern) const;
    // "<id> <name>" of every viewable named window, for failure messages.
    QStringList describeVisibleWindows() const;

private:
    QProcess m_server;
    QString m_display;
};

} // namespace apptest
