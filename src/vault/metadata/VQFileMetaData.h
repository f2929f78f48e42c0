#pragma once

// The captured metadata of one entry of a hidden tree: its attributes with the user's extended
// attributes, its Finder information, its resource fork and its access-control and owner data,
// written back onto the restored entry on unhide. Also reads and changes the file manager's tags
// inside an attributes value.

#include "vault/metadata/FileAttributes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class VQFileMetaData
{
public:
    // Metadata with nothing captured; applying it changes nothing.
    VQFileMetaData() = default;
    // Captures the entry at `filePath` without following a final symbolic link. What cannot be read
    // stays empty; a path that does not exist gives metadata with nothing captured. The
    // access-control blob is kept only for an entry whose access-control list says more than its
    // mode bits (or a folder with a default list): the attributes carry owner, group and mode.
    explicit VQFileMetaData(const QString &filePath);
    VQFileMetaData(std::optional<vault::FileAttributes> attributes, QByteArray finderInfo,
                   QByteArray resourceFork, QByteArray extendedSecurityOptions);

    const std::optional<vault::FileAttributes> &attributes() const { return m_attributes; }
    void setAttributes(std::optional<vault::FileAttributes> attributes)
    {
        m_attributes = std::move(attributes);
    }
    const QByteArray &finderInfo() const { return m_finderInfo; }
    void setFinderInfo(const QByteArray &finderInfo) { m_finderInfo = finderInfo; }
    const QByteArray &resourceFork() const { return m_resourceFork; }
    void setResourceFork(const QByteArray &resourceFork) { m_resourceFork = resourceFork; }
    const QByteArray &extendedSecurityOptions() const { return m_extendedSecurityOptions; }
    void setExtendedSecurityOptions(const QByteArray &options) { m_extendedSecurityOptions = options; }
    // Size in bytes of the whole tree; set only on the metadata of a tree's root, 0 otherwise.
    quint64 calculatedSize() const { return m_calculatedSize; }
    void setCalculatedSize(quint64 size) { m_calculatedSize = size; }

    // Writes what was captured onto `path`, never through a final symbolic link, in an order that
    // lets every step succeed on an entry that ends up read-only or immutable: extended attributes
    // (Finder information and resource fork among them), access-control lists, owner and group,
    // permissions, the inode flags that do not lock the entry, access and modification times, and
    // last immutable and append-only (an entry already locked is unlocked first, so that applying
    // twice works). A link gets only its owner, group and times. A step that fails
    // is logged and the following steps still run; true when every step succeeded.
    bool applyToFileAtPath(const QString &path) const;
    // The same steps through `fd`, a regular file or folder the caller holds open (and may still be
    // writing to, as long as it writes nothing more afterwards): no path is resolved again but for
    // the access-control lists, which are applied through `path`. `path` must reach the very entry
    // without a final symbolic link (a descriptor path of its folder does) and names it in messages.
    bool applyToOpenEntry(int fd, const QString &path) const;

    // Replaces the attributes when `attributes` holds a value.
    void updateAttributes(const std::optional<vault::FileAttributes> &attributes);

    // The tags of the captured attributes (empty when there are none).
    QStringList tagNames() const;

    // The tags stored in `attributes`: the comma-separated names of the tags attribute, in their
    // order, each once, without surrounding blanks. Data that is not valid UTF-8 gives no tags.
    static QStringList tagNamesFromAttributes(const std::optional<vault::FileAttributes> &attributes);
    // A copy of `attributes` with `tagToRemove` taken out of its tags and `tagToAdd` put in (either
    // may be null for none). The tags attribute stays, empty, when the last tag goes. A tag that the
    // attribute cannot hold (empty, or with a comma or a line break) is not added (logged).
    static vault::FileAttributes removeTag(const QString &tagToRemove, const QString &tagToAdd,
                                           const std::optional<vault::FileAttributes> &attributes);
    static vault::FileAttributes addTag(const QString &tag,
                                        const std::optional<vault::FileAttributes> &attributes);

private:
    template<typename Target> bool applyTo(const Target &target) const;

    std::optional<vault::FileAttributes> m_attributes;
    QByteArray m_finderInfo;
    QByteArray m_resourceFork;
    QByteArray m_extendedSecurityOptions;
    quint64 m_calculatedSize = 0;
};
