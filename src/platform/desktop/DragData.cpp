/*
 * Answers every drag from its QMimeData at once. files() turns each URL into a local path, or
 * notes that something else is there, and always reports Ready. filesOnceCome() folds the three
 * states into an optional. A function-local QPointer holds the reader that becomeApplications()
 * installed; application() returns it, or else a static reader of this kind.
 */
#include "platform/desktop/DragData.h"

#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace platform {

namespace {

QPointer<DragData> &installed()
{
    // QPointer empties itself once the installed object is destroyed, so application() never
    // returns a deleted reader.
    static QPointer<DragData> instance;
    return instance;
}

} // namespace

DragData::DragData(QObject *parent)
    : QObject(parent)
{}

DragData::~DragData()
{
    // Cleared only while it still points here, so a reader installed later stays in place when an
    // earlier one is destroyed.
    if (m_isApplications && installed() == this)
        installed() = nullptr;
}

bool DragData::isLocal(const QMimeData *) const
{
    return true;
}

DragData::State DragData::files(const QMimeData *data, QWindow *, DragFiles *files)
{
    *files = DragFiles();
    if (!data || !data->hasUrls())
        return State::Ready;
    for (const QUrl &url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        // A URL that is not local (an address on the web) yields an empty path and counts among
        // the others.
        if (path.isEmpty())
            files->othersToo = true;
        else
            files->paths.append(path);
    }
    return State::Ready;
}

std::optional<DragFiles> DragData::filesOnceCome(const QMimeData *data, QWindow *window)
{
    DragFiles came;
    switch (files(data, window, &came)) {
    case State::Waiting:
        return std::nullopt;
    case State::Failed:
        // Failed becomes an empty DragFiles with othersToo false.
        return DragFiles();
    case State::Ready:
        break;
    }
    return came;
}

DragData *DragData::application()
{
    if (installed())
        return installed();
    static DragData readsAtOnce;
    return &readsAtOnce;
}

void DragData::becomeApplications()
{
    m_isApplications = true;
    installed() = this;
}

} // namespace platform
