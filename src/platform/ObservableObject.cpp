/*
 * Turns property changes into Qt signals so observers can react to them. Each announcement goes
 * out as a will-change or did-change signal carrying the key. The did-change side then also fires
 * the matching property's parameterless NOTIFY signal. The main-thread variants only hop threads
 * and then reuse the same-thread path.
 */
#include "platform/ObservableObject.h"

#include "platform/MainThread.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace platform {

ObservableObject::ObservableObject(QObject *parent)
    : QObject(parent)
{}

void ObservableObject::willChangeValueForKeyOnMainThread(const char *key)
{
    if (!key)
        return;
    // The lambda captures `key` by reference, which is sound only because this call waits until
    // the main thread has run it.
    runOnMainQueueSync(this, [&] { willChangeValueForKey(key); });
}

void ObservableObject::didChangeValueForKeyOnMainThread(const char *key)
{
    if (!key)
        return;
    runOnMainQueueSync(this, [&] { didChangeValueForKey(key); });
}

void ObservableObject::willChangeValueForKey(const char *key)
{
    if (!key)
        return;
    Q_EMIT valueWillChange(QByteArray(key));
}

void ObservableObject::didChangeValueForKey(const char *key)
{
    if (!key)
        return;
    Q_EMIT valueDidChange(QByteArray(key));
    // The NOTIFY signal comes after valueDidChange, so that observers of the key hear about the
    // change before property bindings do.
    emitNotifySignal(key);
}

void ObservableObject::willChange(ChangeKind kind, const Indexes &indexes, const char *key)
{
    if (!key)
        return;
    Q_EMIT valuesWillChange(kind, indexes, QByteArray(key));
}

void ObservableObject::didChange(ChangeKind kind, const Indexes &indexes, const char *key)
{
    if (!key)
        return;
    Q_EMIT valuesDidChange(kind, indexes, QByteArray(key));
    emitNotifySignal(key);
}

void ObservableObject::willChange(ChangeKind kind, qsizetype index, const char *key)
{
    // A single index is wrapped as a one-element list, e.g. 3 becomes {3}, so both overloads emit
    // the same signal shape.
    willChange(kind, Indexes{index}, key);
}

void ObservableObject::didChange(ChangeKind kind, qsizetype index, const char *key)
{
    didChange(kind, Indexes{index}, key);
}

void ObservableObject::emitNotifySignal(const char *key)
{
    const QMetaObject *meta = metaObject();
    // A key that names no declared property, for example a to-many key, stops here after the
    // key-based signal.
    const int index = meta->indexOfProperty(key);
    if (index < 0)
        return;
    const QMetaProperty property = meta->property(index);
    // invoke passes no arguments, so a NOTIFY signal that takes parameters is skipped rather than
    // called with missing values.
    if (property.hasNotifySignal() && property.notifySignal().parameterCount() == 0)
        property.notifySignal().invoke(this, Qt::DirectConnection);
}

} // namespace platform
