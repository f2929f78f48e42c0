/*
 * Keeps one record's properties behind a shared pointer to a map that is never changed in place,
 * so copies of a File share one map until one of them is written. Every setter goes through
 * insert, which copies the map, changes the copy and installs a new shared map; this leaves the
 * other copies as they were. The text readers give an empty string when a key is absent or holds
 * anything but a string.
 */
#include "shell/migration/File.h"

#include <cmath>

namespace shell {
namespace {
const QString kPathKey = QStringLiteral("Path");
const QString kOriginalPathKey = QStringLiteral("OriginalPath");
const QString kStateKey = QStringLiteral("State");
const QString kAliasKey = QStringLiteral("Alias");
const QString kMovedOutOfHidingToKey = QStringLiteral("MovedOutOfHidingTo");
} // namespace

File File::decoded(QVariantMap properties)
{
    // Only an absent "Alias" is filled in; one already present, null or not, is kept as read.
    if (!properties.contains(kAliasKey))
        properties.insert(kAliasKey, nullObject());
    File file;
    file.setProperties(properties);
    return file;
}

const QVariantMap &File::properties() const
{
    // A default File holds no map, so an empty static one is returned and callers always get a
    // valid reference.
    static const QVariantMap none;
    return m_properties ? *m_properties : none;
}

void File::setProperties(const QVariantMap &properties)
{
    m_properties = std::make_shared<const QVariantMap>(properties);
}

void File::insert(const QString &key, const QVariant &value)
{
    // Changes a copy, so that files sharing the old map keep it and no longer count as the same
    // record as this one.
    QVariantMap changed = properties();
    changed.insert(key, value);
    setProperties(changed);
}

QString File::path() const
{
    const QVariant value = properties().value(kPathKey);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void File::setPath(const QString &path)
{
    insert(kPathKey, path);
}

QString File::originalPath() const
{
    const QVariant value = properties().value(kOriginalPathKey);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString File::movedOutOfHidingTo() const
{
    const QVariant value = properties().value(kMovedOutOfHidingToKey);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void File::setMovedOutOfHidingTo(const QString &path)
{
    insert(kMovedOutOfHidingToKey, path);
}

qint32 File::state() const
{
    const QVariant value = properties().value(kStateKey);
    switch (value.typeId()) {
    case QMetaType::LongLong:
        // Keeps only the low 32 bits: 4294967297 (2^32 + 1) gives 1.
        return qint32(value.toLongLong()); // the low 32 bits, as the record's reader took them
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double number = value.toDouble();
        // NaN, infinities and values outside the 32-bit range give 0; the rest truncate toward
        // zero, so 1.9 gives 1 and -1.5 gives -1.
        return std::isfinite(number) && std::abs(number) < 2147483648.0 ? qint32(number) : 0;
    }
    default:
        return 0;
    }
}

void File::updateAlias()
{
    insert(kAliasKey, nullObject());
}

QVariant File::nullObject()
{
    return QVariant::fromValue(nullptr);
}

bool File::isNullObject(const QVariant &value)
{
    // Decided by the stored type alone, so any QVariant holding a nullptr matches.
    return value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

} // namespace shell
