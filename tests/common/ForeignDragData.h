#pragma once

// Another program's drag, for the windows' drop tests. UnansweredDragData is its data as Qt holds it:
// the types it offers, read at once, and the files, which Qt asks of the program and waits for (each
// read is counted: a source that never answers stalls it 5 s). ForeignDragData is what the program's
// reader of such drags tells (platform::DragData): the files are on their way until the test says they
// came or will not.

#include "platform/desktop/DragData.h"

#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace testsupport {

class UnansweredDragData : public QMimeData
{
public:
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString &type) const override { return formats().contains(type); }
    // How often the data itself was asked for.
    int reads() const { return m_reads; }

protected:
    QVariant retrieveData(const QString &, QMetaType) const override
    {
        ++m_reads;
        return {};
    }

private:
    mutable int m_reads = 0;
};

class ForeignDragData : public platform::DragData
{
public:
    bool isLocal(const QMimeData *) const override { return false; }
    State files(const QMimeData *, QWindow *, platform::DragFiles *files) override
    {
        *files = m_state == State::Ready ? m_files : platform::DragFiles();
        return m_state;
    }

    // The files came (the local files at `paths`), or will not (Failed); a new drag waits (Waiting).
    void tell(State state, const QStringList &paths = {})
    {
        m_state = state;
        m_files = platform::DragFiles{paths, false};
        if (state != State::Waiting)
            Q_EMIT arrived();
    }

private:
    State m_state = State::Waiting;
    platform::DragFiles m_files;
};

} // namespace testsupport
