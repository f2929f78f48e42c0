/*
 * Reads the file list of another program's drag over a second X connection of its own, so no reply
 * is waited for on the application's connection. The first files() call for a foreign drag
 * offering URLs runs ask(), which makes a requestor window, converts XdndSelection to
 * text/uri-list into a property on it, and starts a time limit. A socket notifier feeds the
 * connection's events through readAnswers and handle to readProperty, which passes each part to
 * DragAnswer, chunk by chunk under INCR. finish() ends every request and emits arrived(). The
 * application-wide filter calls forget() at each XdndEnter or XdndLeave, so each drag asks anew:
 * Idle, Asked, optionally Incremental, then Done.
 */
#include "platform/desktop/XcbDragData.h"

#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/desktop/XcbAtom.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QWindow>
#include <cstdlib>
#include <xcb/xcb.h>

namespace platform {

namespace {

// A response type of 0, once the sent bit is masked, is an X error rather than an event.
constexpr uint8_t kErrorType = 0;
// A list this long is read into as many small blocks (tens of MiB for the longest): the allocator keeps
// their pages for later use once they are freed, among blocks still in use, unless told to give them back.
constexpr qsizetype kGiveBackAfterPaths = 10000;

} // namespace

// The filter compares these atoms against events read on the application's connection, so they are
// interned there and not on the private one.
XcbDragData::XcbDragData(xcb_connection_t *applicationConnection, QByteArray display, TimerFactory timers,
                         QObject *parent)
    : DragData(parent)
    , m_display(std::move(display))
    , m_timers(std::move(timers))
    , m_limit(m_timers())
    , m_answer(kMaximumSize)
{
    m_enterAtom = internAtom(applicationConnection, "XdndEnter");
    m_leaveAtom = internAtom(applicationConnection, "XdndLeave");
}

XcbDragData::~XcbDragData()
{
    disconnectOwn();
}

bool XcbDragData::isLocal(const QMimeData *data) const
{
    // The data of another program's drag is Qt's conversion of its selection; a drag of this process
    // carries the object it was made with.
    return !data || !data->inherits("QInternalMimeData");
}

// Returns Waiting until the transfer ends. Repeated calls during one drag ask only once, because
// the first call moves m_phase off Idle.
DragData::State XcbDragData::files(const QMimeData *data, QWindow *window, DragFiles *files)
{
    if (isLocal(data))
        return DragData::files(data, window, files);
    *files = DragFiles();
    // The offered types came with the drag's entry: asking them waits on nobody.
    if (!data->hasUrls())
        return State::Ready;
    if (m_phase == Phase::Idle) {
        // A window with no native handle cannot parent the requestor, so the drag fails at once
        // without connecting.
        if (!window || !window->handle()) {
            m_phase = Phase::Done;
            m_state = State::Failed;
        } else {
            ask(uint32_t(window->winId()));
        }
    }
    if (m_phase != Phase::Done)
        return State::Waiting;
    if (m_state == State::Ready)
        *files = m_files;
    return m_state;
}

// Never consumes an event: every path returns false, so Qt still handles each client message.
bool XcbDragData::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // Masking the high bit lets sent XdndEnter and XdndLeave, the usual way they arrive, count as
    // well.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
    // A drag comes over a window of the program or leaves it: what was asked for the last one is
    // of no use any more. The event still goes to Qt.
    if (client->type != m_enterAtom && client->type != m_leaveAtom)
        return false;
    // Measured before forget() clears m_files; afterwards the length of the list is gone.
    const bool longList = m_files.paths.size() >= kGiveBackAfterPaths;
    forget();
    // A new drag reads its list into the memory the last one freed; once a long list has left, its
    // pages go back to the system.
    if (client->type == m_leaveAtom && longList)
        platform::giveBackFreedMemory();
    return false;
}

// Returns to Idle so the next files() call asks again. The private connection stays open for
// reuse.
void XcbDragData::forget()
{
    m_limit->stop();
    if (m_connection && m_requestor) {
        // Destroying the requestor ends the transfer: a late answer names a window that is gone.
        xcb_destroy_window(m_connection, m_requestor);
        xcb_flush(m_connection);
    }
    m_requestor = 0;
    m_makeSequence = 0;
    m_askSequence = 0;
    m_phase = Phase::Idle;
    m_state = State::Waiting;
    m_answer = DragAnswer(kMaximumSize);
    m_files = DragFiles();
}

bool XcbDragData::connectOwn()
{
    // A healthy connection is reused; a broken one is dropped and a new one made.
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    disconnectOwn();
    // An empty m_display passes null, so xcb_connect uses the DISPLAY environment variable.
    xcb_connection_t *connection =
        xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns a connection object even on failure, and it must still be freed with
        // xcb_disconnect.
        xcb_disconnect(connection);
        VLOG_WARN(QStringLiteral("Drag Error: no connection of its own to the display for drags' data"));
        return false;
    }
    m_connection = connection;
    m_selectionAtom = internAtom(m_connection, "XdndSelection");
    m_uriListAtom = internAtom(m_connection, "text/uri-list");
    m_incrementalAtom = internAtom(m_connection, "INCR");
    m_propertyAtom = internAtom(m_connection, "VELMO_DRAG_DATA");
    // The notifier is deleted explicitly in disconnectOwn, so it never outlives the descriptor it
    // watches.
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XcbDragData::readAnswers);
    return true;
}

// Closing the connection frees the server-side windows of this client, the requestor among them,
// so m_requestor is cleared without a destroy request.
void XcbDragData::disconnectOwn()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_requestor = 0;
}

// The requestor is a 1x1 input-only child of the window under the drag and selects PropertyChange,
// so INCR chunks are announced to it. The sequences of both requests are kept to match their
// errors in handle().
void XcbDragData::ask(uint32_t targetWindow)
{
    m_phase = Phase::Asked;
    m_state = State::Waiting;
    m_answer = DragAnswer(kMaximumSize);
    if (!connectOwn()) {
        finish(State::Failed);
        return;
    }
    m_requestor = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    m_makeSequence =
        xcb_create_window(m_connection, 0, m_requestor, targetWindow, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events)
            .sequence;
    m_askSequence = xcb_convert_selection(m_connection, m_requestor, m_selectionAtom, m_uriListAtom,
                                          m_propertyAtom, XCB_CURRENT_TIME)
                        .sequence;
    xcb_flush(m_connection);
    // Fails the transfer if it has not completed within kAnswerLimit; finish() stops the timer on
    // every other ending.
    m_limit->start(kAnswerLimit, false, [this] {
        VLOG_INFO(QStringLiteral("Drag Info: the drag's source did not hand over its files in time"));
        finish(State::Failed);
    });
}

void XcbDragData::readAnswers()
{
    if (!m_connection)
        return;
    // Drains every event queued on the private connection and frees each one after handling.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        handle(event);
        std::free(event);
        if (!m_connection)
            return;
    }
    // A broken connection shows only once polling returns nothing. A transfer in progress then
    // fails, while one already Done keeps its result.
    if (xcb_connection_has_error(m_connection)) {
        VLOG_WARN(QStringLiteral("Drag Error: the connection for drags' data broke"));
        disconnectOwn();
        if (m_phase == Phase::Asked || m_phase == Phase::Incremental)
            finish(State::Failed);
    }
}

void XcbDragData::handle(const xcb_generic_event_t *event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == kErrorType) {
        const auto *error = reinterpret_cast<const xcb_generic_error_t *>(event);
        // The drag's window went, or the request was refused: nothing comes.
        if (m_phase == Phase::Asked &&
            (error->full_sequence == m_makeSequence || error->full_sequence == m_askSequence)) {
            VLOG_INFO(QStringLiteral("Drag Info: the drag's files could not be asked for (X error %1)")
                          .arg(error->error_code));
            finish(State::Failed);
        }
        return;
    }
    if (type == XCB_SELECTION_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        // Only the answer to the current request counts: one for an earlier requestor, for another
        // selection, or arriving after Asked is dropped.
        if (m_phase != Phase::Asked || !m_requestor || notify->requestor != m_requestor ||
            notify->selection != m_selectionAtom)
            return;
        // A None property is the owner's refusal, as ICCCM has it.
        if (notify->property == XCB_ATOM_NONE) {
            VLOG_INFO(QStringLiteral("Drag Info: the drag's source refused to hand over its files"));
            finish(State::Failed);
            return;
        }
        readProperty();
        return;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *property = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // Under INCR each NEW_VALUE on the property is the next chunk. The deletion in
        // readProperty tells the owner to send another.
        if (m_phase == Phase::Incremental && property->window == m_requestor &&
            property->atom == m_propertyAtom && property->state == XCB_PROPERTY_NEW_VALUE)
            readProperty();
    }
}

// Reads and deletes the property in one request, asking for as many words as the answer still
// accepts. Deleting is what moves an INCR transfer forward.
void XcbDragData::readProperty()
{
    // The server answers at once.
    xcb_get_property_cookie_t cookie = xcb_get_property(m_connection, 1, m_requestor, m_propertyAtom,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, m_answer.wordsToAsk());
    xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection, cookie, nullptr);
    if (!reply) {
        finish(State::Failed);
        return;
    }
    DragAnswer::Part part;
    // An INCR type carries only a size; the data follows in chunks announced by PropertyNotify.
    part.incremental = reply->type == m_incrementalAtom;
    part.format = reply->format;
    part.value = QByteArrayView(static_cast<const char *>(xcb_get_property_value(reply)),
                                xcb_get_property_value_length(reply));
    part.bytesAfter = reply->bytes_after;
    const DragAnswer::Step step = m_answer.take(part);
    // The part's value points into reply, so reply is freed only after take() has used it.
    std::free(reply);

    switch (step) {
    case DragAnswer::Step::More:
        m_phase = Phase::Incremental;
        return;
    case DragAnswer::Step::Failed:
        VLOG_INFO(
            QStringLiteral("Drag Info: the drag's files were not handed over as a list of a usable size"));
        finish(State::Failed);
        return;
    case DragAnswer::Step::Done:
        break;
    }
    std::optional<DragFiles> files = m_answer.files();
    // Reset at once, so no part of this transfer is left to be mixed into a later one.
    m_answer = DragAnswer(kMaximumSize);
    if (!files) {
        VLOG_INFO(QStringLiteral("Drag Info: the drag named a file that is not a path of this machine"));
        finish(State::Failed);
        return;
    }
    m_files = std::move(*files);
    finish(State::Ready);
}

void XcbDragData::finish(State state)
{
    // Every ending passes here: the timer stops and the requestor is destroyed, so late chunks
    // name a window that is gone.
    m_limit->stop();
    if (m_connection && m_requestor) {
        xcb_destroy_window(m_connection, m_requestor);
        xcb_flush(m_connection);
    }
    m_requestor = 0;
    m_phase = Phase::Done;
    m_state = state;
    // Only Ready keeps files; any other state leaves an empty list.
    if (state != State::Ready)
        m_files = DragFiles();
    Q_EMIT arrived();
}

// Returns null unless the application runs on X11. The empty display name makes the private
// connection follow DISPLAY, and the reader is installed as a native filter before
// becomeApplications is called.
std::unique_ptr<DragData> readForeignDragsWithoutWaiting()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    auto reader = std::make_unique<XcbDragData>(x11->connection(), QByteArray(), qtTimerFactory());
    application->installNativeEventFilter(reader.get());
    reader->becomeApplications();
    return reader;
}

} // namespace platform
