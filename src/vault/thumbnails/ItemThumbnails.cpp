#include "vault/thumbnails/ItemThumbnails.h"

#include "platform/Log.h"
#include "platform/thumbnails/Thumbs.h"

namespace vault {
namespace {

// What an entry costs besides its pixels (the key, the image's header, the cache's node).
constexpr qsizetype kEntryOverhead = 256;
// Two reads at a time: the index context serves one at a time anyway, and a decode runs beside it.
constexpr int kReaders = 2;

} // namespace

ItemThumbnails::ItemThumbnails(qint64 budgetBytes, Reader reader, QObject *parent)
    : QObject(parent)
    , m_reader(std::move(reader))
    , m_cache(qsizetype(budgetBytes))
    , m_queue(std::make_unique<platform::OperationQueue>(kReaders, QStringLiteral("Thumbnails")))
{
    if (!m_reader)
        m_reader = [](const VQItem::StoredThumbnail &source) { return VQItem::readStoredThumbnail(source); };
}

ItemThumbnails::~ItemThumbnails()
{
    // The workers' results come back through queued calls to this object: none may be under way
    // once it is gone.
    m_queue->cancelAllOperations();
    m_queue.reset();
}

QImage ItemThumbnails::picture(ItemThumbnails *thumbnails, VQItem &item, const QSize &pixelSize)
{
    QImage image = thumbnails ? thumbnails->thumbnail(item, pixelSize) : QImage();
    if (image.isNull())
        image = item.icon();
    if (!image.isNull() && (image.width() > pixelSize.width() || image.height() > pixelSize.height()))
        image = image.scaled(pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ItemThumbnails::thumbnail(const VQItem &item, const QSize &pixelSize)
{
    const VQItem::StoredThumbnail source = item.storedThumbnailSource();
    if (source.id.isNull() || !pixelSize.isValid() || pixelSize.isEmpty())
        return {};
    const Key key{source.id, pixelSize};
    if (const QImage *cached = m_cache.object(key))
        return *cached;
    if (m_reads.contains(key))
        return {};
    const quint64 generation = m_generation;
    const auto operation = m_queue->addOperation([this, source, key, generation, reader = m_reader] {
        const std::optional<QByteArray> data = reader(source);
        const QImage image = data ? platform::decodeImageFitting(*data, key.size) : QImage();
        QMetaObject::invokeMethod(
            this, [this, key, generation, image] { arrived(key, generation, image); }, Qt::QueuedConnection);
    });
    m_reads.insert(key, operation);
    return {};
}

void ItemThumbnails::arrived(const Key &key, quint64 generation, const QImage &image)
{
    if (generation != m_generation || !m_reads.remove(key))
        return; // dropped by clear() or cancel() while it was read
    m_cache.insert(key, new QImage(image), image.sizeInBytes() + kEntryOverhead);
    Q_EMIT thumbnailReady(key.id);
}

void ItemThumbnails::cancel(const VQItem &item, const QSize &pixelSize)
{
    const store::ObjectId id = item.managedObjectID();
    if (id.isNull())
        return;
    if (const auto operation = m_reads.take(Key{id, pixelSize}))
        operation->cancel();
}

void ItemThumbnails::forget(const VQItem &item)
{
    const store::ObjectId id = item.managedObjectID();
    if (id.isNull())
        return;
    const QList<Key> keys = m_cache.keys();
    for (const Key &key : keys) {
        if (key.id == id)
            m_cache.remove(key);
    }
    for (auto it = m_reads.begin(); it != m_reads.end();) {
        if (it.key().id == id) {
            it.value()->cancel();
            it = m_reads.erase(it);
        } else {
            ++it;
        }
    }
}

void ItemThumbnails::clear()
{
    ++m_generation;
    for (const auto &operation : std::as_const(m_reads))
        operation->cancel();
    m_reads.clear();
    m_cache.clear();
}

} // namespace vault
