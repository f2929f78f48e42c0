/*
 * Runs an X server of the test's own (Xvfb) and, on request, an openbox window manager on it, then
 * answers questions about the windows on that display and acts on them. start launches the server
 * and reads back the display number; every later call uses m_display, so start must succeed first.
 * Queries either run xdotool as a child process with clientEnvironment, or open a short-lived xcb
 * connection through Connection and read window properties through cardinals. Windows are named by
 * the decimal id strings xdotool prints, and windowOf turns them back into xcb windows.
 */
#include "VirtualDisplay.h"

#include "platform/desktop/XcbAtom.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace apptest {

namespace {

// Every wait for a child process to start or finish, and every polling loop, is capped at 60
// seconds, so a hung Xvfb, openbox or xdotool fails the test instead of stalling it.
constexpr int kLimitMs = 60000;

// A connection of the test's own to the display, closed when it goes.
class Connection
{
public:
    // xcb_connect returns a connection object even when it fails, so construction cannot fail;
    // callers test isValid before using it, and the destructor disconnects in either case.
    explicit Connection(const QString &display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {}
    ~Connection() { xcb_disconnect(m_connection); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isValid() const { return xcb_connection_has_error(m_connection) == 0; }
    xcb_connection_t *get() const { return m_connection; }

    xcb_atom_t atom(const char *name) const { return platform::internAtom(m_connection, name); }

private:
    xcb_connection_t *m_connection;
};

xcb_window_t windowOf(const QString &id)
{
    // Ids are the decimal window numbers that xdotool, focusedWindow and stackingOrder produce; a
    // string that is not a number gives window 0.
    return xcb_window_t(id.toUInt());
}

// The 32-bit values of property `name` of `window`; empty when it has none.
QList<uint32_t> cardinals(const Connection &connection, xcb_window_t window, const char *name,
                          xcb_atom_t type)
{
    // An atom that cannot be interned means there is no property to read, so the result is empty.
    const xcb_atom_t property = connection.atom(name);
    if (property == XCB_ATOM_NONE)
        return {};
    // Reads at most 64 32-bit units from offset 0 without deleting the property, so a longer
    // property yields only its first 64 values; passing `type` restricts the value to a property
    // of that type.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection.get(), 0, window, property, type, 0, 64);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection.get(), cookie, nullptr), &std::free);
    // A missing reply (an X error or a dead connection) or 8/16-bit data gives an empty list, the
    // same answer as an absent property.
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by 4 gives the value count; for example
    // _NET_FRAME_EXTENTS has 16 bytes, which gives 4 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return QList<uint32_t>(values, values + count);
}

// Sends SIGTERM first and kills only when the process has not ended within the limit; a process
// that never started or has already ended is left alone.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kLimitMs)) {
        process.kill();
        process.waitForFinished(kLimitMs);
    }
}

} // namespace

VirtualDisplay::~VirtualDisplay()
{
    // The window manager is a client of the server, so it is stopped while the display still
    // exists.
    stop(m_windowManager);
    stop(m_server);
}

QString VirtualDisplay::start(const QSize &screen)
{
    // Both tools are checked up front so that a missing package is reported as a reason, not as a
    // later failure of some query.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is not installed (package xvfb)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("xdotool is not installed (package xdotool)");

    // -displayfd: the server takes the first free display and writes its number once it accepts
    // connections. -noreset: a server that starts over whenever its last client leaves closes a
    // connection that comes in meanwhile, and xdotool's clients leave all the time.
    m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                          QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(kLimitMs))
        return QStringLiteral("Xvfb did not start: ") + m_server.errorString();
    QByteArray number;
    const QDeadlineTimer deadline(kLimitMs);
    // Xvfb writes the number and a newline to descriptor 1, the process's standard output. The
    // output is gathered across reads until the newline arrives, the server dies, or the deadline
    // passes; for example "99\n" gives display ":99".
    while (!number.contains('\n')) {
        if (m_server.state() == QProcess::NotRunning || deadline.hasExpired())
            return QStringLiteral("Xvfb gave no display number: ") +
                   QString::fromLocal8Bit(m_server.readAllStandardError());
        // Waits at most a second per round so that the state and deadline checks keep running.
        m_server.waitForReadyRead(1000);
        number += m_server.readAllStandardOutput();
    }
    bool ok = false;
    const int value = number.trimmed().toInt(&ok);
    if (!ok)
        return QStringLiteral("Xvfb wrote no display number: ") + QString::fromLocal8Bit(number);
    // m_display and m_screenSize are set only on success, so a failed start leaves their earlier
    // values (empty for a new object).
    m_display = QStringLiteral(":%1").arg(value);
    m_screenSize = screen;
    return {};
}

QString VirtualDisplay::startWindowManager()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        return QStringLiteral("no window manager: openbox is not installed (package openbox)");
    // openbox gets the same environment as xdotool, so it connects to this display and not to the
    // one the tests run under; merged channels let readAll return its error output when it ends.
    m_windowManager.setProcessEnvironment(clientEnvironment());
    m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!m_windowManager.waitForStarted(kLimitMs))
        return QStringLiteral("openbox did not start: ") + m_windowManager.errorString();
    // A window manager that runs names itself on the root window.
    const QDeadlineTimer deadline(kLimitMs);
    // Opens a fresh connection each round because an early connection may be refused; the window
    // manager counts as up once the root window carries _NET_SUPPORTING_WM_CHECK.
    while (!deadline.hasExpired()) {
        const Connection connection(m_display);
        if (connection.isValid()) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
            if (!cardinals(connection, root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).isEmpty())
                return {};
        }
        if (m_windowManager.state() == QProcess::NotRunning)
            return QStringLiteral("openbox ended: ") + QString::fromLocal8Bit(m_windowManager.readAll());
        // Waits 100 ms between rounds; reading output is only the means of waiting.
        m_windowManager.waitForReadyRead(100);
    }
    return QStringLiteral("openbox did not manage the screen in time");
}

// Combines the frame extents set by the window manager, the window's size from GetGeometry, and
// its origin translated into root coordinates. For example, origin (100,50), size 400x300 and
// extents 2,2,20,4 give QRect(98,30,404,324).
std::optional<QRect> VirtualDisplay::frameOnScreen(const QString &id) const
{
    const Connection connection(m_display);
    if (!connection.isValid())
        return std::nullopt;
    const QList<uint32_t> extents =
        cardinals(connection, windowOf(id), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    // Any count other than four means the window is not framed yet, or that no window manager
    // runs.
    if (extents.size() != 4)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), windowOf(id)), nullptr),
        &std::free);
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(
            connection.get(), xcb_translate_coordinates(connection.get(), windowOf(id), root, 0, 0), nullptr),
        &std::free);
    if (!geometry || !origin)
        return std::nullopt;
    // Left, right, top, bottom.
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
        .adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
}

bool VirtualDisplay::hasIcon(const QString &id) const
{
    // Only the presence of values is checked; the icon data itself is not read beyond the first 64
    // values.
    const Connection connection(m_display);
    return connection.isValid() &&
           !cardinals(connection, windowOf(id), "_NET_WM_ICON", XCB_ATOM_CARDINAL).isEmpty();
}

std::optional<QSize> VirtualDisplay::minimumSize(const QString &id) const
{
    const Connection connection(m_display);
    if (!connection.isValid())
        return std::nullopt;
    // WM_SIZE_HINTS: flags, four unused values, then the minimum width and height (flag PMinSize, 16).
    const QList<uint32_t> hints =
        cardinals(connection, windowOf(id), "WM_NORMAL_HINTS", connection.atom("WM_SIZE_HINTS"));
    // Seven values are needed to reach index 6; for example hints {16,0,0,0,0,200,150} give
    // 200x150, and flags without 16 give nothing.
    if (hints.size() < 7 || !(hints[0] & 16u))
        return std::nullopt;
    return QSize(int(hints[5]), int(hints[6]));
}

std::optional<QString> VirtualDisplay::xdotool(const QStringList &arguments, QString *error) const
{
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(QStringLiteral("xdotool"), arguments);
    const bool ended = process.waitForFinished(kLimitMs);
    // A hung xdotool is killed and reaped so that the QProcess is not destroyed while it still
    // runs.
    if (!ended) {
        process.kill();
        process.waitForFinished(kLimitMs);
    }
    // Exiting by a signal or with a non-zero code both count as failure; the standard error output
    // goes into `error`.
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("xdotool %1 %2: %3")
                         .arg(arguments.join(QLatin1Char(' ')),
                              ended ? QStringLiteral("failed") : QStringLiteral("did not end"),
                              QString::fromLocal8Bit(process.readAllStandardError()));
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QStringList VirtualDisplay::searchVisible(const QStringList &arguments) const
{
    // xdotool's search fails when it finds nothing.
    const std::optional<QString> found =
        xdotool(QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + arguments);
    // Output holds one id per line; SkipEmptyParts drops the empty piece after the last newline,
    // and a failed search gives an empty list, not an error.
    return found ? found->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{};
}

QStringList VirtualDisplay::visibleWindows(const QString &namePattern) const
{
    return searchVisible({QStringLiteral("--name"), namePattern});
}

QStringList VirtualDisplay::visibleWindowsOfClass(const QString &classPattern) const
{
    return searchVisible({QStringLiteral("--classname"), classPattern});
}

QProcessEnvironment VirtualDisplay::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // Without XAUTHORITY and the session bus address, clients do not use the credentials or
    // desktop bus of the surrounding session.
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

QString VirtualDisplay::describeServer() const
{
    // Once the server has ended, its exit status and code are reported instead of trying to
    // connect.
    if (m_server.state() != QProcess::Running)
        return QStringLiteral("the X server of %1 has ended (exit status %2, code %3)")
            .arg(m_display)
            .arg(int(m_server.exitStatus()))
            .arg(m_server.exitCode());
    // The connection is opened only to see whether the server accepts one.
    const Connection connection(m_display);
    return QStringLiteral("the X server of %1 runs (pid %2) and %3 a connection")
        .arg(m_display)
        .arg(m_server.processId())
        .arg(connection.isValid() ? QStringLiteral("takes") : QStringLiteral("refuses"));
}

QStringList VirtualDisplay::describeVisibleWindows() const
{
    // The pattern "." matches any non-empty name or class, so the union covers windows that have a
    // name and windows that have only a class; an id found by both searches appears once.
    QStringList ids = visibleWindows(QStringLiteral("."));
    for (const QString &id : visibleWindowsOfClass(QStringLiteral("."))) {
        if (!ids.contains(id))
            ids.append(id);
    }
    QStringList described;
    for (const QString &id : std::as_const(ids)) {
        const std::optional<QString> name = xdotool({QStringLiteral("getwindowname"), id});
        const std::optional<QSize> size = windowSize(id);
        // A size of -1x-1 or the name "?" marks a value that xdotool could not give.
        described.append(QStringLiteral("%1 %2x%3 %4")
                             .arg(id)
                             .arg(size ? size->width() : -1)
                             .arg(size ? size->height() : -1)
                             .arg(name ? name->trimmed() : QStringLiteral("?")));
    }
    return described;
}

std::optional<QSize> VirtualDisplay::windowSize(const QString &id) const
{
    const std::optional<QString> geometry = xdotool({QStringLiteral("getwindowgeometry"), id});
    if (!geometry)
        return std::nullopt;
    // xdotool prints a line such as "Geometry: 640x480", which gives QSize(640, 480).
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(*geometry);
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

bool VirtualDisplay::click(const QString &id, const QPoint &point, QString *error) const
{
    // One xdotool call moves the pointer to `point`, relative to the window, and then clicks
    // button 1 there.
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(point.x()),
                    QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")},
                   error)
        .has_value();
}

QImage VirtualDisplay::grab(const QString &id, const QRect &area) const
{
    const Connection connection(m_display);
    if (!connection.isValid() || area.isEmpty())
        return {};
    // The protocol takes 16-bit coordinates and sizes, hence the casts; the plane mask ~0 asks for
    // every plane.
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, windowOf(id), int16_t(area.x()),
                      int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u);
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection.get(), cookie, nullptr), &std::free);
    if (!reply)
        return {};
    // Windows of 24 and 32 bits hold a pixel in 32 bits, least significant byte first on this server.
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    int bitsPerPixel = 0;
    // Looks up the bits per pixel of the reply's depth among the server's pixmap formats; when
    // several match, the last one wins.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == reply->depth)
            bitsPerPixel = it.data->bits_per_pixel;
    }
    const qsizetype bytesPerLine = qsizetype(area.width()) * 4;
    // Only 32-bit pixels of depth 24 or more in LSB-first order are decoded, and the data must
    // cover width*4 bytes per row; for example a 10x2 area needs 80 bytes. Anything else gives a
    // null image.
    if (bitsPerPixel != 32 || reply->depth < 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        xcb_get_image_data_length(reply.get()) < bytesPerLine * area.height())
        return {};
    QImage image(area.size(), QImage::Format_RGB32);
    const uint8_t *data = xcb_get_image_data(reply.get());
    for (int y = 0; y < area.height(); ++y) {
        const uint8_t *row = data + bytesPerLine * y;
        for (int x = 0; x < area.width(); ++x) {
            const uint8_t *p = row + 4 * x;
            // LSB-first 32-bit pixels lie in memory as blue, green, red, then padding, so bytes 2,
            // 1 and 0 give red, green and blue.
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    }
    return image;
}

bool VirtualDisplay::closeWindow(const QString &id, QString *error) const
{
    const Connection connection(m_display);
    if (!connection.isValid()) {
        if (error)
            *error = QStringLiteral("cannot connect to the display ") + m_display;
        return false;
    }
    const xcb_atom_t protocols = connection.atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = connection.atom("WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) {
        if (error)
            *error = QStringLiteral("the display has no WM_PROTOCOLS or WM_DELETE_WINDOW");
        return false;
    }
    // Builds the ClientMessage a window manager sends: type WM_PROTOCOLS, first datum
    // WM_DELETE_WINDOW, second the current-time timestamp.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = windowOf(id);
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask, the event goes to the client that created the window. The checked
    // request lets xcb_request_check report an X error, such as an unknown window id.
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        connection.get(), 0, windowOf(id), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    if (const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> failure(
            xcb_request_check(connection.get(), sent), &std::free);
        failure) {
        if (error)
            *error = QStringLiteral("sending WM_DELETE_WINDOW to %1 failed with X error %2")
                         .arg(id)
                         .arg(failure->error_code);
        return false;
    }
    return true;
}

std::optional<QString> VirtualDisplay::focusedWindow() const
{
    const Connection connection(m_display);
    if (!connection.isValid())
        return std::nullopt;
    const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr),
        &std::free);
    if (!reply)
        return std::nullopt;
    // The focus comes back as a decimal id, the same form that xdotool and stackingOrder use.
    return QString::number(reply->focus);
}

QStringList VirtualDisplay::stackingOrder() const
{
    const Connection connection(m_display);
    if (!connection.isValid())
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    QStringList order;
    // The property is set by the window manager, so without one the list is empty; like every
    // cardinals read, it holds at most 64 windows.
    for (const uint32_t window : cardinals(connection, root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW))
        order.append(QString::number(window));
    return order;
}

} // namespace apptest
