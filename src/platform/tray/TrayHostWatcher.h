#pragma once

// Whether the desktop has a tray to show an icon in, watched for the whole session: a tray host may
// come up after the program (a program started at login before the panel), go, and come back (a panel
// that restarts). A host is a StatusNotifierWatcher with a host on the session bus, or an X tray that
// owns the XEmbed selection of the screen. Main thread only.

#include <QList>
#include <QObject>
#include <chrono>
#include <memory>
#include <vector>

namespace platform {

class TrayHostWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TrayHostWatcher() override = default;

    // Whether a tray host is on the desktop now.
    virtual bool isTrayAvailable() const = 0;

    // Any program may tell of a new tray as often as it likes: a watcher asks the desktop at most this
    // often whether its tray changed, and tells (and logs) only a real change.
    static constexpr std::chrono::milliseconds kRecheckInterval{1000};

Q_SIGNALS:
    // A tray host came up: the first one, or one that took over after another went (a restart). An
    // icon shown before it came must be shown to it again.
    void hostAppeared();
    // The tray host went; isTrayAvailable() tells whether another one is still there.
    void hostDisappeared();
};

// Several ways to find a tray at once: available while any of them is; every host that comes is told.
class AnyTrayHostWatcher : public TrayHostWatcher
{
    Q_OBJECT

public:
    // Takes the watchers over.
    explicit AnyTrayHostWatcher(std::vector<std::unique_ptr<TrayHostWatcher>> watchers,
                                QObject *parent = nullptr);
    ~AnyTrayHostWatcher() override;

    bool isTrayAvailable() const override;

private:
    std::vector<std::unique_ptr<TrayHostWatcher>> m_watchers;
};

// The watcher of this session: the StatusNotifierWatcher on the session bus, and on X11 the XEmbed
// tray of the default screen.
std::unique_ptr<TrayHostWatcher> makeSessionTrayHostWatcher(QObject *parent = nullptr);

} // namespace platform
