#pragma once

// An X server of the test's own (Xvfb on a display number it chooses itself) and xdotool driven
// against it. There is no window manager unless the test starts one (openbox): focus is given to a window
// by hand, and a window is asked to close with the message a window manager sends when the user clicks
// its close button.

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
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
    QString start(const QSize &screen = QSize(1280, 1024));
    // Starts a window manager (openbox) on the display and waits until it manages the screen; empty on
    // success, otherwise why not (openbox missing, or it did not come up).
    QString startWindowManager();
    const QSize &screenSize() const { return m_screenSize; }
    // ":<number>".
    const QString &display() const { return m_display; }

    // Runs xdotool on this display and answers its standard output; nothing (and `error` set) when
    // it fails or does not end within the limit.
    std::optional<QString> xdotool(const QStringList &arguments, QString *error = nullptr) const;
    // The ids of the viewable windows whose name (WM_NAME) matches the regular expression `namePattern`.
    QStringList visibleWindows(const QString &namePattern) const;
    // The ids of the viewable windows whose WM_CLASS instance name matches `classPattern`; also those
    // without a WM_NAME (an untitled Qt window has only the _NET_WM_NAME that Qt makes up).
    QStringList visibleWindowsOfClass(const QString &classPattern) const;
    // "<id> <size> <name>" of every viewable window that has a name or a class, for failure messages.
    QStringList describeVisibleWindows() const;
    // The environment of a client of this display alone: DISPLAY names it, no XAUTHORITY, no session bus.
    QProcessEnvironment clientEnvironment() const;
    // Whether the X server still runs and takes a connection, for failure messages.
    QString describeServer() const;
    // The size of window `id`; nothing when xdotool cannot tell.
    std::optional<QSize> windowSize(const QString &id) const;
    // Clicks the left button at `point` of window `id`.
    bool click(const QString &id, const QPoint &point, QString *error = nullptr) const;

    // What window `id` shows in `area` (its own coordinates), as RGB32; a null image when the
    // server cannot be reached or refuses.
    QImage grab(const QString &id, const QRect &area) const;
    // The place of window `id` on the screen with the window manager's frame around it
    // (_NET_FRAME_EXTENTS); nothing before the window manager has framed it.
    std::optional<QRect> frameOnScreen(const QString &id) const;
    // Whether window `id` carries an icon (_NET_WM_ICON).
    bool hasIcon(const QString &id) const;
    // The minimum size the window asks for (WM_NORMAL_HINTS); nothing when it asks none.
    std::optional<QSize> minimumSize(const QString &id) const;
    // Sends window `id` the window manager's request to close (WM_DELETE_WINDOW).
    bool closeWindow(const QString &id, QString *error = nullptr) const;
    // The window that has the input focus; nothing when the server cannot tell.
    std::optional<QString> focusedWindow() const;
    // The windows the window manager manages, bottom to top (_NET_CLIENT_LIST_STACKING); empty without
    // a window manager.
    QStringList stackingOrder() const;

private:
    // The ids that `xdotool search --onlyvisible <arguments>` finds.
    QStringList searchVisible(const QStringList &arguments) const;

    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    QSize m_screenSize;
};

} // namespace apptest
