#pragma once

// Other programs' drags over the application's windows on X11 (see DragData). The URI list of such a
// drag is asked of the owner of the XdndSelection over a connection of this class's own, for a requestor
// window made inside the drag's target window (a source that finds the drag by the window it is over
// knows it, whatever the time), and its answer is read as it comes: a socket notifier, an incremental
// transfer included; nothing waits for the source. The application's connection is only watched for
// the drag's start and end (XdndEnter, XdndLeave): a new drag forgets the last one's files and drops its
// request. A drag whose answer has not come within kAnswerLimit, is refused, is larger than
// kMaximumSize, or names a file that is not an absolute path of this machine fails: it takes no drop
// (DragAnswer).
//
// Main thread only.

#include "platform/desktop/DragAnswer.h"
#include "platform/desktop/DragData.h"
#include "platform/timers/Timer.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <memory>
#include <xcb/xcb.h>

class QSocketNotifier;

namespace platform {

class XcbDragData : public DragData, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAnswerLimit{5000};
    static constexpr qsizetype kMaximumSize = 8 * 1024 * 1024;

    // `applicationConnection`: the connection whose drags are watched (the Xdnd atoms are looked up
    // on it); `display`: the display the own connection opens (empty: $DISPLAY).
    XcbDragData(xcb_connection_t *applicationConnection, QByteArray display, TimerFactory timers,
                QObject *parent = nullptr);
    ~XcbDragData() override;

    bool isLocal(const QMimeData *data) const override;
    State files(const QMimeData *data, QWindow *window, DragFiles *files) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    enum class Phase { Idle, Asked, Incremental, Done };

    // Forgets the drag's files and drops its request.
    void forget();
    bool connectOwn();
    void disconnectOwn();
    void ask(uint32_t targetWindow);
    void readAnswers();
    void handle(const xcb_generic_event_t *event);
    void readProperty();
    void finish(State state);

    QByteArray m_display;
    TimerFactory m_timers;
    std::unique_ptr<Timer> m_limit;
    uint32_t m_enterAtom = 0;
    uint32_t m_leaveAtom = 0;

    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    uint32_t m_selectionAtom = 0;
    uint32_t m_uriListAtom = 0;
    uint32_t m_incrementalAtom = 0;
    uint32_t m_propertyAtom = 0;

    Phase m_phase = Phase::Idle;
    State m_state = State::Waiting;
    uint32_t m_requestor = 0;
    // The sequence numbers of the requestor's making and of the request: an error of either fails it.
    uint32_t m_makeSequence = 0;
    uint32_t m_askSequence = 0;
    DragAnswer m_answer;
    DragFiles m_files;
};

} // namespace platform
