#include "platform/desktop/DragData.h"

#include <QMimeData>
#include <QPointer>

namespace platform {

namespace {

QPointer<DragData> &installed()
{
    static QPointer<DragData> instance;
    return instance;
}

} // namespace

DragData::DragData(QObject *parent)
    : QObject(parent)
{}

DragData::~DragData()
{
    if (m_isApplications && installed() == this)
        installed() = nullptr;
}

bool DragData::isLocal(const QMimeData *) const
{
    return true;
}

DragData::State DragData::urls(const QMimeData *data, QWindow *, QList<QUrl> *urls)
{
    urls->clear();
    if (data && data->hasUrls())
        *urls = data->urls();
    return State::Ready;
}

std::optional<QList<QUrl>> DragData::urlsOnceCome(const QMimeData *data, QWindow *window)
{
    QList<QUrl> came;
    switch (urls(data, window, &came)) {
    case State::Waiting:
        return std::nullopt;
    case State::Failed:
        return QList<QUrl>();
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
