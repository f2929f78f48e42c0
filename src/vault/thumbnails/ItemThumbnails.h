#pragma once

// The pictures of items as the windows show them: an item's stored thumbnail read from the vault
// index on a worker when a window first asks for it, decoded straight at the size asked for, and
// kept in a cache bounded in bytes (least recently used first out). Items keep no picture
// themselves; until a picture arrives a window shows the icon of the item's type, and
// thumbnailReady() tells it when to ask again.
//
// Main thread only, except the reader, which runs on the workers. Reads that finish after clear()
// (a lock, a vault unloaded) or after their request was cancelled are dropped.

#include "platform/OperationQueue.h"
#include "store/ObjectId.h"
#include "vault/VQItem.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

namespace vault {

class ItemThumbnails : public QObject
{
    Q_OBJECT

public:
    // The decrypted stored thumbnail of an item (empty: it has none); null when it cannot be read.
    using Reader = std::function<std::optional<QByteArray>(const VQItem::StoredThumbnail &source)>;

    // 16 MiB: about 4,000 pictures of a list row, or a few hundred of the preview panel's.
    static constexpr qint64 kDefaultBudget = 16 * 1024 * 1024;

    // `reader` empty: VQItem::readStoredThumbnail.
    explicit ItemThumbnails(qint64 budgetBytes = kDefaultBudget, Reader reader = {},
                            QObject *parent = nullptr);
    ~ItemThumbnails() override;

    // The stored thumbnail of `item` fitting in `pixelSize`, when it is at hand. Otherwise a null
    // image, and (once per item and size) a read is started: thumbnailReady() follows when its
    // result is kept. A null image also answers an item that has no stored thumbnail, or none yet.
    QImage thumbnail(const VQItem &item, const QSize &pixelSize);
    // What a row shows of `item` at `pixelSize`: its thumbnail when `thumbnails` has it at hand (asking
    // for it otherwise), else the icon of its type, made to fit.
    static QImage picture(ItemThumbnails *thumbnails, VQItem &item, const QSize &pixelSize);
    // A read of `item` at `pixelSize` that has not started is not needed any more.
    void cancel(const VQItem &item, const QSize &pixelSize);
    // Forgets what is known of `item` (its thumbnail was just stored).
    void forget(const VQItem &item);
    // Drops every picture and every read under way.
    void clear();

    qint64 budget() const { return m_cache.maxCost(); }
    qint64 cachedBytes() const { return m_cache.totalCost(); }
    qsizetype cachedCount() const { return m_cache.count(); }
    // Reads queued or running (also those whose results will be dropped).
    int readsUnderWay() const { return m_queue->operationCount(); }

Q_SIGNALS:
    // The thumbnail of the item with this record arrived (or it turned out to have none).
    void thumbnailReady(const store::ObjectId &item);

private:
    struct Key
    {
        store::ObjectId id;
        QSize size;
        bool operator==(const Key &other) const { return id == other.id && size == other.size; }
    };
    friend size_t qHash(const Key &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.id, key.size.width(), key.size.height());
    }

    void arrived(const Key &key, quint64 generation, const QImage &image);

    Reader m_reader;
    QCache<Key, QImage> m_cache;
    QHash<Key, std::shared_ptr<platform::Operation>> m_reads;
    quint64 m_generation = 0;
    std::unique_ptr<platform::OperationQueue> m_queue;
};

} // namespace vault
