#pragma once

// A note kept beside a transfer folder ("<folder>.journal") while an item passes through it, so that
// a run cut short (a crash, a power cut) can be finished or undone when the vault loads: which item,
// which way, where it came from, and how far an unhide got. It is written to disk before the step
// it announces, and encrypted with the vault key like every value of the index.

#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"

#include <QString>
#include <optional>

class VQValueCryptor;

struct VQTransferJournal
{
    enum Phase : int {
        Hiding = 0,     // the item is (being) moved in and encrypted
        Decrypting = 1, // the tree is (being) decrypted into the transfer folder
        Decrypted = 2,  // the tree is whole in the transfer folder and goes back to the origin
    };

    uint direction = 0; // 0 hide, 1 unhide
    int phase = Hiding;
    QString itemURI;          // the item record's identity
    QString originPath;       // where the item lives when visible
    QString vaultResourceKey; // an unhide: the hidden tree's key in the data folder

    static constexpr char kSuffix[] = ".journal";
    static QString pathForTransferFolder(const QString &transferFolder);

    // The journal of the transfer folder `transferName` lies beside it in the vault's transfer
    // folder ".vvault_temp", held open as `tempFolder`; it is reached only through that folder.
    // Writes it durably (a new file renamed over the old one, both flushed with their folder).
    bool write(const platform::ContainedFolder &tempFolder, const QString &transferName,
               const VQValueCryptor &cryptor, platform::Error *error = nullptr) const;
    // The journal; nothing when there is none or it cannot be read (*error says which: a null error
    // when there is none). Only a regular file of at most 1 MiB is read.
    static std::optional<VQTransferJournal> read(const platform::ContainedFolder &tempFolder,
                                                 const QString &transferName, const VQValueCryptor &cryptor,
                                                 platform::Error *error = nullptr);
    // Removes the journal durably; true when it is gone (or was never there).
    static bool remove(const platform::ContainedFolder &tempFolder, const QString &transferName,
                       platform::Error *error = nullptr);

    // The same for the transfer folder at `transferFolder`: its folder is reached from the vault
    // folder above it as one of the vault's own folders (never through a link or another mount).
    bool write(const QString &transferFolder, const VQValueCryptor &cryptor,
               platform::Error *error = nullptr) const;
    static bool remove(const QString &transferFolder, platform::Error *error = nullptr);
};
