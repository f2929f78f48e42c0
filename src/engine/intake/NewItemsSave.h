#pragma once

// The first save of the items a request registered: each item's picture and first record are made
// several items at a time, and each vault's index is committed once for a group of items rather than
// once an item, so that many files handed over together cost about what their pictures cost. Each
// group is handed on as soon as it is stored, so that its hides run while the next group's pictures
// are made.
//
// Thread-safety: called off the main thread (pictures of files without a preview come from the main
// thread, which must be running its event loop).

#include "vault/VQItem.h"

#include <QList>
#include <functional>

namespace engine {

// Items whose records one index commit carries at most.
inline constexpr int kNewItemsPerCommit = 32;

// Saves `items` (new items of any vaults), `threads` at a time, and answers those whose records
// reached their vault's index file, in their order; `stored`, when given, gets them group by group
// as each group's commits end. An item that cannot be saved, or whose group's commit fails, is left
// out, with a log line.
QList<VQItem::Ptr> saveNewItems(const QList<VQItem::Ptr> &items, int threads,
                                const std::function<void(const QList<VQItem::Ptr> &)> &stored = {});

} // namespace engine
