/*
 * Reads and writes file records of the vault index, either through a managed object bound to a
 * context or straight from a fetched row. The property names are fixed strings shared by both
 * paths, and the row positions are looked up once from the model. A VQFileRecord with no object
 * answers empty values and ignores writes. insertFileRecord encrypts metadata through
 * VQFileRecordValues and then goes through insertNewFileRecord, which stores the four values as
 * given.
 */
#include "vault/index/VQFileRecord.h"

#include "store/Context.h"
#include "vault/index/VQVaultIndexModel.h"

namespace {
const QString kHiddenSubPath = QStringLiteral("hiddenSubPath");
const QString kBinaryAttributes = QStringLiteral("binaryAttributes");
const QString kFinderInfo = QStringLiteral("finderInfo");
const QString kResourceFork = QStringLiteral("resourceFork");
const QString kExtendedSecurityOptions = QStringLiteral("extendedSecurityOptions");

// A null byte array is stored as no value at all, while an empty but non-null one is stored as
// empty data.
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
    // When the context cannot insert, the null record is answered and nothing is set.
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
    // Encryption happens before any insertion, so a failure leaves the context untouched.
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
    // A null record answers four empty values.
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

std::optional<store::FetchRequest> VQFileRecord::requestForRunFolders(const QStringList &folders)
{
    QList<store::Predicate> any;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue; // an empty prefix would take every record
        // Example with folder "T1": records "T1" and "T1/a/b" match, "T10/x" does not, because the
        // prefix carries the separator.
        any.append(store::Predicate::compare(kHiddenSubPath, store::Predicate::Operator::Equal, folder));
        any.append(store::Predicate::compare(kHiddenSubPath, store::Predicate::Operator::BeginsWith,
                                             QString(folder + QLatin1Char('/'))));
    }
    // With no usable folder no request is made, so no caller is handed a fetch of the whole
    // entity.
    if (any.isEmpty())
        return std::nullopt;
    store::FetchRequest request(entityName());
    request.predicate = store::Predicate::orOf(any);
    return request;
}

namespace {
// The property positions of a record's values in a stored row.
struct RowPositions
{
    int subPath = -1;
    int binaryAttributes = -1;
    int finderInfo = -1;
    int resourceFork = -1;
    int extendedSecurityOptions = -1;
};

const RowPositions &rowPositions()
{
    // Positions stay -1 when the model or entity is missing; reading -1 from a row then yields an
    // empty value.
    static const RowPositions positions = [] {
        RowPositions p;
        const auto model = VQVaultIndexModel::model();
        if (const store::Entity *entity = model ? model->entity(VQFileRecord::entityName()) : nullptr) {
            p.subPath = entity->propertyIndex(kHiddenSubPath);
            p.binaryAttributes = entity->propertyIndex(kBinaryAttributes);
            p.finderInfo = entity->propertyIndex(kFinderInfo);
            p.resourceFork = entity->propertyIndex(kResourceFork);
            p.extendedSecurityOptions = entity->propertyIndex(kExtendedSecurityOptions);
        }
        return p;
    }();
    return positions;
}
} // namespace

QString VQFileRecord::hiddenSubPathOfRow(const store::Row &row)
{
    // Answers an empty string when the row lacks the column.
    return row.values.value(rowPositions().subPath).toString();
}

VQFileRecordValues VQFileRecord::valuesOfRow(const store::Row &row)
{
    const RowPositions &p = rowPositions();
    // The values stay as stored, still encrypted; toMetaData decrypts them.
    return VQFileRecordValues{row.values.value(p.binaryAttributes).toByteArray(),
                              row.values.value(p.finderInfo).toByteArray(),
                              row.values.value(p.resourceFork).toByteArray(),
                              row.values.value(p.extendedSecurityOptions).toByteArray()};
}
