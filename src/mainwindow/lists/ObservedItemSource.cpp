/*
 * Turns an announcing object and a reader into an ItemSource, reading nothing once the announcer
 * is destroyed or when no reader was given.
 */
#include "mainwindow/lists/ObservedItemSource.h"

#include "platform/ObservableObject.h"

namespace mainwindow {

ObservedItemSource::ObservedItemSource(platform::ObservableObject *announcer, Reader reader)
    : m_announcer(announcer)
    , m_reader(std::move(reader))
{}

QList<ListObject> ObservedItemSource::listObjects() const
{
    if (!m_announcer || !m_reader)
        return {};
    return m_reader();
}

} // namespace mainwindow
