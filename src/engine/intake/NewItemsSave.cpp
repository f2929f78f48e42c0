#include "engine/intake/NewItemsSave.h"

#include "platform/Log.h"
#include "vault/VQVault.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Runs `work(i)` for every i below `count` on up to `threads` threads (the caller's among them).
void forEachIndex(qsizetype count, int threads, const std::function<void(qsizetype)> &work)
{
    std::atomic<qsizetype> next = 0;
    const auto drain = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    const qsizetype extra = std::min<qsizetype>(std::max(threads, 1), count) - 1;
    for (qsizetype t = 0; t < extra; ++t)
        helpers.emplace_back(drain);
    drain();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace

QList<VQItem::Ptr> saveNewItems(const QList<VQItem::Ptr> &items, int threads,
                                const std::function<void(const QList<VQItem::Ptr> &)> &stored)
{
    QList<VQItem::Ptr> saved;
    for (qsizetype start = 0; start < items.size(); start += kNewItemsPerCommit) {
        const QList<VQItem::Ptr> group = items.mid(start, kNewItemsPerCommit);
        // The picture and the first record of each item, in the item's own context (several at
        // once); the records wait in their vault's index context for the commit below.
        std::vector<char> recorded(size_t(group.size()), 0);
        forEachIndex(group.size(), threads, [&](qsizetype i) {
            recorded[size_t(i)] = group.at(i)->setupAndSaveToParentContext(false) ? 1 : 0;
        });
        // One commit per vault of the group.
        QList<VQVault *> vaults;
        for (const VQItem::Ptr &item : group) {
            VQVault *vault = item->parentVault();
            if (vault && !vaults.contains(vault))
                vaults.append(vault);
        }
        QList<VQVault *> committed;
        for (VQVault *vault : std::as_const(vaults)) {
            platform::Error error;
            if (vault->save(&error))
                committed.append(vault);
            else
                VLOG_ERROR(QStringLiteral("Error saving new items of %1 into main context %2")
                               .arg(vault->description(), error.toString()));
        }
        QList<VQItem::Ptr> groupSaved;
        for (qsizetype i = 0; i < group.size(); ++i) {
            if (recorded[size_t(i)] && committed.contains(group.at(i)->parentVault()))
                groupSaved.append(group.at(i));
        }
        if (stored && !groupSaved.isEmpty())
            stored(groupSaved);
        saved += groupSaved;
    }
    return saved;
}

} // namespace engine
