#include "shell/migration/KeyedArchive.h"

#include "shell/migration/BinaryPropertyList.h"
#include "shell/migration/BinaryPropertyListWriter.h"
#include "shell/migration/PropertyList.h"

#include <QHash>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace shell {
namespace {

ArchiveProblem::Kind problemKind(PropertyListShape::Verdict verdict)
{
    switch (verdict) {
    case PropertyListShape::Verdict::Cancelled:
        return ArchiveProblem::Kind::Cancelled;
    case PropertyListShape::Verdict::TooLarge:
        return ArchiveProblem::Kind::TooLarge;
    default:
        return ArchiveProblem::Kind::Damaged;
    }
}

constexpr char kArchiverName[] = "NSKeyedArchiver";
constexpr uint64_t kArchiveVersion = 100000;
constexpr int kMaxDepth = 16;
// What an archive may decode to, in bytes of memory: what the decoded values really hold (the
// strings and data, the nodes of the dictionaries, the slots of the lists) and the reader's own
// tables, counted before each is made. A list, a dictionary or a record that the archive names
// several times is decoded once and shared (records that share one properties dictionary are copies
// of one record); a string or data object shared between records is decoded, and counted, once per
// reference (within one record once: the previous version's records share the path between "Path"
// and "OriginalPath"). A real archive decodes to two to nine times its size (a node of a
// dictionary takes 96 bytes, its two references and its value's entry in the file a dozen or more),
// and never to more than the largest file read (64 MiB) needs.
constexpr qint64 kDecodedBytesPerFileByte = 10;
constexpr qint64 kDecodedBytesSlack = 1024 * 1024;
// And the same measured against the objects the decode read (each once, however often named): a
// real record decodes to at most about ten times its own objects (a key whose value is a number the
// records share costs a 96-byte node for its two references), while a list of a million references
// to one string, padded to 64 MiB, would decode to twenty times the references and take the room of
// the padding that nothing refers to.
constexpr qint64 kDecodedBytesPerObjectByte = 16;
constexpr qint64 kMaxDecodedBytes = 192 * 1024 * 1024;
// The heap's cost of an allocation of `bytes` (glibc on 64 bits: an 8-byte header, 16-byte steps,
// 32 bytes at least).
constexpr qint64 allocationCost(qint64 bytes)
{
    return std::max<qint64>(32, (bytes + 8 + 15) / 16 * 16);
}
constexpr qint64 kArrayHeaderBytes = 16; // the header of a string's, a data's or a list's storage
// A node of a QVariantMap: its links, its key and its value.
constexpr qint64 kMapEntryBytes = allocationCost(32 + qint64(sizeof(QString)) + qint64(sizeof(QVariant)));
constexpr qint64 kMapBytes = allocationCost(64); // a QVariantMap's shared data
constexpr qint64 kListElementBytes = sizeof(QVariant);
constexpr qint64 kRecordBytes = allocationCost(32); // a record's shared properties
constexpr qint64 kTableEntryBytes = 48;             // an entry of one of the reader's own tables
// What the writer writes at most: the objects and bytes of the largest data file read.
constexpr qint64 kMaxWrittenObjects = 4'000'000;
constexpr qint64 kMaxWrittenBytes = 64 * 1024 * 1024;
// How many steps (objects decoded, members of an instance read) between two looks at the cancel.
constexpr qint64 kObjectsBetweenCancelChecks = 1024;

class ArchiveError
{
public:
    QString text;
    ArchiveProblem::Kind kind = ArchiveProblem::Kind::Damaged;
};

// The classes decoded; anything else makes the archive unreadable.
enum class ArchivedClass : quint8 { Unknown, Dictionary, Array, String, Data, File };

ArchivedClass archivedClass(const QString &name)
{
    if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary"))
        return ArchivedClass::Dictionary;
    if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray"))
        return ArchivedClass::Array;
    if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString"))
        return ArchivedClass::String;
    if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData"))
        return ArchivedClass::Data;
    if (name == QLatin1String("File"))
        return ArchivedClass::File;
    return ArchivedClass::Unknown;
}

using Object = BinaryPropertyList::Object;

// The strings and data of one record's values by their object in the table: the first few in a list
// whose room is kept from one record to the next (a record holds a dozen values or so), any more in
// a hash.
class RecordValues
{
public:
    bool isEmpty() const { return m_few.empty(); }

    const QVariant *find(quint64 index) const
    {
        for (const auto &[key, value] : m_few) {
            if (key == index)
                return &value;
        }
        const auto found = m_more.constFind(index);
        return found == m_more.cend() ? nullptr : &*found;
    }

    void insert(quint64 index, const QVariant &value)
    {
        if (m_few.size() < kFew)
            m_few.emplace_back(index, value);
        else
            m_more.insert(index, value);
    }

    void clear()
    {
        m_few.clear();
        m_more.clear();
    }

private:
    static constexpr size_t kFew = 16;
    std::vector<std::pair<quint64, QVariant>> m_few;
    QHash<quint64, QVariant> m_more;
};
using Kind = BinaryPropertyList::Kind;

// A value decoded once and named again: with how many levels it reaches below itself.
struct Shared
{
    QVariant value;
    int height = 0;
};

class ObjectTableReader
{
public:
    // `objects`: the archive's object table, an array of the list's objects.
    ObjectTableReader(const BinaryPropertyList &list, const Object &objects, qint64 maxDecodedObjects,
                      qint64 maxDecodedBytes, std::function<void()> checkCancel)
        : m_list(list)
        , m_objects(objects)
        , m_open(size_t(objects.count), false)
        , m_classes(size_t(objects.count), Unresolved)
        , m_seen(size_t(list.objectCount()), false)
        , m_readObjects(size_t(list.objectCount()), false)
        , m_maxDecodedObjects(maxDecodedObjects)
        , m_maxDecodedBytes(maxDecodedBytes)
        , m_checkCancel(std::move(checkCancel))
    {}

    // The value of the object that the UID at `reference` (an object of the list) refers to.
    QVariant decodeReference(std::optional<quint64> reference, int depth)
    {
        return decodeObject(uidAt(reference), depth);
    }

    // The archive's root dictionary, at the UID at `reference`: the records under "files" are
    // decoded straight into the list handed over, the other keys' values only to be checked.
    FilesArchive decodeRoot(std::optional<quint64> reference)
    {
        const quint64 index = uidAt(reference);
        const std::optional<Members> root = instanceOf(index, ArchivedClass::Dictionary, 0);
        if (!root)
            throw ArchiveError{QStringLiteral("an archive whose root is not a dictionary")};
        const Object keys = arrayMember(root->keys, "NS.keys");
        const Object values = arrayMember(root->objects, "NS.objects");
        if (keys.count != values.count)
            throw ArchiveError{
                QStringLiteral("a dictionary with %1 keys and %2 values").arg(keys.count).arg(values.count)};
        FilesArchive archive;
        for (quint64 i = 0; i < keys.count; ++i) {
            const QString key = decodeKey(m_list.reference(keys, i), 1);
            if (key == QLatin1String("files")) {
                archive.files = decodeRecords(m_list.reference(values, i), 1); // the last one counts
                archive.hasFilesKey = true;
            } else {
                decodeReference(m_list.reference(values, i), 1);
            }
        }
        m_open[index] = false;
        return archive;
    }

    ArchiveDecodeCost cost() const { return {m_decoded, m_mostDecodedBytes}; }

private:
    static constexpr qint8 Unresolved = -1;

    // The object of the list at `index`, read whole.
    Object listObject(quint64 index) const
    {
        QString why;
        const std::optional<Object> object = m_list.object(index, &why);
        if (!object)
            throw ArchiveError{why};
        if (index < m_readObjects.size() && !m_readObjects[index]) {
            m_readObjects[index] = true;
            m_readBytes += encodedSize(*object);
        }
        return *object;
    }

    // The bytes the file gives `object`: its marker, and its body (a container's references).
    qint64 encodedSize(const Object &object) const
    {
        switch (object.kind) {
        case Kind::String:
        case Kind::Data:
            return 1 + qint64(std::min<quint64>(object.count, quint64(m_list.bytes().size())));
        case Kind::Unicode:
            return 1 + 2 * qint64(std::min<quint64>(object.count, quint64(m_list.bytes().size())));
        case Kind::Array:
        case Kind::Set:
        case Kind::Dictionary:
            return 1 + qint64(std::min<quint64>(object.referenceCount(), quint64(m_list.bytes().size()))) *
                           m_list.referenceSize();
        default:
            return 1 + object.size;
        }
    }

    // The index in the archive's table that the UID at `reference` holds.
    quint64 uidAt(std::optional<quint64> reference) const
    {
        const std::optional<quint64> index = reference ? m_list.uid(listObject(*reference)) : std::nullopt;
        if (!index)
            throw ArchiveError{QStringLiteral("a reference that is not a UID")};
        return *index;
    }

    // The archive's object at `index` (checked against the table's size).
    Object tableObject(quint64 index) const { return listObject(m_list.reference(m_objects, index)); }

    // `keep`: a list or dictionary decoded is kept for the next reference to it (not the properties of
    // a record, which the record keeps).
    QVariant decodeObject(uint64_t index, int depth, bool keep = true)
    {
        const uint64_t count = m_objects.count;
        if (index >= count)
            throw ArchiveError{QStringLiteral("reference %1 past the %2 objects").arg(index).arg(count)};
        if (depth > kMaxDepth)
            throw tooDeep();
        countObject();
        m_deepest = std::max(m_deepest, depth);
        if (m_open[index])
            throw ArchiveError{QStringLiteral("object %1 contains itself").arg(index)};
        const quint64 listIndex = m_list.reference(m_objects, index);
        const Object object = listObject(listIndex);
        switch (object.kind) {
        case Kind::String:
        case Kind::Unicode:
        case Kind::Data: {
            // A value of a record's own keys is decoded and counted once within that record.
            const bool recordValue = depth == m_recordValuesDepth;
            if (recordValue) {
                if (const QVariant *known = m_recordValues.find(index))
                    return *known;
            }
            QVariant value;
            if (object.kind == Kind::Data) {
                value = decodeData(object);
            } else {
                const QString text = decodeString(object);
                value = text == QLatin1String("$null") ? File::nullObject() : QVariant(text);
            }
            if (recordValue) {
                countBytes(kTableEntryBytes);
                m_recordValuesBytes += kTableEntryBytes;
                m_recordValues.insert(index, value);
            }
            return value;
        }
        case Kind::Integer: {
            const BinaryPropertyList::Integer value = *m_list.integer(object);
            // Integers of 8 bytes or fewer are signed in the archive; only the unsigned ones of 2^63
            // and above take 16 bytes.
            if (value.wide)
                return QVariant::fromValue(quint64(value.bits));
            return QVariant::fromValue(qint64(value.bits));
        }
        case Kind::Boolean:
            return *m_list.boolean(object);
        case Kind::Real:
            if (const std::optional<double> value = m_list.real(object))
                return *value;
            break;
        case Kind::Dictionary: {
            if (const auto known = m_shared.constFind(listIndex); known != m_shared.cend())
                return reuse(*known, depth);
            const Members members = membersOf(listIndex, object);
            // Instances of their own that hold the very same objects (one list of references, or
            // one pair of key and value lists) are one value: decoded once, named as often.
            const std::optional<Contents> contents = contentsOf(members);
            if (contents) {
                if (const auto known = m_sharedContents.constFind(*contents);
                    known != m_sharedContents.cend())
                    return reuse(*known, depth);
            }
            m_open[index] = true;
            const int outerDeepest = std::exchange(m_deepest, depth);
            QVariant value = decodeInstance(members, depth);
            const Shared decoded{value, m_deepest - depth};
            m_deepest = std::max(outerDeepest, m_deepest);
            m_open[index] = false;
            const int type = value.typeId();
            if ((keep && (type == QMetaType::QVariantList || type == QMetaType::QVariantMap)) ||
                value.metaType() == QMetaType::fromType<File>()) {
                countBytes(kTableEntryBytes);
                m_shared.insert(listIndex, decoded);
                if (contents && value.metaType() != QMetaType::fromType<File>()) {
                    countBytes(kTableEntryBytes);
                    m_sharedContents.insert(*contents, decoded);
                }
            }
            return value;
        }
        default:
            break;
        }
        throw ArchiveError{QStringLiteral("object %1 of an unexpected type").arg(index)};
    }

    // Strings and data are counted against the budget before they are copied.
    QString decodeString(const Object &object)
    {
        // Either form becomes as many UTF-16 units as it has characters, or fewer, and a NUL.
        if (object.count > 0)
            countBytes(
                allocationCost(kArrayHeaderBytes +
                               (qint64(std::min<uint64_t>(object.count, uint64_t(m_maxDecodedBytes))) + 1) *
                                   qint64(sizeof(QChar))));
        return m_list.text(object);
    }

    QByteArray decodeData(const Object &object)
    {
        if (object.count > 0)
            countBytes(allocationCost(kArrayHeaderBytes +
                                      qint64(std::min<uint64_t>(object.count, uint64_t(m_maxDecodedBytes))) +
                                      1));
        return m_list.data(object);
    }

    // The text of a class description's name.
    std::optional<QString> className(quint64 index) const
    {
        const Object description = tableObject(index);
        const std::optional<quint64> name = m_list.member(description, QLatin1StringView("$classname"));
        if (!name)
            return std::nullopt;
        const Object text = listObject(*name);
        if (!text.isString())
            return std::nullopt;
        return m_list.text(text);
    }

    // The members of an instance that the decode reads, found in one pass over its members (the
    // first of two with the same key counts).
    struct Members
    {
        std::optional<quint64> classRef;   // "$class"
        std::optional<quint64> keys;       // "NS.keys"
        std::optional<quint64> objects;    // "NS.objects"
        std::optional<quint64> string;     // "NS.string"
        std::optional<quint64> data;       // "NS.data"
        std::optional<quint64> properties; // "properties"
    };

    // The members of the instance at `index` of the list. One that is decoded again (several
    // objects refer to it) has them kept from then on, counted against the budget, so that a large
    // one is never read through once per reference.
    Members membersOf(quint64 index, const Object &instance)
    {
        if (m_seen[index]) {
            const auto known = m_members.constFind(index);
            if (known != m_members.cend())
                return *known;
        }
        const Members members = readMembers(instance);
        if (m_seen[index]) {
            countBytes(kTableEntryBytes + qint64(sizeof(Members)));
            m_members.insert(index, members);
        }
        m_seen[index] = true;
        return members;
    }

    // The members of `instance`, read through once.
    Members readMembers(const Object &instance)
    {
        static const std::pair<QLatin1StringView, std::optional<quint64> Members::*> names[] = {
            {QLatin1StringView("$class"), &Members::classRef},
            {QLatin1StringView("NS.keys"), &Members::keys},
            {QLatin1StringView("NS.objects"), &Members::objects},
            {QLatin1StringView("NS.string"), &Members::string},
            {QLatin1StringView("NS.data"), &Members::data},
            {QLatin1StringView("properties"), &Members::properties}};
        Members members;
        for (quint64 i = 0; i < instance.count; ++i) {
            step();
            const std::optional<Object> key = m_list.object(m_list.reference(instance, i));
            if (!key || !key->isString())
                continue;
            for (const auto &[name, member] : names) {
                if (!(members.*member) && m_list.textEquals(*key, name)) {
                    members.*member = m_list.reference(instance, instance.count + i);
                    break;
                }
            }
        }
        return members;
    }

    ArchivedClass classOf(const Members &instance)
    {
        const std::optional<quint64> index =
            instance.classRef ? m_list.uid(listObject(*instance.classRef)) : std::nullopt;
        if (!index)
            throw ArchiveError{QStringLiteral("an object without a class")};
        if (*index >= m_objects.count)
            throw ArchiveError{
                QStringLiteral("class reference %1 past the %2 objects").arg(*index).arg(m_objects.count)};
        qint8 &resolved = m_classes[size_t(*index)];
        if (resolved == Unresolved) {
            const std::optional<QString> name = className(*index);
            if (!name)
                throw ArchiveError{QStringLiteral("a class without a name")};
            resolved = qint8(archivedClass(*name));
            if (resolved == qint8(ArchivedClass::Unknown))
                throw ArchiveError{QStringLiteral("the class \"%1\"").arg(*name)};
        }
        if (resolved == qint8(ArchivedClass::Unknown))
            throw ArchiveError{QStringLiteral("the class of object %1").arg(*index)};
        return ArchivedClass(resolved);
    }

    // The member `key` at `reference`, an object of one of `kinds`.
    Object member(std::optional<quint64> reference, const char *key, std::initializer_list<Kind> kinds) const
    {
        if (reference) {
            const Object object = listObject(*reference);
            if (std::find(kinds.begin(), kinds.end(), object.kind) != kinds.end())
                return object;
        }
        throw ArchiveError{QStringLiteral("an object without a valid \"%1\"").arg(QLatin1String(key))};
    }

    // The list of references in an array member (a set reads as an array).
    Object arrayMember(std::optional<quint64> reference, const char *key) const
    {
        return member(reference, key, {Kind::Array, Kind::Set});
    }

    // A dictionary's key: each key object is decoded once and its text shared by every
    // dictionary that uses it (the records repeat the same few keys).
    QString decodeKey(quint64 reference, int depth)
    {
        const quint64 index = uidAt(reference);
        const auto known = m_keys.constFind(index);
        if (known != m_keys.cend()) {
            countObject();
            return *known;
        }
        const QVariant key = decodeObject(index, depth);
        if (key.typeId() != QMetaType::QString)
            throw ArchiveError{QStringLiteral("a dictionary key that is not a string")};
        const QString text = key.toString();
        countBytes(kTableEntryBytes);
        m_keys.insert(index, text);
        return text;
    }

    // What a list or dictionary instance holds, by the objects of the binary list that hold its
    // references: (the list of its values, none) for a list, (its keys, its values) for a dictionary.
    using Contents = std::pair<quint64, quint64>;
    static constexpr quint64 kNoKeys = ~quint64(0);

    std::optional<Contents> contentsOf(const Members &instance)
    {
        if (!instance.objects)
            return std::nullopt;
        switch (classOf(instance)) {
        case ArchivedClass::Array:
            return Contents{kNoKeys, *instance.objects};
        case ArchivedClass::Dictionary:
            if (instance.keys)
                return Contents{*instance.keys, *instance.objects};
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    QVariant decodeInstance(const Members &instance, int depth)
    {
        switch (classOf(instance)) {
        case ArchivedClass::Dictionary: {
            const Object keys = arrayMember(instance.keys, "NS.keys");
            const Object values = arrayMember(instance.objects, "NS.objects");
            if (keys.count != values.count)
                throw ArchiveError{QStringLiteral("a dictionary with %1 keys and %2 values")
                                       .arg(keys.count)
                                       .arg(values.count)};
            QVariantMap map;
            if (keys.count > 0)
                countBytes(kMapBytes);
            for (quint64 i = 0; i < keys.count; ++i) {
                const QString key = decodeKey(m_list.reference(keys, i), depth + 1);
                countBytes(kMapEntryBytes);
                map.insert(key, decodeReference(m_list.reference(values, i), depth + 1));
            }
            return map;
        }
        case ArchivedClass::Array: {
            const Object items = arrayMember(instance.objects, "NS.objects");
            QVariantList values;
            if (items.count > 0)
                countBytes(allocationCost(kArrayHeaderBytes));
            // Room for what the budget still allows, at most.
            values.reserve(
                qsizetype(std::min<quint64>(items.count, quint64(budgetLeft()) / kListElementBytes)));
            for (quint64 i = 0; i < items.count; ++i) {
                countBytes(kListElementBytes);
                values.append(decodeReference(m_list.reference(items, i), depth + 1));
            }
            return values;
        }
        case ArchivedClass::String:
            return decodeString(member(instance.string, "NS.string", {Kind::String, Kind::Unicode}));
        case ArchivedClass::Data:
            return decodeData(member(instance.data, "NS.data", {Kind::Data}));
        case ArchivedClass::File: {
            // Decoded once, however many references name it (decodeObject keeps it by its object),
            // and once for all the records that share its properties: the copies share it.
            // Records whose properties are one dictionary, or dictionaries of their own holding the
            // very same keys and values, are copies of one record: looked up by the object of their
            // properties first (nothing of it read again), then by what it holds.
            const quint64 propertiesIndex = uidAt(instance.properties);
            const bool inTable = propertiesIndex < m_objects.count;
            const Contents byObject{kNoKeys - 1,
                                    inTable ? m_list.reference(m_objects, propertiesIndex) : kNoKeys};
            if (const auto known = m_recordsByProperties.constFind(byObject);
                known != m_recordsByProperties.cend())
                return reuse(*known, depth);
            std::optional<Contents> byContents;
            if (inTable && !m_open[propertiesIndex]) {
                const Object object = listObject(byObject.second);
                // Read without being kept: the decode below reads them as its own.
                if (object.kind == Kind::Dictionary)
                    byContents = contentsOf(readMembers(object));
            }
            if (byContents) {
                if (const auto known = m_recordsByProperties.constFind(*byContents);
                    known != m_recordsByProperties.cend()) {
                    countBytes(kTableEntryBytes);
                    m_recordsByProperties.insert(byObject, *known);
                    return reuse(*known, depth);
                }
            }
            // The values of the record's keys lie two levels below it (its properties dictionary
            // between). A record inside a record starts afresh, and the outer one carries on after it.
            RecordValues outerValues;
            if (!m_recordValues.isEmpty())
                outerValues = std::exchange(m_recordValues, RecordValues());
            const qint64 outerValuesBytes = std::exchange(m_recordValuesBytes, 0);
            const int outerDepth = std::exchange(m_recordValuesDepth, depth + 2);
            QVariant decodedProperties = decodeObject(propertiesIndex, depth + 1, false);
            m_recordValues.clear();
            if (!outerValues.isEmpty())
                m_recordValues = std::move(outerValues);
            m_recordValuesDepth = outerDepth;
            // This record's table of values goes with it.
            m_decodedBytes -= std::exchange(m_recordValuesBytes, outerValuesBytes);
            if (decodedProperties.typeId() != QMetaType::QVariantMap)
                throw ArchiveError{QStringLiteral("a record without its properties")};
            QVariantMap map = decodedProperties.toMap();
            decodedProperties.clear();
            // A dictionary that is also a value elsewhere is copied to gain its "Alias".
            if (!map.isDetached() && !map.contains(QStringLiteral("Alias")))
                countBytes(kMapBytes + (map.size() + 1) * kMapEntryBytes);
            countBytes(kRecordBytes + kTableEntryBytes);
            const QVariant record = QVariant::fromValue(File::decoded(std::move(map)));
            m_recordsByProperties.insert(byObject, Shared{record, m_deepest - depth});
            if (byContents) {
                countBytes(kTableEntryBytes);
                m_recordsByProperties.insert(*byContents, Shared{record, m_deepest - depth});
            }
            return record;
        }
        case ArchivedClass::Unknown:
            break;
        }
        throw ArchiveError{QStringLiteral("an object of an unknown class")};
    }

    // The records of the array at the UID at `reference`, each decoded once.
    QList<File> decodeRecords(quint64 reference, int depth)
    {
        const quint64 index = uidAt(reference);
        const std::optional<Members> array = instanceOf(index, ArchivedClass::Array, depth);
        if (!array)
            throw ArchiveError{QStringLiteral("\"files\" is not an array")};
        const Object items = arrayMember(array->objects, "NS.objects");
        QList<File> records;
        if (items.count > 0)
            countBytes(allocationCost(kArrayHeaderBytes));
        // Room for what the budget still allows, at most.
        records.reserve(
            qsizetype(std::min<quint64>(items.count, quint64(budgetLeft()) / quint64(sizeof(File)))));
        for (quint64 i = 0; i < items.count; ++i) {
            countBytes(qint64(sizeof(File)));
            // A record named again is counted as decoded, and shared, without being looked at anew.
            const quint64 entry = uidAt(m_list.reference(items, i));
            if (entry < m_objects.count) {
                const auto known = m_shared.constFind(m_list.reference(m_objects, entry));
                if (known != m_shared.cend() && known->value.metaType() == QMetaType::fromType<File>()) {
                    countObject();
                    records.append(reuse(*known, depth + 1).value<File>());
                    continue;
                }
            }
            const QVariant record = decodeObject(entry, depth + 1);
            if (record.metaType() != QMetaType::fromType<File>())
                throw ArchiveError{QStringLiteral("an element of \"files\" that is not a record")};
            records.append(record.value<File>());
        }
        m_open[index] = false;
        return records;
    }

    // The members of the archive's object at `index` when it is an instance of `expected`, left
    // open (the caller closes it); otherwise it is decoded as any value, so that whatever is wrong
    // with it is told, and nothing comes back.
    std::optional<Members> instanceOf(quint64 index, ArchivedClass expected, int depth)
    {
        if (index < m_objects.count && !m_open[index]) {
            const quint64 listIndex = m_list.reference(m_objects, index);
            const Object object = listObject(listIndex);
            if (object.kind == Kind::Dictionary) {
                const Members members = membersOf(listIndex, object);
                if (classOf(members) == expected && depth <= kMaxDepth) {
                    countObject();
                    m_open[index] = true;
                    return members;
                }
            }
        }
        decodeObject(index, depth);
        return std::nullopt;
    }

    // A value decoded before, named again at `depth`: refused where decoding it anew would nest too
    // deep, so that sharing never makes a value deeper than a decode may.
    QVariant reuse(const Shared &known, int depth)
    {
        if (depth + known.height > kMaxDepth)
            throw tooDeep();
        m_deepest = std::max(m_deepest, depth + known.height);
        return known.value;
    }

    static ArchiveError tooDeep() { return {QStringLiteral("objects nested deeper than %1").arg(kMaxDepth)}; }

    // One more object decoded, within the budget; the cancel is looked at every so many steps.
    void countObject()
    {
        if (++m_decoded > m_maxDecodedObjects)
            throw ArchiveError{QStringLiteral("more than %1 objects decoded").arg(m_maxDecodedObjects),
                               ArchiveProblem::Kind::TooLarge};
        step();
    }

    void step()
    {
        if (++m_steps % quint64(kObjectsBetweenCancelChecks) == 0)
            m_checkCancel();
    }

    // What the values decoded so far may hold: a few times the bytes of the objects they were
    // decoded from (each object counted once, however often it is named), within the limit of the
    // file's size. Bytes that nothing refers to (padding) make no room for anything.
    qint64 decodedBytesAllowed() const
    {
        return std::min(m_maxDecodedBytes, kDecodedBytesPerObjectByte * m_readBytes + kDecodedBytesSlack);
    }

    qint64 budgetLeft() const { return std::max<qint64>(0, decodedBytesAllowed() - m_decodedBytes); }

    void countBytes(qint64 size)
    {
        m_decodedBytes += size;
        m_mostDecodedBytes = std::max(m_mostDecodedBytes, m_decodedBytes);
        if (m_decodedBytes > decodedBytesAllowed())
            throw ArchiveError{QStringLiteral("more than %1 bytes decoded from %2 bytes of objects")
                                   .arg(m_decodedBytes)
                                   .arg(m_readBytes),
                               ArchiveProblem::Kind::TooLarge};
    }

    const BinaryPropertyList &m_list;
    const Object m_objects;
    std::vector<bool> m_open;                // objects being decoded: a reference to one of them is a cycle
    std::vector<qint8> m_classes;            // per class description: its ArchivedClass once resolved
    std::vector<bool> m_seen;                // per object of the list: an instance whose members were read
    mutable std::vector<bool> m_readObjects; // per object of the list: read by the decode
    mutable qint64 m_readBytes = 0;          // what the file gives the objects read
    QHash<quint64, Members> m_members;       // the members of instances decoded more than once
    RecordValues m_recordValues;             // strings and data of the current record's keys
    qint64 m_recordValuesBytes = 0;          // what that table holds, counted
    // Lists, dictionaries and records decoded, by their object in the list; the records also by the
    // object of their properties.
    QHash<quint64, Shared> m_shared;
    // Lists and dictionaries decoded, by what they hold (Contents); records by what their
    // properties hold (or by the object of their properties, when that is not a dictionary).
    QHash<std::pair<quint64, quint64>, Shared> m_sharedContents;
    QHash<std::pair<quint64, quint64>, Shared> m_recordsByProperties;
    int m_deepest = 0;               // the deepest level reached below the value being decoded
    QHash<uint64_t, QString> m_keys; // the dictionary keys decoded, by object
    int m_recordValuesDepth = -1;    // the depth of those values
    qint64 m_maxDecodedObjects;
    qint64 m_decoded = 0;
    quint64 m_steps = 0; // objects decoded and members read, for the looks at the cancel
    qint64 m_maxDecodedBytes;
    qint64 m_decodedBytes = 0;
    qint64 m_mostDecodedBytes = 0;
    std::function<void()> m_checkCancel;
};

// The object table written straight into the binary form, one object at a time: the table itself
// is a list of the objects' indices in the binary list. Copies of one record (a record the archive
// named several times) are written once and named as often; every scalar is written once. Bounded
// as the reader is: it looks at the cancel every thousand values and stops as soon as the file
// would hold more objects or bytes than a data file is read with.
class ObjectTableWriter
{
public:
    explicit ObjectTableWriter(std::function<void()> checkCancel)
        : m_checkCancel(std::move(checkCancel))
    {
        m_table.push_back(m_writer.addString(QStringLiteral("$null")));
    }

    // The root dictionary {"files": files}: its index in the table.
    uint64_t encodeRoot(const QList<File> &files)
    {
        std::vector<quint64> records;
        records.reserve(size_t(files.size()));
        for (const File &file : files)
            records.push_back(m_writer.addUid(encodeRecord(file)));
        const uint64_t list = appendInstance(Class::Array, {{Key::Objects, m_writer.addArray(records)}});
        const uint64_t key = appendScalar(m_writer.addString(u"files"));
        return appendInstance(Class::Dictionary,
                              {{Key::Keys, m_writer.addArray({m_writer.addUid(key)})},
                               {Key::Objects, m_writer.addArray({m_writer.addUid(list)})}});
    }

    // The whole archive with `root` at its top, in the binary form; empty when an object could not
    // be written.
    QByteArray archive(uint64_t root)
    {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        const quint64 objects = m_writer.addArray(m_table);
        const quint64 archive =
            m_writer.addDictionary({{QStringLiteral("$version"), write(plist_new_uint(kArchiveVersion))},
                                    {QStringLiteral("$archiver"), write(plist_new_string(kArchiverName))},
                                    {QStringLiteral("$top"), write(top)},
                                    {QStringLiteral("$objects"), objects}});
        checkLimits();
        return m_failed ? QByteArray() : m_writer.bytes(archive);
    }

private:
    // The classes written and the keys of their instances, each written once and then named.
    enum class Class : quint8 { File, Array, Dictionary, Count };
    enum class Key : quint8 { Properties, Keys, Objects, Class, Count };

    uint64_t encodeRecord(const File &file)
    {
        step();
        const auto written = m_records.constFind(file.identity());
        if (written != m_records.cend())
            return *written;
        const uint64_t properties = encode(file.properties());
        const uint64_t index = appendInstance(Class::File, {{Key::Properties, m_writer.addUid(properties)}});
        m_records.insert(file.identity(), index);
        return index;
    }

    uint64_t encode(const QVariant &value)
    {
        step();
        if (File::isNullObject(value) || !value.isValid())
            return 0;
        switch (value.typeId()) {
        case QMetaType::QString:
            return appendScalar(m_writer.addString(value.toString()));
        case QMetaType::Bool:
            return appendScalar(write(plist_new_bool(value.toBool())));
        case QMetaType::Int:
        case QMetaType::LongLong:
            return appendScalar(m_writer.addInteger(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return appendScalar(m_writer.addUnsignedInteger(value.toULongLong()));
        case QMetaType::Double:
            return appendScalar(write(plist_new_real(value.toDouble())));
        case QMetaType::QByteArray:
            return appendScalar(m_writer.addData(value.toByteArray()));
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            // A list that several values share (as the reader shares one the archive names
            // several times) is written once: its elements tell it.
            const void *identity = list.isEmpty() ? nullptr : list.constData();
            if (const auto written = m_containers.constFind(identity);
                identity && written != m_containers.cend())
                return *written;
            std::vector<quint64> refs;
            refs.reserve(size_t(list.size()));
            for (const QVariant &element : list)
                refs.push_back(m_writer.addUid(encode(element)));
            return remember(identity,
                            appendInstance(Class::Array, {{Key::Objects, m_writer.addArray(refs)}}));
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            // The same for a shared dictionary: its first node tells it.
            const void *identity = map.isEmpty() ? nullptr : &map.constBegin().key();
            if (const auto written = m_containers.constFind(identity);
                identity && written != m_containers.cend())
                return *written;
            std::vector<quint64> keys;
            std::vector<quint64> objects;
            keys.reserve(size_t(map.size()));
            objects.reserve(size_t(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys.push_back(keyReference(it.key()));
                objects.push_back(m_writer.addUid(encode(it.value())));
            }
            return remember(identity,
                            appendInstance(Class::Dictionary, {{Key::Keys, m_writer.addArray(keys)},
                                                               {Key::Objects, m_writer.addArray(objects)}}));
        }
        default:
            if (value.canConvert<File>())
                return encodeRecord(value.value<File>());
            // Only the types above are ever put into a record.
            return appendScalar(m_writer.addString(value.toString()));
        }
    }

    // The table's entry `index` of the list or dictionary `identity` (null: not kept).
    uint64_t remember(const void *identity, uint64_t index)
    {
        if (identity)
            m_containers.insert(identity, index);
        return index;
    }

    // The UID naming the table's entry for the dictionary key `key`: the records repeat the same
    // few keys, each looked up by its text once written.
    quint64 keyReference(const QString &key)
    {
        const auto found = m_keyReferences.constFind(key);
        if (found != m_keyReferences.cend())
            return *found;
        const quint64 reference = m_writer.addUid(appendScalar(m_writer.addString(key)));
        m_keyReferences.insert(key, reference);
        return reference;
    }

    // Writes `node` (taken over) into the binary list: its index there.
    quint64 write(plist_t node)
    {
        const std::optional<quint64> index = m_writer.addNode(node);
        plist_free(node);
        m_failed = m_failed || !index;
        return index.value_or(0);
    }

    // The table's entry for the scalar of the binary list at `written`: each one entry.
    uint64_t appendScalar(quint64 written)
    {
        const auto found = m_scalars.constFind(written);
        if (found != m_scalars.cend())
            return *found;
        const uint64_t index = appendWritten(written);
        m_scalars.insert(written, index);
        return index;
    }

    // Appends the object of the binary list at `written` to the table: its index in the table.
    uint64_t appendWritten(quint64 written)
    {
        m_table.push_back(written);
        return m_table.size() - 1;
    }

    // An instance of `type` with `members` (their values written already), then "$class".
    uint64_t appendInstance(Class type, std::initializer_list<std::pair<Key, quint64>> members)
    {
        const quint64 classUid = m_writer.addUid(classReference(type));
        quint64 keys[3];
        quint64 values[3];
        size_t count = 0;
        for (const auto &[key, value] : members) {
            keys[count] = keyObject(key);
            values[count++] = value;
        }
        keys[count] = keyObject(Key::Class);
        values[count++] = classUid;
        return appendWritten(m_writer.addDictionary(keys, values, count));
    }

    // The string object of an instance's key, written when first used.
    quint64 keyObject(Key key)
    {
        static constexpr char16_t const *names[] = {u"properties", u"NS.keys", u"NS.objects", u"$class"};
        std::optional<quint64> &written = m_keyObjects[size_t(key)];
        if (!written)
            written = m_writer.addString(names[size_t(key)]);
        return *written;
    }

    // The table's entry for the description of `type`, written when first used.
    uint64_t classReference(Class type)
    {
        std::optional<uint64_t> &written = m_classes[size_t(type)];
        if (written)
            return *written;
        static constexpr const char *names[] = {"File", "NSArray", "NSDictionary"};
        const char *name = names[size_t(type)];
        plist_t classes = plist_new_array();
        plist_array_append_item(classes, plist_new_string(name));
        plist_array_append_item(classes, plist_new_string("NSObject"));
        plist_t description = plist_new_dict();
        plist_dict_set_item(description, "$classname", plist_new_string(name));
        plist_dict_set_item(description, "$classes", classes);
        written = appendWritten(write(description));
        return *written;
    }

    // One more value written: the cancel is looked at every so many, the limits each time.
    void step()
    {
        if (++m_steps % quint64(kObjectsBetweenCancelChecks) == 0)
            m_checkCancel();
        checkLimits();
    }

    void checkLimits() const
    {
        if (m_writer.objectCount() + m_table.size() > quint64(kMaxWrittenObjects) ||
            m_writer.size() + 4 * qint64(m_table.size()) > kMaxWrittenBytes)
            throw ArchiveError{QStringLiteral("more than %1 objects or %2 bytes to write")
                                   .arg(kMaxWrittenObjects)
                                   .arg(kMaxWrittenBytes),
                               ArchiveProblem::Kind::TooLarge};
    }

    BinaryPropertyListWriter m_writer;
    std::vector<quint64> m_table; // the archive's objects, by their index in the binary list
    bool m_failed = false;
    std::optional<uint64_t> m_classes[size_t(Class::Count)]; // table entries of the class descriptions
    std::optional<quint64> m_keyObjects[size_t(Key::Count)]; // string objects of the instances' keys
    QHash<QString, quint64> m_keyReferences;                 // UIDs of the dictionary keys' entries
    QHash<quint64, uint64_t> m_scalars;         // table entries of scalars, by their object in the list
    QHash<const void *, uint64_t> m_records;    // records written, by identity
    QHash<const void *, uint64_t> m_containers; // lists and dictionaries written, by identity
    quint64 m_steps = 0;
    std::function<void()> m_checkCancel;
};

} // namespace

std::optional<FilesArchive> decodeFilesArchive(const QByteArray &bytes, ArchiveProblem *problem,
                                               const CancelCheck &isCancelled, ArchiveDecodeCost *cost)
{
    if (cost)
        *cost = {};
    using Kind = ArchiveProblem::Kind;
    const auto fail = [problem](const QString &why,
                                Kind kind = Kind::Damaged) -> std::optional<FilesArchive> {
        if (problem)
            *problem = ArchiveProblem{kind == Kind::Cancelled, kind, why};
        return std::nullopt;
    };
    const auto checkCancel = [&isCancelled] {
        if (isCancelled && isCancelled())
            throw ArchiveError{QStringLiteral("cancelled"), Kind::Cancelled};
    };
    try {
        checkCancel();
        const PropertyListLimits limits = PropertyListLimits::forSize(bytes.size());
        // The archiver writes the binary form only (its references have no type of their own in
        // the XML form).
        if (!BinaryPropertyList::hasMagic(bytes))
            return fail(QStringLiteral("not a binary property list"));
        const PropertyListShape shape = checkPropertyListShape(bytes, limits, isCancelled);
        if (!shape.isFine())
            return fail(shape.why, problemKind(shape.verdict));
        QString why;
        const std::optional<BinaryPropertyList> list = BinaryPropertyList::open(bytes, &why);
        if (!list)
            return fail(why);
        checkCancel();
        const std::optional<Object> root = list->object(list->topObject());
        const std::optional<quint64> archiver =
            root ? list->member(*root, QLatin1StringView("$archiver")) : std::nullopt;
        const std::optional<Object> archiverName = archiver ? list->object(*archiver) : std::nullopt;
        if (!archiverName || !archiverName->isString() ||
            !list->textEquals(*archiverName, QLatin1StringView(kArchiverName)))
            return fail(QStringLiteral("not a keyed archive"));
        const std::optional<quint64> objectsRef = list->member(*root, QLatin1StringView("$objects"));
        const std::optional<Object> objects = objectsRef ? list->object(*objectsRef) : std::nullopt;
        if (!objects || (objects->kind != BinaryPropertyList::Kind::Array &&
                         objects->kind != BinaryPropertyList::Kind::Set))
            return fail(QStringLiteral("a keyed archive without its objects"));
        ObjectTableReader reader(
            *list, *objects, limits.maxExpandedNodes,
            std::min(kDecodedBytesPerFileByte * bytes.size() + kDecodedBytesSlack, kMaxDecodedBytes),
            checkCancel);
        const auto tellCost = qScopeGuard([&] {
            if (cost)
                *cost = reader.cost();
        });
        const std::optional<quint64> topRef = list->member(*root, QLatin1StringView("$top"));
        const std::optional<Object> topObject = topRef ? list->object(*topRef) : std::nullopt;
        return reader.decodeRoot(topObject ? list->member(*topObject, QLatin1StringView("root"))
                                           : std::nullopt);
    } catch (const ArchiveError &error) {
        return fail(error.text, error.kind);
    }
}

QByteArray encodeFilesArchive(const QList<File> &files, ArchiveProblem *problem,
                              const CancelCheck &isCancelled)
{
    try {
        ObjectTableWriter writer([&isCancelled] {
            if (isCancelled && isCancelled())
                throw ArchiveError{QStringLiteral("cancelled"), ArchiveProblem::Kind::Cancelled};
        });
        const QByteArray bytes = writer.archive(writer.encodeRoot(files));
        if (bytes.isEmpty() && problem)
            *problem = ArchiveProblem{false, ArchiveProblem::Kind::Damaged,
                                      QStringLiteral("a value that cannot be written")};
        return bytes;
    } catch (const ArchiveError &error) {
        if (problem)
            *problem = ArchiveProblem{error.kind == ArchiveProblem::Kind::Cancelled, error.kind, error.text};
        return {};
    }
}

} // namespace shell
