/*
 * Looks up one item's hidden-tree records by reading each parent folder's direct children in a
 * single range query. The most recently used folders are cached, up to kKeptFolders. The root, and
 * paths with no parent folder, are read one record at a time. One mutex covers the cache and the
 * query counter.
 */
#include "vault/index/IndexRecordLookup.h"

#include "platform/Paths.h"
#include "store/Context.h"
#include "vault/index/VQFileRecord.h"
#include "vault/index/VQVaultIndexModel.h"

namespace vault {

namespace {

const QString kHiddenSubPath = QStringLiteral("hiddenSubPath");

store::Predicate ofItem(const store::ObjectId &item)
{
    return store::Predicate::compare(VQVaultIndexModel::FileRecordKey::kParent,
                                     store::Predicate::Operator::Equal, QVariant::fromValue(item));
}

} // namespace

IndexRecordLookup::IndexRecordLookup(std::shared_ptr<store::Context> context, store::ObjectId item,
                                     QString root)
    : m_context(std::move(context))
    , m_item(std::move(item))
    , m_root(std::move(root))
{}

int IndexRecordLookup::queryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queries;
}

bool IndexRecordLookup::find(const QString &subPath, std::optional<VQFileRecordValues> *values,
                             platform::Error *error)
{
    // Cleared before any exit, so a missing record or a failed read never leaves a stale value
    // behind.
    values->reset();
    // Held through the index read, so two concurrent finds in the same folder serialize and the
    // second one finds that folder already cached.
    std::lock_guard lock(m_mutex);
    const qsizetype slash = subPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : subPath.left(slash);
    // The tree's root is read alone: the range of its folder holds the whole tree.
    if (folder.isEmpty() || subPath == m_root)
        return readOne(subPath, values, error);
    // Linear scan over at most kKeptFolders cached folders, most recent first.
    auto it = m_folders.begin();
    while (it != m_folders.end() && it->path != folder)
        ++it;
    if (it == m_folders.end()) {
        Folder read;
        if (!readFolder(folder, &read, error))
            return false;
        // A newly read folder goes to the front; once there are more than 64, the least recently
        // used one at the back is dropped.
        m_folders.push_front(std::move(read));
        if (m_folders.size() > kKeptFolders)
            m_folders.pop_back();
    } else if (it != m_folders.begin()) {
        // A hit is spliced to the front without copying its entries, which keeps the list in order
        // of recent use.
        m_folders.splice(m_folders.begin(), m_folders, it);
    }
    // For 'a/b/c.txt', slash is 3, the folder is 'a/b' and the key is 'c.txt'; an absent key
    // leaves values empty and the lookup still succeeds.
    const auto entry = m_folders.front().entries.constFind(subPath.mid(slash + 1));
    if (entry != m_folders.front().entries.cend())
        *values = *entry;
    return true;
}

bool IndexRecordLookup::readFolder(const QString &folder, Folder *out, platform::Error *error)
{
    // Every sub-path below the folder lies in ["folder/", "folder0"): '0' follows '/'. The range
    // uses the index of the sub-path; entries deeper down are passed over.
    store::FetchRequest request(VQFileRecord::entityName());
    request.predicate = store::Predicate::andOf(
        {ofItem(m_item),
         store::Predicate::compare(kHiddenSubPath, store::Predicate::Operator::GreaterThanOrEqual,
                                   QString(folder + QLatin1Char('/'))),
         store::Predicate::compare(kHiddenSubPath, store::Predicate::Operator::LessThan,
                                   QString(folder + QLatin1Char('0')))});
    out->path = folder;
    const qsizetype skip = folder.size() + 1;
    bool ok = false;
    // Counted before the read, so failed queries are counted too.
    ++m_queries;
    m_context->performAndWait([&] {
        ok = m_context->visitRows(
            request,
            [&](const store::ObjectId &, const store::Row &row) {
                const QString subPath = VQFileRecord::hiddenSubPathOfRow(row);
                // skip is the length of 'folder/'; for folder 'a', skip is 2 and row 'a/b/c' has a
                // slash at 3, so it is passed over as deeper.
                if (subPath.indexOf(QLatin1Char('/'), skip) < 0)
                    out->entries.insert(subPath.mid(skip), VQFileRecord::valuesOfRow(row));
            },
            error);
    });
    return ok;
}

bool IndexRecordLookup::readOne(const QString &subPath, std::optional<VQFileRecordValues> *values,
                                platform::Error *error)
{
    store::FetchRequest request(VQFileRecord::entityName());
    request.predicate = store::Predicate::andOf(
        {ofItem(m_item),
         store::Predicate::compare(kHiddenSubPath, store::Predicate::Operator::Equal, subPath)});
    bool ok = false;
    ++m_queries;
    m_context->performAndWait([&] {
        ok = m_context->visitRows(
            request,
            [&](const store::ObjectId &, const store::Row &row) { *values = VQFileRecord::valuesOfRow(row); },
            error);
    });
    return ok;
}

} // namespace vault
