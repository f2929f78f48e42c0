#include "shell/migration/KeyedArchive.h"

#include "shell/migration/BinaryPropertyListWriter.h"
#include "shell/migration/PropertyList.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace shell {
namespace {

constexpr char kArchiverName[] = "NSKeyedArchiver";
constexpr uint64_t kArchiveVersion = 100000;
constexpr int kMaxDepth = 16;
// What an archive may decode to, in bytes of memory: the strings and data, and a few bytes for each
// object. An object shared between records is counted once per reference, so that a small file
// cannot unfold into far more memory than it takes; within one record it is decoded once and
// counted once (the previous version's records share the path between "Path" and "OriginalPath").
// A real archive decodes to about twice its size at most (UTF-8 text becomes UTF-16).
constexpr qint64 kDecodedBytesPerFileByte = 4;
constexpr qint64 kDecodedBytesSlack = 1024 * 1024;
constexpr qint64 kDecodedBytesPerObject = 32;
// How many objects are decoded between two looks at the cancel check.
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

// The elements of an array node, in order, in one pass (the library finds an element by its
// position only by walking the list up to it).
std::vector<plist_t> arrayItems(plist_t array)
{
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    for (plist_t item = nullptr;;) {
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        items.push_back(item);
    }
    std::free(iter);
    return items;
}

// The archive's object table indexed once: each object's node and, for a dictionary (an instance
// or a class description), the members the decode reads, found in one pass over its members. The
// first of two members with the same key counts, as a lookup by key would find it. Only the few
// dictionaries of a record keep members, so that the index of a large table stays small.
class ObjectIndex
{
public:
    static constexpr quint32 kNoMembers = ~quint32(0);

    struct Entry
    {
        plist_t node = nullptr;
        plist_type type = PLIST_NONE;
        quint32 members = kNoMembers; // in the index's members, for a dictionary
    };

    struct Members
    {
        plist_t classRef = nullptr;   // "$class"
        plist_t className = nullptr;  // "$classname"
        plist_t keys = nullptr;       // "NS.keys"
        plist_t objects = nullptr;    // "NS.objects"
        plist_t string = nullptr;     // "NS.string"
        plist_t data = nullptr;       // "NS.data"
        plist_t properties = nullptr; // "properties"
    };

    ObjectIndex(plist_t objects, const std::function<void()> &checkCancel)
    {
        const std::vector<plist_t> nodes = arrayItems(objects);
        m_entries.resize(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (i % 4096 == 0)
                checkCancel();
            Entry &entry = m_entries[i];
            entry.node = nodes[i];
            entry.type = plist_get_node_type(nodes[i]);
            if (entry.type == PLIST_DICT) {
                entry.members = quint32(m_members.size());
                m_members.push_back(indexMembers(entry.node));
            }
        }
    }

    uint64_t size() const { return m_entries.size(); }
    const Entry &operator[](uint64_t index) const { return m_entries[size_t(index)]; }
    // The members of a dictionary's entry; none for any other.
    const Members &membersOf(const Entry &entry) const
    {
        static const Members none;
        return entry.members == kNoMembers ? none : m_members[entry.members];
    }

private:
    static Members indexMembers(plist_t node)
    {
        Members entry;
        const std::pair<const char *, plist_t Members::*> members[] = {
            {"$class", &Members::classRef},      {"$classname", &Members::className},
            {"NS.keys", &Members::keys},         {"NS.objects", &Members::objects},
            {"NS.string", &Members::string},     {"NS.data", &Members::data},
            {"properties", &Members::properties}};
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            for (const auto &[name, member] : members) {
                if (key && std::strcmp(key, name) == 0 && !(entry.*member))
                    entry.*member = value;
            }
            std::free(key);
        }
        std::free(iter);
        return entry;
    }

    std::vector<Entry> m_entries;
    std::vector<Members> m_members;
};

class ObjectTableReader
{
public:
    ObjectTableReader(const ObjectIndex &index, std::vector<bool> wideIntegers, qint64 maxDecodedObjects,
                      qint64 maxDecodedBytes, std::function<void()> checkCancel)
        : m_index(index)
        , m_wideIntegers(std::move(wideIntegers))
        , m_open(index.size(), false)
        , m_classes(index.size(), Unresolved)
        , m_maxDecodedObjects(maxDecodedObjects)
        , m_maxDecodedBytes(maxDecodedBytes)
        , m_checkCancel(std::move(checkCancel))
    {}

    // The value of the object that `uidNode` refers to.
    QVariant decodeReference(plist_t uidNode, int depth)
    {
        if (!uidNode || plist_get_node_type(uidNode) != PLIST_UID)
            throw ArchiveError{QStringLiteral("a reference that is not a UID")};
        uint64_t index = 0;
        plist_get_uid_val(uidNode, &index);
        return decodeObject(index, depth);
    }

private:
    static constexpr qint8 Unresolved = -1;

    QVariant decodeObject(uint64_t index, int depth)
    {
        const uint64_t count = m_index.size();
        if (index >= count)
            throw ArchiveError{QStringLiteral("reference %1 past the %2 objects").arg(index).arg(count)};
        if (depth > kMaxDepth)
            throw ArchiveError{QStringLiteral("objects nested deeper than %1").arg(kMaxDepth)};
        if (++m_decoded > m_maxDecodedObjects)
            throw ArchiveError{QStringLiteral("more than %1 objects decoded").arg(m_maxDecodedObjects),
                               ArchiveProblem::Kind::TooLarge};
        if (m_decoded % kObjectsBetweenCancelChecks == 0)
            m_checkCancel();
        if (m_open[index])
            throw ArchiveError{QStringLiteral("object %1 contains itself").arg(index)};
        countBytes(kDecodedBytesPerObject);
        const ObjectIndex::Entry &entry = m_index[index];
        switch (entry.type) {
        case PLIST_STRING:
        case PLIST_DATA: {
            // A value of a record's own keys is decoded and counted once within that record.
            const bool recordValue = depth == m_recordValuesDepth;
            if (recordValue) {
                const auto known = m_recordValues.constFind(index);
                if (known != m_recordValues.cend())
                    return *known;
            }
            QVariant value;
            if (entry.type == PLIST_DATA) {
                value = decodeData(entry.node);
            } else {
                const QString text = decodeString(entry.node);
                value = text == QLatin1String("$null") ? File::nullObject() : QVariant(text);
            }
            if (recordValue)
                m_recordValues.insert(index, value);
            return value;
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(entry.node, &value);
            // Integers of 8 bytes or fewer are signed in the archive; only the unsigned ones of 2^63
            // and above take 16 bytes.
            if (index < m_wideIntegers.size() && m_wideIntegers[size_t(index)])
                return QVariant::fromValue(quint64(value));
            return QVariant::fromValue(qint64(value));
        }
        case PLIST_BOOLEAN:
            return *plistBool(entry.node);
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(entry.node, &value);
            return value;
        }
        case PLIST_DICT: {
            m_open[index] = true;
            QVariant value = decodeInstance(m_index.membersOf(entry), depth);
            m_open[index] = false;
            return value;
        }
        default:
            throw ArchiveError{QStringLiteral("object %1 of an unexpected type").arg(index)};
        }
    }

    // Strings and data are counted against the budget before they are copied.
    QString decodeString(plist_t node)
    {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        // UTF-8 becomes at most as many UTF-16 units as it has bytes.
        countBytes(qint64(std::min<uint64_t>(length, uint64_t(m_maxDecodedBytes) + 1)) *
                   qint64(sizeof(QChar)));
        return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
    }

    QByteArray decodeData(plist_t node)
    {
        uint64_t length = 0;
        const char *data = plist_get_data_ptr(node, &length);
        countBytes(qint64(std::min<uint64_t>(length, uint64_t(m_maxDecodedBytes) + 1)));
        return QByteArray(data, qsizetype(length));
    }

    ArchivedClass classOf(const ObjectIndex::Members &instance)
    {
        plist_t classRef = instance.classRef;
        if (!classRef || plist_get_node_type(classRef) != PLIST_UID)
            throw ArchiveError{QStringLiteral("an object without a class")};
        uint64_t index = 0;
        plist_get_uid_val(classRef, &index);
        if (index >= m_index.size())
            throw ArchiveError{
                QStringLiteral("class reference %1 past the %2 objects").arg(index).arg(m_index.size())};
        qint8 &resolved = m_classes[size_t(index)];
        if (resolved == Unresolved) {
            const std::optional<QString> name = plistString(m_index.membersOf(m_index[index]).className);
            if (!name)
                throw ArchiveError{QStringLiteral("a class without a name")};
            resolved = qint8(archivedClass(*name));
            if (resolved == qint8(ArchivedClass::Unknown))
                throw ArchiveError{QStringLiteral("the class \"%1\"").arg(*name)};
        }
        if (resolved == qint8(ArchivedClass::Unknown))
            throw ArchiveError{QStringLiteral("the class of object %1").arg(index)};
        return ArchivedClass(resolved);
    }

    plist_t member(plist_t node, const char *key, plist_type type)
    {
        if (!node || plist_get_node_type(node) != type)
            throw ArchiveError{QStringLiteral("an object without a valid \"%1\"").arg(QLatin1String(key))};
        return node;
    }

    QVariant decodeInstance(const ObjectIndex::Members &instance, int depth)
    {
        switch (classOf(instance)) {
        case ArchivedClass::Dictionary: {
            const std::vector<plist_t> keys = arrayItems(member(instance.keys, "NS.keys", PLIST_ARRAY));
            const std::vector<plist_t> values =
                arrayItems(member(instance.objects, "NS.objects", PLIST_ARRAY));
            if (keys.size() != values.size())
                throw ArchiveError{QStringLiteral("a dictionary with %1 keys and %2 values")
                                       .arg(keys.size())
                                       .arg(values.size())};
            QVariantMap map;
            for (size_t i = 0; i < keys.size(); ++i) {
                const QVariant key = decodeReference(keys[i], depth + 1);
                if (key.typeId() != QMetaType::QString)
                    throw ArchiveError{QStringLiteral("a dictionary key that is not a string")};
                map.insert(key.toString(), decodeReference(values[i], depth + 1));
            }
            return map;
        }
        case ArchivedClass::Array: {
            const std::vector<plist_t> items =
                arrayItems(member(instance.objects, "NS.objects", PLIST_ARRAY));
            QVariantList values;
            values.reserve(qsizetype(items.size()));
            for (plist_t item : items)
                values.append(decodeReference(item, depth + 1));
            return values;
        }
        case ArchivedClass::String:
            return decodeString(member(instance.string, "NS.string", PLIST_STRING));
        case ArchivedClass::Data:
            return decodeData(member(instance.data, "NS.data", PLIST_DATA));
        case ArchivedClass::File: {
            // The values of the record's keys lie two levels below it (its properties dictionary
            // between). A record inside a record starts afresh, and the outer one carries on after it.
            QHash<uint64_t, QVariant> outerValues;
            outerValues.swap(m_recordValues);
            const int outerDepth = std::exchange(m_recordValuesDepth, depth + 2);
            const QVariant properties = decodeReference(instance.properties, depth + 1);
            m_recordValues.swap(outerValues);
            m_recordValuesDepth = outerDepth;
            if (properties.typeId() != QMetaType::QVariantMap)
                throw ArchiveError{QStringLiteral("a record without its properties")};
            return QVariant::fromValue(File::decoded(properties.toMap()));
        }
        case ArchivedClass::Unknown:
            break;
        }
        throw ArchiveError{QStringLiteral("an object of an unknown class")};
    }

    void countBytes(qint64 size)
    {
        m_decodedBytes += size;
        if (m_decodedBytes > m_maxDecodedBytes)
            throw ArchiveError{QStringLiteral("more than %1 bytes decoded").arg(m_maxDecodedBytes),
                               ArchiveProblem::Kind::TooLarge};
    }

    const ObjectIndex &m_index;
    std::vector<bool> m_wideIntegers;         // per object: an unsigned integer of 2^63 or above
    std::vector<bool> m_open;                 // objects being decoded: a reference to one of them is a cycle
    std::vector<qint8> m_classes;             // per class description: its ArchivedClass once resolved
    QHash<uint64_t, QVariant> m_recordValues; // strings and data of the current record's keys
    int m_recordValuesDepth = -1;             // the depth of those values
    qint64 m_maxDecodedObjects;
    qint64 m_decoded = 0;
    qint64 m_maxDecodedBytes;
    qint64 m_decodedBytes = 0;
    std::function<void()> m_checkCancel;
};

// The object table written straight into the binary form, one object at a time: the table itself
// is a list of the objects' indices in the binary list (a library array of that size would be
// grown a few thousand entries at a time, copying it each time).
class ObjectTableWriter
{
public:
    ObjectTableWriter() { append(plist_new_string("$null")); }

    uint64_t encode(const QVariant &value)
    {
        if (File::isNullObject(value) || !value.isValid())
            return 0;
        switch (value.typeId()) {
        case QMetaType::QString: {
            // Each distinct string once, as the archiver of the previous version wrote them: the
            // keys that every record repeats take one object each.
            const QString text = value.toString();
            const auto found = m_strings.constFind(text);
            if (found != m_strings.cend())
                return *found;
            const uint64_t index = appendWritten(m_writer.addString(text));
            m_strings.insert(text, index);
            return index;
        }
        case QMetaType::Bool:
            return append(plist_new_bool(value.toBool()));
        case QMetaType::Int:
        case QMetaType::LongLong:
            return appendWritten(m_writer.addInteger(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return appendWritten(m_writer.addUnsignedInteger(value.toULongLong()));
        case QMetaType::Double:
            return append(plist_new_real(value.toDouble()));
        case QMetaType::QByteArray:
            return appendWritten(m_writer.addData(value.toByteArray()));
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            std::vector<quint64> refs;
            refs.reserve(size_t(list.size()));
            for (const QVariant &element : list)
                refs.push_back(m_writer.addUid(encode(element)));
            return appendInstance({{QStringLiteral("NS.objects"), m_writer.addArray(std::move(refs))}},
                                  QStringLiteral("NSArray"));
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            std::vector<quint64> keys;
            std::vector<quint64> objects;
            keys.reserve(size_t(map.size()));
            objects.reserve(size_t(map.size()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                keys.push_back(m_writer.addUid(encode(it.key())));
                objects.push_back(m_writer.addUid(encode(it.value())));
            }
            return appendInstance({{QStringLiteral("NS.keys"), m_writer.addArray(std::move(keys))},
                                   {QStringLiteral("NS.objects"), m_writer.addArray(std::move(objects))}},
                                  QStringLiteral("NSDictionary"));
        }
        default:
            if (value.canConvert<File>()) {
                const uint64_t properties = encode(value.value<File>().properties());
                return appendInstance({{QStringLiteral("properties"), m_writer.addUid(properties)}},
                                      QStringLiteral("File"));
            }
            // Only the types above are ever put into a record.
            return appendWritten(m_writer.addString(value.toString()));
        }
    }

    // The whole archive with `root` at its top, in the binary form; empty when an object could not
    // be written.
    QByteArray archive(uint64_t root)
    {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        const quint64 objects = m_writer.addArray(std::move(m_table));
        const quint64 archive =
            m_writer.addDictionary({{QStringLiteral("$version"), write(plist_new_uint(kArchiveVersion))},
                                    {QStringLiteral("$archiver"), write(plist_new_string(kArchiverName))},
                                    {QStringLiteral("$top"), write(top)},
                                    {QStringLiteral("$objects"), objects}});
        return m_failed ? QByteArray() : m_writer.bytes(archive);
    }

private:
    // Writes `node` (taken over) into the binary list: its index there.
    quint64 write(plist_t node)
    {
        const std::optional<quint64> index = m_writer.addNode(node);
        plist_free(node);
        m_failed = m_failed || !index;
        return index.value_or(0);
    }

    uint64_t append(plist_t node) { return appendWritten(write(node)); }

    // Appends the object of the binary list at `written` to the table: its index in the table.
    uint64_t appendWritten(quint64 written)
    {
        m_table.push_back(written);
        return m_table.size() - 1;
    }

    // An instance of `className` with `members` (written already), then "$class".
    uint64_t appendInstance(std::vector<std::pair<QString, quint64>> members, const QString &className)
    {
        const uint64_t classIndex = classReference(className);
        members.emplace_back(QStringLiteral("$class"), m_writer.addUid(classIndex));
        return appendWritten(m_writer.addDictionary(members));
    }

    uint64_t classReference(const QString &className)
    {
        const auto found = m_classes.constFind(className);
        if (found != m_classes.cend())
            return *found;
        plist_t classes = plist_new_array();
        plist_array_append_item(classes, plist_new_string(className.toUtf8().constData()));
        plist_array_append_item(classes, plist_new_string("NSObject"));
        plist_t description = plist_new_dict();
        plist_dict_set_item(description, "$classname", plist_new_string(className.toUtf8().constData()));
        plist_dict_set_item(description, "$classes", classes);
        const uint64_t index = append(description);
        m_classes.insert(className, index);
        return index;
    }

    BinaryPropertyListWriter m_writer;
    std::vector<quint64> m_table; // the archive's objects, by their index in the binary list
    bool m_failed = false;
    QHash<QString, uint64_t> m_classes;
    QHash<QString, uint64_t> m_strings;
};

} // namespace

std::optional<FilesArchive> decodeFilesArchive(const QByteArray &bytes, ArchiveProblem *problem,
                                               const CancelCheck &isCancelled)
{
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
        PropertyListShape parseProblem;
        const PropertyList tree = parsePropertyList(bytes, &parseProblem, isCancelled);
        if (!tree) {
            switch (parseProblem.verdict) {
            case PropertyListShape::Verdict::Cancelled:
                return fail(parseProblem.why, Kind::Cancelled);
            case PropertyListShape::Verdict::TooLarge:
                return fail(parseProblem.why, Kind::TooLarge);
            default:
                return fail(parseProblem.why);
            }
        }
        checkCancel();
        plist_t root = tree.get();
        if (plistString(plistDictItem(root, "$archiver")) != QLatin1String(kArchiverName))
            return fail(QStringLiteral("not a keyed archive"));
        plist_t objects = plistDictItem(root, "$objects");
        if (!objects || plist_get_node_type(objects) != PLIST_ARRAY)
            return fail(QStringLiteral("a keyed archive without its objects"));
        const ObjectIndex index(objects, checkCancel);
        checkCancel();
        ObjectTableReader reader(index, wideIntegersOfTopArray(bytes, QStringLiteral("$objects")),
                                 PropertyListLimits::forSize(bytes.size()).maxExpandedNodes,
                                 kDecodedBytesPerFileByte * bytes.size() + kDecodedBytesSlack, checkCancel);
        const QVariant top = reader.decodeReference(plistDictItem(plistDictItem(root, "$top"), "root"), 0);
        if (top.typeId() != QMetaType::QVariantMap)
            return fail(QStringLiteral("an archive whose root is not a dictionary"));
        const QVariantMap rootMap = top.toMap();
        FilesArchive archive;
        const auto files = rootMap.constFind(QStringLiteral("files"));
        if (files == rootMap.cend())
            return archive;
        if (files->typeId() != QMetaType::QVariantList)
            return fail(QStringLiteral("\"files\" is not an array"));
        archive.hasFilesKey = true;
        const QVariantList elements = files->toList();
        archive.files.reserve(elements.size());
        for (const QVariant &element : elements) {
            checkCancel();
            if (element.metaType() != QMetaType::fromType<File>())
                return fail(QStringLiteral("an element of \"files\" that is not a record"));
            archive.files.append(element.value<File>());
        }
        return archive;
    } catch (const ArchiveError &error) {
        return fail(error.text, error.kind);
    }
}

QByteArray encodeFilesArchive(const QList<File> &files)
{
    QVariantList list;
    list.reserve(files.size());
    for (const File &file : files)
        list.append(QVariant::fromValue(file));
    ObjectTableWriter writer;
    const uint64_t root = writer.encode(QVariantMap{{QStringLiteral("files"), list}});
    return writer.archive(root);
}

} // namespace shell
