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
    File file;
    file.setProperties(properties);
    if (!file.m_properties.contains(kAliasKey))
        file.updateAlias();
    return file;
}

QString File::path() const
{
    const QVariant value = m_properties.value(kPathKey);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void File::setPath(const QString &path)
{
    m_properties.insert(kPathKey, path);
}

QString File::originalPath() const
{
    const QVariant value = m_properties.value(kOriginalPathKey);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString File::movedOutOfHidingTo() const
{
    const QVariant value = m_properties.value(kMovedOutOfHidingToKey);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void File::setMovedOutOfHidingTo(const QString &path)
{
    m_properties.insert(kMovedOutOfHidingToKey, path);
}

qint32 File::state() const
{
    const QVariant value = m_properties.value(kStateKey);
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return qint32(value.toLongLong()); // the low 32 bits, as the record's reader took them
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double: {
        const double number = value.toDouble();
        return std::isfinite(number) && std::abs(number) < 2147483648.0 ? qint32(number) : 0;
    }
    default:
        return 0;
    }
}

void File::updateAlias()
{
    m_properties.insert(kAliasKey, nullObject());
}

QVariant File::nullObject()
{
    return QVariant::fromValue(nullptr);
}

bool File::isNullObject(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

} // namespace shell
