#pragma once

// The file records of one item's hidden tree, read from the vault index folder by folder as a
// restore reaches them: a lookup reads the records of every entry of the looked-up entry's folder
// in one query (a range of the indexed sub-path), and keeps the last few folders read, so that a
// tree of any size costs a few folders' records in memory.
//
// Thread-safety: find takes a lock; the index is read on the item context's queue, waiting.

#include "store/ObjectId.h"
#include "vault/index/FileRecordLookup.h"

#include <QHash>
#include <list>
#include <memory>
#include <mutex>

namespace store {
class Context;
}

namespace vault {

class IndexRecordLookup final : public FileRecordLookup
{
public:
    // The folders kept: more than a walk's depth, so that a folder's entries are read once however
    // deep its sub-folders go.
    static constexpr std::size_t kKeptFolders = 64;

    // The records of `item` (its object id) in `context` (the item's context or the index's), whose
    // tree's root entry has the sub-path `root`.
    IndexRecordLookup(std::shared_ptr<store::Context> context, store::ObjectId item, QString root);

    bool find(const QString &subPath, std::optional<VQFileRecordValues> *values,
              platform::Error *error = nullptr) override;

    // Queries run so far (tests look at how the records are read).
    int queryCount() const;

private:
    struct Folder
    {
        QString path;
        QHash<QString, VQFileRecordValues> entries; // by last component
    };
    // Reads the records of the entries directly in `folder`.
    bool readFolder(const QString &folder, Folder *out, platform::Error *error);
    // Reads the one record with `subPath` (a tree's root, which has no folder of the tree).
    bool readOne(const QString &subPath, std::optional<VQFileRecordValues> *values, platform::Error *error);

    const std::shared_ptr<store::Context> m_context;
    const store::ObjectId m_item;
    const QString m_root;
    mutable std::mutex m_mutex;
    std::list<Folder> m_folders; // the most recently used first
    int m_queries = 0;
};

} // namespace vault
