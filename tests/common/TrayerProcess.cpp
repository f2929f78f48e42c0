/*
 * Starts trayer through QProcess with the display's client environment and fixed placement
 * options, then opens a connection of its own and asks the server for the owner of
 * _NET_SYSTEM_TRAY_S0 until it has one, trayer ends, or 60 seconds pass. dockedWindows opens a
 * fresh connection on each call, looks across the whole window tree for trayer's panel, and
 * searches below the panel for viewable windows with the given instance name. stop terminates
 * trayer and kills it if it does not end; the destructor calls it.
 */
#include "TrayerProcess.h"

#include "DisplayConnection.h"
#include "VirtualDisplay.h"
#include "platform/desktop/XcbAtom.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <xcb/xcb.h>

namespace apptest {

namespace {

// The one limit for starting, waiting for the selection and stopping.
constexpr int kLimitMs = 60000;

template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The instance and class names of WM_CLASS (two strings, each ended by a NUL); empty when there is none.
QList<QByteArray> windowClass(xcb_connection_t *connection, xcb_window_t window)
{
    // The length is in 4-byte units, so at most 1024 bytes of a STRING-typed WM_CLASS are read.
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr),
        &std::free);
    if (!reply || reply->format != 8)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    // "inst\0cls\0" splits into "inst", "cls" and an empty piece, so index 0 is the instance name
    // and index 1 the class; value() gives an empty array for a missing index.
    return value.split('\0');
}

bool isViewable(xcb_connection_t *connection, xcb_window_t window)
{
    const ReplyPtr<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

QList<xcb_window_t> childrenOf(xcb_connection_t *connection, xcb_window_t window)
{
    const ReplyPtr<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    if (!reply)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(reply.get());
    return QList<xcb_window_t>(children, children + xcb_query_tree_children_length(reply.get()));
}

// Calls `visit` for every window below `window`, at any depth.
void forEachDescendant(xcb_connection_t *connection, xcb_window_t window,
                       const std::function<void(xcb_window_t)> &visit)
{
    // Depth first: each window is visited before the windows below it.
    for (const xcb_window_t child : childrenOf(connection, window)) {
        visit(child);
        forEachDescendant(connection, child, visit);
    }
}

} // namespace

TrayerProcess::~TrayerProcess()
{
    stop();
}

QString TrayerProcess::start(const VirtualDisplay &display)
{
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty())
        return QStringLiteral("no real XEmbed tray: trayer is not installed (package trayer)");
    m_display = display.display();
    m_process.setProcessEnvironment(display.clientEnvironment());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(trayer,
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                     QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--transparent"),
                     QStringLiteral("false"), QStringLiteral("--tint"), QStringLiteral("0x808080")});
    if (!m_process.waitForStarted(kLimitMs))
        return QStringLiteral("trayer did not start: ") + m_process.errorString();

    // A tray that runs owns the selection of its screen.
    QString error;
    xcb_connection_t *connection = connectToDisplay(m_display, &error);
    if (!connection)
        return error;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> closer(connection, &xcb_disconnect);
    const xcb_atom_t selection = platform::internAtom(connection, "_NET_SYSTEM_TRAY_S0");
    const QDeadlineTimer deadline(kLimitMs);
    while (!deadline.hasExpired()) {
        const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                          nullptr),
            &std::free);
        // Any owner ends the wait; it is not checked to be trayer's window.
        if (owner && owner->owner != XCB_WINDOW_NONE)
            return {};
        // With the channels merged, whatever trayer printed explains why it ended.
        if (m_process.state() == QProcess::NotRunning)
            return QStringLiteral("trayer ended: ") + QString::fromLocal8Bit(m_process.readAll());
        // Waiting for output paces the loop at about 100 ms per round, sooner when trayer prints.
        m_process.waitForReadyRead(100);
    }
    return QStringLiteral("trayer did not take the tray selection in time");
}

void TrayerProcess::stop()
{
    // Does nothing once trayer has ended or was never started, so stopping twice or after a failed
    // start is harmless.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate asks trayer to end; only after the limit passes is it killed.
    if (!m_process.waitForFinished(kLimitMs)) {
        m_process.kill();
        m_process.waitForFinished(kLimitMs);
    }
}

QStringList TrayerProcess::dockedWindows(const QString &instanceName) const
{
    QString error;
    xcb_connection_t *connection = connectToDisplay(m_display, &error);
    // A display that cannot be reached gives the same empty list as a tray with nothing docked.
    if (!connection)
        return {};
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> closer(connection, &xcb_disconnect);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QStringList docked;
    // trayer's panel (class "trayer", framed by the window manager), and what it holds.
    forEachDescendant(connection, root, [&](xcb_window_t window) {
        // The panel is searched at every depth because the window manager's frame puts it below
        // the root's children.
        if (windowClass(connection, window).value(1) != "trayer")
            return;
        forEachDescendant(connection, window, [&](xcb_window_t inside) {
            // Only viewable windows count, so an icon that trayer unmapped is left out.
            if (windowClass(connection, inside).value(0) == instanceName.toUtf8() &&
                isViewable(connection, inside))
                docked.append(QString::number(inside));
        });
    });
    return docked;
}

} // namespace apptest
