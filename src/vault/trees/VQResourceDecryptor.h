#pragma once

// Carries one hidden tree out of a vault's data folder into a destination folder: every name is
// unscrambled, folders are re-created, symbolic links are copied as links, every file is decrypted
// with the vault key (several at a time: vault::treeWorkerCount()) and gets its recorded metadata
// as soon as it is written; folders get theirs after every file of the tree, deepest first. The
// walk only creates folders and links and hands files over in batches of one folder each; the
// workers look up, decrypt and apply each file's record themselves. Whole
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
// run instead of being waited on. Every file is opened once and written through its descriptor, so
// that once its writing is stopped (stopWriting: the end of the program) the run makes no new entry
// and the tree it left can be removed for good while a worker still writes.

#include "crypto/SecureBytes.h"
#include "platform/OperationQueue.h"
#include "platform/fs/FileTreeWalk.h"
#include "vault/cryptors/VQStreamCryptor.h"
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
    struct FileBatch;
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
        // The files gathered for the next hand-over to the workers.
        std::shared_ptr<FileBatch> batch;
    };
    // A regular file the walk reached, as the walk checked it, and the restored folder it goes to.
    struct WalkedFile
    {
        const platform::ContainedFolder &folder;
        QByteArray name;
        QByteArray relativePath; // scrambled, below the hidden tree's top folder
        platform::EntryStatus status;
        const platform::ContainedFolder &target;
    };

    // Adds a regular file to the run's batch; the batch goes to the workers when it is full or the
    // next file lies in another folder. False when the run was cancelled while waiting for room.
    bool gatherFile(const platform::TreeWalkEntry &entry, const platform::ContainedFolder::Ptr &target,
                    RestoreRun &run);
    void handOverBatch(RestoreRun &run);
    // Restores one entry the walk reached: a link or folder at once, a file through the queue.
    bool restoreEntry(platform::TreeWalkEntry &entry, RestoreRun &run);
    void applyFolderMetaData(const RestoreRun &run) const;
    // On a worker: everything a regular file needs, from its name and record to its metadata, so
    // that the walk only hands files over.
    void restoreFile(const WalkedFile &file, const QString &protector);
    // What the index says of the entry stored at `scrambled` (below `protector`), restored as `name`.
    enum class Recorded { Restore, LeaveOut, Unreadable };
    // Restore: *metaData holds the recorded metadata (none without a record or a value cryptor).
    // LeaveOut: no record, and a name the restore leaves out. Unreadable: the index failed (*error).
    Recorded lookUpEntry(const QString &scrambled, const QString &protector, const QString &name,
                         std::optional<VQFileMetaData> *metaData, platform::Error *error) const;
    // Fails the run with `error`, naming `file` by its plain relative path.
    void failFile(const WalkedFile &file, const platform::Error &error);
    // Restores the encrypted `file` as `targetName` in its target folder.
    void decryptFile(const WalkedFile &file, const QByteArray &targetName, const VQFileMetaData *metaData);

    VQRestoreSource m_source;
    QString m_destinationPath;
    VQStreamCryptor::SharedKey m_key; // the source's key, shared by the files of a run
};
