#pragma once

// A user's group of items inside one vault: its title (stored encrypted), its member items and the
// number of members that are visible. Works through a child context of its own over the vault's
// index context, like an item: every change that stores something answers whether it reached the
// index file.
//
// Thread-safety: membership changes come from the main thread; the visible count also follows the
// members' hidden-state changes on worker threads, and is announced on the main thread.

#include "platform/ObservableObject.h"
#include "store/ObjectId.h"
#include "vault/AnnouncedItemList.h"
#include "vault/VQItem.h"
#include "vault/VQItemHiddenStateListener.h"
#include "vault/VQVisibleItemCounter.h"

#include <memory>
#include <mutex>

namespace store {
class Context;
class ManagedObject;
} // namespace store
class VQValueCryptor;
class VQVault;

class VQCategory : public platform::ObservableObject, public VQItemHiddenStateListener
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(quint64 unhiddenItemsCount READ unhiddenItemsCount NOTIFY unhiddenItemsCountChanged)

public:
    using Ptr = std::shared_ptr<VQCategory>;

    // A new group, already stored in the index file (the vault argument is not used); null (logged)
    // when it cannot be stored, and then nothing of it stays in the index.
    static Ptr categoryWithTitle(const QString &title, VQVault *vault,
                                 std::shared_ptr<store::Context> parentContext,
                                 std::shared_ptr<const VQValueCryptor> valueCryptor);
    // The stored group with its items (loaded by the vault, in store order), or null (one log
    // line) when its record cannot be read.
    static Ptr categoryWithManagedObjectID(const store::ObjectId &objectId, VQVault *vault,
                                           std::shared_ptr<store::Context> parentContext,
                                           std::shared_ptr<const VQValueCryptor> valueCryptor,
                                           const QList<VQItem::Ptr> &items);
    ~VQCategory() override;

    QString title() const;
    // Renames ("New Group" for an empty title) and saves.
    bool setTitle(const QString &title);
    QList<VQItem::Ptr> items() const;
    quint64 unhiddenItemsCount() const;
    void setUnhiddenItemsCount(quint64 count);
    // A group has no sub-groups.
    QList<Ptr> categories() const { return {}; }
    store::ObjectId managedObjectID() const;
    const std::shared_ptr<store::Context> &context() const { return m_context; }

    // Members a load read after the group was listed: each joins (its stored group is this one, so
    // nothing is written), in one announced change, and the visible ones are counted. Main thread.
    void takeLoadedItems(const QList<VQItem::Ptr> &items);
    // Membership changes; they answer whether the items' stored group was written.
    bool addItem(const VQItem::Ptr &item);
    bool removeItem(const VQItem::Ptr &item);
    // Members only, each once.
    bool removeItems(const QList<VQItem::Ptr> &items);
    // Deletes the group's record; the members lose their group.
    bool removeFromContext();

    void didHideItem(VQItem *item) override;
    void didUnhideItem(VQItem *item) override;

    QString description() const { return title(); }

Q_SIGNALS:
    void titleChanged();
    void unhiddenItemsCountChanged();

private:
    VQCategory(std::shared_ptr<store::Context> parentContext,
               std::shared_ptr<const VQValueCryptor> valueCryptor);
    void changeCount(qint64 delta);
    // A loaded member's group is this one, without a write; it is told of the member's hidden state.
    void joinLoaded(const VQItem::Ptr &item);
    bool insertRecord();
    void withdrawRecord();
    // Writes the index context to the index file; a failure is logged with `mainLine`.
    bool saveIndex(const QString &mainLine);

    std::shared_ptr<store::Context> m_parentContext;
    std::shared_ptr<store::Context> m_context;
    std::shared_ptr<const VQValueCryptor> m_valueCryptor;

    mutable std::mutex m_mutex;
    QString m_title;
    vault::ItemMembers m_items;
    VQVisibleItemCounter m_visibleItems{this};
    store::ObjectId m_objectId;

    store::ManagedObject *m_managedObject = nullptr; // on the group context's queue only
};
