/*
 * Makes several tray host watchers look like one. AnyTrayHostWatcher owns the children, passes
 * their appearance and disappearance signals on as its own, and reports a tray while any child
 * sees one. makeSessionTrayHostWatcher always includes a StatusNotifierItem watcher on the session
 * bus, and adds an XEmbed watcher only under Qt's X11 platform.
 */
#include "platform/tray/TrayHostWatcher.h"

#include "platform/tray/StatusNotifierHostWatcher.h"
#include "platform/tray/XEmbedTrayWatcher.h"

#include <QDBusConnection>
#include <QGuiApplication>

namespace platform {

AnyTrayHostWatcher::AnyTrayHostWatcher(std::vector<std::unique_ptr<TrayHostWatcher>> watchers,
                                       QObject *parent)
    : TrayHostWatcher(parent)
    , m_watchers(std::move(watchers))
{
    for (const std::unique_ptr<TrayHostWatcher> &watcher : m_watchers) {
        // Passed on unfiltered: one child's hostDisappeared arrives even while another child still
        // has a tray, so isTrayAvailable gives the combined state.
        connect(watcher.get(), &TrayHostWatcher::hostAppeared, this, &TrayHostWatcher::hostAppeared);
        connect(watcher.get(), &TrayHostWatcher::hostDisappeared, this, &TrayHostWatcher::hostDisappeared);
    }
}

AnyTrayHostWatcher::~AnyTrayHostWatcher() = default;

bool AnyTrayHostWatcher::isTrayAvailable() const
{
    for (const std::unique_ptr<TrayHostWatcher> &watcher : m_watchers) {
        if (watcher->isTrayAvailable())
            return true;
    }
    return false;
}

std::unique_ptr<TrayHostWatcher> makeSessionTrayHostWatcher(QObject *parent)
{
    std::vector<std::unique_ptr<TrayHostWatcher>> watchers;
    // The children get no QObject parent; the vector of unique pointers owns them.
    watchers.push_back(std::make_unique<StatusNotifierHostWatcher>(QDBusConnection::sessionBus()));
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        watchers.push_back(std::make_unique<XEmbedTrayWatcher>(QString()));
    return std::make_unique<AnyTrayHostWatcher>(std::move(watchers), parent);
}

} // namespace platform
