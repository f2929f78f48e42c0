#pragma once

// What a drag over the program's windows carries, read without ever waiting on the program it comes
// from. A drag of this process holds its data in memory: it is read at once. Another program's drag
// offers its types with its entry, but its data must be asked of that program, and Qt waits for the
// answer on the main thread (up to 5 s a request, however often it is asked, and the program may be
// hung or never answer): such a drag is judged by the types it offers, and its URI list is asked once
// per drag, without waiting, and read into its files once; arrived() tells when they have come or will
// not come.
//
// This class reads every drag at once (no display, or offscreen windows); the X11 one
// (readForeignDragsWithoutWaiting()) asks another program's data over a connection of its own.
//
// Main thread only.

#include "platform/desktop/DragFiles.h"

#include <QObject>
#include <memory>
#include <optional>

class QMimeData;
class QWindow;

namespace platform {

class DragData : public QObject
{
    Q_OBJECT

public:
    enum class State { Waiting, Ready, Failed };

    explicit DragData(QObject *parent = nullptr);
    ~DragData() override;

    // Whether the drag's data is held by this process (a drag of its own, or data made in it): read at
    // once. Other data is only what it offers until its files have come (files()).
    virtual bool isLocal(const QMimeData *data) const;
    // The files of the drag `data` over `window`: Ready with them (none when it offers no URI list), at
    // once for local data; otherwise Waiting until they have come (they are asked at the drag's first
    // call), Failed when they will not come. Another program's files are read once per drag: asking
    // again costs nothing.
    virtual State files(const QMimeData *data, QWindow *window, DragFiles *files);
    // The same as a value: none while Waiting, no files when they will not come.
    std::optional<DragFiles> filesOnceCome(const QMimeData *data, QWindow *window);

    // The application's: the one installed by readForeignDragsWithoutWaiting() while it lives, else one
    // that reads every drag at once.
    static DragData *application();
    // Makes this the application's for as long as it lives.
    void becomeApplications();

Q_SIGNALS:
    // The files of the drag in progress have come, or will not come: ask files() again.
    void arrived();

private:
    bool m_isApplications = false;
};

// The application's reader of other programs' drags over its own X connection, installed for as long
// as it lives; none when the application does not run on X11.
std::unique_ptr<DragData> readForeignDragsWithoutWaiting();

} // namespace platform
