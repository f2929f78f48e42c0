#pragma once

// Carries one file or folder tree into a vault's data folder: every name is pair-swapped, folders
// are re-created, symbolic links are copied as links, and every file is encrypted with the vault
// key, several at a time (vault::treeWorkerCount()). The metadata of every stored entry is handed to the
// caller with the entry's hidden sub-path, from which the caller makes the item's file records.
//
// The item is walked through descriptors (platform::walkTreeBeneath): what is stored is what was
// checked, whatever happens to the item's paths meanwhile. Everything is written below the data
// folder through descriptors too, never through a link, and every file, link and folder is created
// new. The run ends well only after one flush of the vault's file system.
//
// What cannot be carried faithfully fails the run with a clear error, before anything is written,
// instead of being mangled or waited on: another volume mounted inside the item, a FIFO, socket or
// device, and a name that is not valid UTF-8. Hard links are not kept:
// each name of a file with several links is stored, and later restored, as a file of its own. A
// sparse file is stored whole; the decryptor leaves its runs of zeros as holes again.

#include "crypto/SecureBytes.h"
#include "platform/OperationQueue.h"
#include "platform/fs/FileTreeWalk.h"
#include "vault/metadata/VQFileMetaData.h"
#include "vault/trees/VQResourceCryptor.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class VQResourceEncryptor : public VQResourceCryptor
{
public:
    // hiddenSubPath: where the entry lies inside the data folder; isRoot: the entry is the tree's
    // root. Called from the walking thread and from up to four file operations at once.
    using CompletionHandler =
        std::function<void(const QString &hiddenSubPath, const VQFileMetaData &metaData, bool isRoot)>;

    // sourcePath: the file or folder to encrypt; destinationPath: the vault's data folder; key: the
    // vault key, used as cipher key and HMAC key.
    VQResourceEncryptor(const QString &sourcePath, const QString &destinationPath, crypto::SecureBytes key);

    const QString &sourcePath() const { return m_sourcePath; }
    const QString &destinationPath() const { return m_destinationPath; }
    const crypto::SecureBytes &key() const { return m_key; }

    // The tree's size on disk, recorded with the root entry; 0 until set or calculated.
    quint64 size() const { return m_size.load(); }
    void setSize(quint64 size) { m_size.store(size); }
    void calculateSize();
    // The total the progress callback measures against: the bytes the run writes (every stored
    // message, holes included), known once the tree has been checked; until then, size(). The
    // pieces the callback is told of add up to it, whatever the blocks the tree takes on its disk.
    quint64 progressTotal() const;

    // The top folder inside the data folder that holds this tree (the transfer folder's name), or
    // a null string for none. Set before process().
    const QString &protector() const { return m_protector; }
    void setProtector(const QString &protector) { m_protector = protector; }

    void setCompletionHandler(CompletionHandler handler);
    CompletionHandler completionHandler() const;

    // Encrypts the whole tree; returns when every entry is stored and flushed to the disk, or the
    // run was cancelled or failed. The outcome is known through the callbacks and isCancelled().
    void process() override;

    // The hidden sub-path of an entry whose path relative to the source's parent folder is
    // `relativePath`: the protector, "/" and the pair-swapped path.
    static QString hiddenSubPath(const QString &protector, const QString &relativePath);

    // Captured folder metadata by path.
    using FolderMetaData = QHash<QString, std::shared_ptr<VQFileMetaData>>;

private:
    // What a run shares between the entries it stores.
    struct StoreRun
    {
        platform::OperationQueue &queue;
        PendingFiles pending;
        platform::ContainedFolder::Ptr top;                 // the protector folder, or the data folder
        std::vector<platform::ContainedFolder::Ptr> stored; // [d]: where the walked folder at depth d goes
        FolderMetaData folders;                             // captured before any walk read them
    };

    void reportEntry(const QString &hiddenSubPath, const VQFileMetaData &metaData, bool isRoot) const;
    // What the stored tree takes: the length of every message written (the apparent length of each
    // file, holes included, plus the format's overhead) and the entries, each taking a block.
    struct StoredLength
    {
        quint64 messageBytes = 0;
        quint64 entries = 0;
    };
    // The first entry of the tree that cannot be carried, or that the walk fails on; adds what the
    // tree will take to `length`.
    std::optional<platform::TreeWalkFailure> refusalInTree(const platform::ContainedFolder::Ptr &source,
                                                           const QByteArray &rootName,
                                                           StoredLength *length) const;
    // Whether the volume of `data` has room for `length`; an out-of-space error when it has not.
    static bool hasRoomFor(const platform::ContainedFolder &data, const StoredLength &length,
                           platform::Error *error);
    // Stores one entry the walk reached: a link or folder at once, a file through the queue.
    bool storeEntry(platform::TreeWalkEntry &entry, StoreRun &run);
    // Stores the file `name` of `folder`, checked as `status`. `metaData` is the root's, captured
    // and reported already; null for any other file, whose metadata is captured here.
    void encryptFile(const platform::ContainedFolder &folder, const QByteArray &name,
                     const platform::EntryStatus &status, const platform::ContainedFolder &target,
                     const QByteArray &targetName, const QString &hiddenSubPath,
                     std::shared_ptr<VQFileMetaData> metaData);

    QString m_sourcePath;
    QString m_destinationPath;
    crypto::SecureBytes m_key;
    std::atomic<quint64> m_size{0};
    std::atomic<quint64> m_storedBytes{0}; // the messages the run writes; 0 until the tree is checked
    QString m_protector;
    mutable std::mutex m_handlerMutex;
    CompletionHandler m_completionHandler;
};
