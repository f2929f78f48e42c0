#pragma once

// Membership changes of an observable list of items (a group's or a tag's): the list changes on
// the main thread between the owner's announcements of `key` (inline there, waited for elsewhere),
// so that the announced index is the one the change uses whatever thread asks.

#include "platform/ObservableObject.h"
#include "vault/VQItem.h"

#include <QList>
#include <mutex>

namespace vault {

// Appends `item` unless it is listed already; true when it was appended.
bool appendAnnounced(platform::ObservableObject &owner, std::mutex &mutex, QList<VQItem::Ptr> &items,
                     const VQItem::Ptr &item, const char *key);
// Takes `item` out; the item taken, or null when it was not listed.
VQItem::Ptr takeAnnounced(platform::ObservableObject &owner, std::mutex &mutex, QList<VQItem::Ptr> &items,
                          const VQItem *item, const char *key);

} // namespace vault
