#pragma once

// A client of an X display that drags files over other clients' windows as a program does (XDND), from
// a window of its own that owns the XdndSelection. By default it never hands the files over: every
// request for them goes unanswered, as from a hung program; told a list (answerWith), it hands that over
// at each request, in one property. It reads the targets' answers (XdndStatus to a move, XdndFinished to
// a drop) and the requests whenever told to.

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace apptest {

class UnansweringDragSource
{
public:
    UnansweringDragSource() = default;
    UnansweringDragSource(const UnansweringDragSource &) = delete;
    UnansweringDragSource &operator=(const UnansweringDragSource &) = delete;
    ~UnansweringDragSource();

    // Empty on success, otherwise why the display could not be reached or the selection not owned.
    QString connectTo(const QString &display);

    // A drag of files (text/uri-list) comes over `target`, the pointer at `rootPosition`; the last answer
    // is forgotten.
    void enterAndMove(uint32_t target, QPoint rootPosition);
    // The pointer moves to `rootPosition` over `target`, in the drag that entered last; the last answer is
    // forgotten.
    void move(uint32_t target, QPoint rootPosition);
    // From now on each request for the files is answered with `uriList` (a text/uri-list).
    void answerWith(QByteArray uriList) { m_answer = std::move(uriList); }
    // The drag leaves `target`.
    void leave(uint32_t target);
    // The drag is dropped on `target`.
    void drop(uint32_t target);

    // Reads what has come. The target's answer to the last move (whether it takes the drop) and to the
    // drop (whether it took it), once they have come; how often the files were asked for.
    void processEvents();
    std::optional<bool> status() const { return m_status; }
    std::optional<bool> finished() const { return m_finished; }
    int requests() const { return m_requests; }

private:
    void answer(const void *request);
    void send(uint32_t target, uint32_t type, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_window = 0;
    uint32_t m_enterAtom = 0, m_positionAtom = 0, m_leaveAtom = 0, m_dropAtom = 0, m_statusAtom = 0,
             m_finishedAtom = 0, m_uriListAtom = 0, m_copyAtom = 0;
    std::optional<bool> m_status;
    std::optional<bool> m_finished;
    int m_requests = 0;
    std::optional<QByteArray> m_answer;
};

} // namespace apptest
