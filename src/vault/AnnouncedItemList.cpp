#include "vault/AnnouncedItemList.h"

#include "platform/MainThread.h"

namespace vault {

using ChangeKind = platform::ObservableObject::ChangeKind;

bool appendAnnounced(platform::ObservableObject &owner, std::mutex &mutex, QList<VQItem::Ptr> &items,
                     const VQItem::Ptr &item, const char *key)
{
    bool added = false;
    platform::runOnMainQueueSync(&owner, [&] {
        qsizetype index;
        {
            std::lock_guard lock(mutex);
            if (items.contains(item))
                return;
            index = items.size();
        }
        owner.willChange(ChangeKind::Insertion, index, key);
        {
            std::lock_guard lock(mutex);
            items.append(item);
        }
        owner.didChange(ChangeKind::Insertion, index, key);
        added = true;
    });
    return added;
}

VQItem::Ptr takeAnnounced(platform::ObservableObject &owner, std::mutex &mutex, QList<VQItem::Ptr> &items,
                          const VQItem *item, const char *key)
{
    VQItem::Ptr taken;
    platform::runOnMainQueueSync(&owner, [&] {
        qsizetype index = -1;
        {
            std::lock_guard lock(mutex);
            for (qsizetype i = 0; i < items.size() && index < 0; ++i) {
                if (items[i].get() == item)
                    index = i;
            }
        }
        if (index < 0)
            return;
        owner.willChange(ChangeKind::Removal, index, key);
        {
            std::lock_guard lock(mutex);
            taken = items.takeAt(index);
        }
        owner.didChange(ChangeKind::Removal, index, key);
    });
    return taken;
}

} // namespace vault
