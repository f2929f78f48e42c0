#pragma once

// The base of model objects that change on worker threads while windows observe them on the main
// thread. A change of a property is announced as will-change / did-change of its key (the did-change
// also emits the property's NOTIFY signal when it has one); a change of a to-many property carries
// the kind of change and the indexes, which view models turn into row insertions and removals.
// The ...OnMainThread variants announce on the main thread and wait; the others announce on the
// calling thread. A null key announces nothing.

#include <QList>
#include <QObject>

namespace platform {

class ObservableObject : public QObject
{
    Q_OBJECT

public:
    enum class ChangeKind { Insertion, Removal, Replacement };
    Q_ENUM(ChangeKind)
    using Indexes = QList<qsizetype>;

    explicit ObservableObject(QObject *parent = nullptr);

    void willChangeValueForKeyOnMainThread(const char *key);
    void didChangeValueForKeyOnMainThread(const char *key);

    void willChangeValueForKey(const char *key);
    void didChangeValueForKey(const char *key);

    void willChange(ChangeKind kind, const Indexes &indexes, const char *key);
    void didChange(ChangeKind kind, const Indexes &indexes, const char *key);
    void willChange(ChangeKind kind, qsizetype index, const char *key);
    void didChange(ChangeKind kind, qsizetype index, const char *key);

Q_SIGNALS:
    void valueWillChange(const QByteArray &key);
    void valueDidChange(const QByteArray &key);
    void valuesWillChange(platform::ObservableObject::ChangeKind kind,
                          const platform::ObservableObject::Indexes &indexes, const QByteArray &key);
    void valuesDidChange(platform::ObservableObject::ChangeKind kind,
                         const platform::ObservableObject::Indexes &indexes, const QByteArray &key);

private:
    void emitNotifySignal(const char *key);
};

} // namespace platform
