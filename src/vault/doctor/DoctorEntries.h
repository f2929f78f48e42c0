#pragma once

// What the vault doctor's check and repair share: reaching entries below a held folder without
// following links, telling authentic messages of the package, and the texts of its log lines.

#include "crypto/SecureBytes.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileTreeWalk.h"
#include "vault/VQItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vault::doctor {

using platform::ContainedFolder;

extern const QString kDSStore;

// The folder holding `relativePath` below `root` and the entry's status; nothing when either
// cannot be reached (no link is followed on the way), with the errno in `failure`.
struct ReachedEntry
{
    ContainedFolder::Ptr parent;
    QByteArray name;
    platform::EntryStatus status;
};
std::optional<ReachedEntry> reachEntry(const ContainedFolder::Ptr &root, const QString &relativePath,
                                       int *failure = nullptr);

// Whether the regular file `name` of `folder`, checked as `status`, is a message of the package
// whose HMAC matches under `key`.
bool isAuthenticMessage(const ContainedFolder &folder, const QByteArray &name,
                        const platform::EntryStatus &status, const crypto::SecureBytes &key);
// Whether the folder `name` of `folder` holds at least one message of the package under `key`.
bool holdsMessage(const ContainedFolder::Ptr &folder, const QByteArray &name, const crypto::SecureBytes &key);
// The entry's key in the data folder: its transfer folder's name and its scrambled name.
QString plainNameOfKey(const QString &key);
QStringList originPaths(const QList<VQItem::Ptr> &items);
QStringList descriptions(const QList<VQItem::Ptr> &items);
QString listText(const QStringList &list);

} // namespace vault::doctor
