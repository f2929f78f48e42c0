#pragma once

// One record of the previous version's data file: the dictionary it archived under "properties"
// (the keys "GroupID", "Name", "Path", "Size", "OriginalPath", "State", "IsFile", "Alias", and
// "MovedOutOfHidingTo" that this program's import adds), held as
// it was read so that a record written back keeps every entry. Values are QString, qint64, bool,
// double, QByteArray, lists and maps of those, or the archive's null object (File::nullObject()).
// Copies share one record until one of them is changed (a record that an archive names several
// times is decoded once): isSameRecordAs() and identity() tell such copies apart from equal records.

#include <QMetaType>
#include <QVariantMap>
#include <memory>

namespace shell {

class File
{
public:
    File() = default;
    // A record as decoded from an archive: a record without "Alias" gains one (updateAlias()).
    static File decoded(QVariantMap properties);

    const QVariantMap &properties() const;
    void setProperties(const QVariantMap &properties);

    // Whether `other` is a copy of this very record, unchanged since.
    bool isSameRecordAs(const File &other) const { return m_properties == other.m_properties; }
    // The same for every unchanged copy of one record, for as long as one of them lives.
    const void *identity() const { return m_properties.get(); }

    QString path() const;
    void setPath(const QString &path);
    QString originalPath() const;
    // Where this program's import moves (or moved) the file out of the previous version's hiding
    // folder: written before the move, so that a run stopped in between still hides it again.
    // Empty when absent or not text.
    QString movedOutOfHidingTo() const;
    void setMovedOutOfHidingTo(const QString &path);
    // "State" as a 32-bit integer: 1 hidden, 0 visible, -1 missing; 0 when absent.
    qint32 state() const;

    // Alias records are a facility of the previous version's system that nothing here reads: an
    // absent "Alias" becomes the null object.
    void updateAlias();

    static QVariant nullObject();
    static bool isNullObject(const QVariant &value);

    bool operator==(const File &other) const { return properties() == other.properties(); }

private:
    void insert(const QString &key, const QVariant &value);

    std::shared_ptr<const QVariantMap> m_properties; // null: no entry
};

} // namespace shell

Q_DECLARE_TYPEINFO(shell::File, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(shell::File)
