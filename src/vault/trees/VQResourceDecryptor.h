#pragma once

// Carries one hidden tree out of a vault's data folder into a destination folder: every name is
// unscrambled, folders are re-created, symbolic links are copied as links, every file is decrypted
// with the vault key (several at a time: vault::treeWorkerCount()) and gets its recorded metadata
// as soon as it is written; folders get theirs after every file of the tree, deepest first. Whole
// aligned blocks of zeros are left as holes, so a sparse file comes back no larger on the disk.
//
// The hidden tree is reached from the vault folder and walked through descriptors, never through a
// link; every entry restored is created new below the destination, through descriptors. The run
// ends well only after one flush of the destination's file system.
//
// A file whose decryption does not end well, or whose restored length is not the size its record
// holds (a cut file), is removed as damaged, so no partial, unauthenticated or cut plain file is
// left behind; files restored before a failure stay whole in the destination, which the
// caller discards. An entry of the data folder that is not a regular file, folder or link fails the
// run instead of being waited on.

#include "crypto/SecureBytes.h"
#include "platform/OperationQueue.h"
#include "platform/fs/FileTreeWalk.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/FileRecordLookup.h"
#include "vault/index/VQFileRecordValues.h"
#include "vault/trees/VQResourceCryptor.h"

#include <QHash>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

// What the decryptor reads of the item it restores, taken once before the run, so that the run
// works on plain values from any thread.
struct VQRestoreSource
{
    QString description;      // the item's description text, for a failure without a tree
    QString vaultResourceKey; // the root entry's hidden sub-path; empty when the item has none
    QString vaultDataPath;    // the vault's data folder
    crypto::SecureBytes key;  // the vault key: cipher and HMAC key of every file
    std::shared_ptr<const VQValueCryptor> valueCryptor; // decrypts the file records' values
    quint64 size = 0;                                   // the item's size: the total for progress
    QHash<QString, VQFileRecordValues> fileRecords;     // by hidden sub-path, the root's included
    // Where the records are read as the tree is restored, in place of `fileRecords` (a large tree's
    // records need not all be held at once).
    std::shared_ptr<vault::FileRecordLookup> records;
};

class VQResourceDecryptor : public VQResourceCryptor
{
public:
    // destinationPath: the folder that receives the tree, under the name the item had when hidden.
    VQResourceDecryptor(VQRestoreSource source, const QString &destinationPath);

    const VQRestoreSource &source() const { return m_source; }
    const QString &destinationPath() const { return m_destinationPath; }

    // Restores the whole tree; returns when it is done and flushed to the disk, or the run was
    // cancelled or failed, after applying the metadata of the folders created. Failures name entries
    // by their plain relative path.
    void process() override;

private:
    // What a run shares between the entries it restores.
    struct RestoreRun
    {
        platform::OperationQueue &queue;
        PendingFiles pending;
        QString protector; // the hidden tree's top folder in the data folder
        platform::ContainedFolder::Ptr destination;
        std::vector<platform::ContainedFolder::Ptr> restored; // [d]: restored folder of walked depth d
        // Folders whose metadata is applied at the end: path below the destination, metadata.
        std::vector<std::pair<QByteArray, VQFileMetaData>> pendingFolders;
        QString rootRelativePath;
    };

    // Restores one entry the walk reached: a link or folder at once, a file through the queue.
    bool restoreEntry(platform::TreeWalkEntry &entry, RestoreRun &run);
    void applyFolderMetaData(const RestoreRun &run) const;
    // Restores the encrypted file `name` of `folder`, checked as `status`, as `targetName` in `target`.
    void decryptFile(const platform::ContainedFolder &folder, const QByteArray &name,
                     const platform::EntryStatus &status, const platform::ContainedFolder &target,
                     const QByteArray &targetName, const QString &relativePath,
                     const std::shared_ptr<VQFileMetaData> &metaData);

    VQRestoreSource m_source;
    QString m_destinationPath;
};
