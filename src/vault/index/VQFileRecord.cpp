#include "vault/index/VQFileRecord.h"

#include "store/Context.h"
#include "vault/index/VQVaultIndexModel.h"

namespace {
const QString kHiddenSubPath = QStringLiteral("hiddenSubPath");
const QString kBinaryAttributes = QStringLiteral("binaryAttributes");
const QString kFinderInfo = QStringLiteral("finderInfo");
const QString kResourceFork = QStringLiteral("resourceFork");
const QString kExtendedSecurityOptions = QStringLiteral("extendedSecurityOptions");

QVariant dataOrNone(const QByteArray &data)
{
    return data.isNull() ? QVariant() : QVariant(data);
}
} // namespace

QString VQFileRecord::entityName()
{
    return VQVaultIndexModel::kFileRecordEntity;
}

VQFileRecord VQFileRecord::insertNewFileRecord(const QString &hiddenSubPath, const VQFileRecordValues &values,
                                               store::Context *context, platform::Error *error)
{
    store::ManagedObject *object = context->insertObject(entityName(), error);
    if (!object)
        return VQFileRecord();
    object->setValue(kHiddenSubPath, hiddenSubPath);
    object->setValue(kBinaryAttributes, dataOrNone(values.binaryAttributes));
    object->setValue(kFinderInfo, dataOrNone(values.finderInfo));
    object->setValue(kResourceFork, dataOrNone(values.resourceFork));
    object->setValue(kExtendedSecurityOptions, dataOrNone(values.extendedSecurityOptions));
    return VQFileRecord(object);
}

VQFileRecord VQFileRecord::insertFileRecord(const QString &hiddenSubPath, const VQFileMetaData &metaData,
                                            const VQValueCryptor &cryptor, store::Context *context,
                                            platform::Error *error)
{
    const std::optional<VQFileRecordValues> values =
        VQFileRecordValues::fromMetaData(metaData, cryptor, error);
    if (!values)
        return VQFileRecord();
    return insertNewFileRecord(hiddenSubPath, *values, context, error);
}

QString VQFileRecord::hiddenSubPath() const
{
    return m_object ? m_object->value(kHiddenSubPath).toString() : QString();
}

VQFileRecordValues VQFileRecord::values() const
{
    if (!m_object)
        return {};
    return VQFileRecordValues{m_object->value(kBinaryAttributes).toByteArray(),
                              m_object->value(kFinderInfo).toByteArray(),
                              m_object->value(kResourceFork).toByteArray(),
                              m_object->value(kExtendedSecurityOptions).toByteArray()};
}

QByteArray VQFileRecord::resourceFork() const
{
    return m_object ? m_object->value(kResourceFork).toByteArray() : QByteArray();
}

void VQFileRecord::setResourceFork(const QByteArray &data)
{
    if (m_object)
        m_object->setValue(kResourceFork, dataOrNone(data));
}
