#include "shell/migration/KeyedArchive.h"

#include "shell/migration/PropertyList.h"

#include <QHash>
#include <cmath>
#include <vector>

namespace shell {
namespace {

constexpr char kArchiverName[] = "NSKeyedArchiver";
constexpr uint64_t kArchiveVersion = 100000;
constexpr int kMaxDepth = 16;
constexpr qint64 kMaxDecodedObjects = 1'000'000;
// The strings and data an archive may decode to: a shared object decodes once per reference, so a
// small file could otherwise unfold into far more memory than it takes. A real archive decodes to
// about its own size (its records share only their short keys).
constexpr qint64 kDecodedBytesPerFileByte = 4;
constexpr qint64 kDecodedBytesSlack = 1024 * 1024;

class ArchiveError
{
public:
    QString text;
};

class ObjectTableReader
{
public:
    ObjectTableReader(plist_t objects, qint64 maxDecodedBytes)
        : m_objects(objects)
        , m_count(plist_array_get_size(objects))
        , m_open(m_count, false)
        , m_maxDecodedBytes(maxDecodedBytes)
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
    QVariant decodeObject(uint64_t index, int depth)
    {
        if (index >= m_count)
            throw ArchiveError{QStringLiteral("reference %1 past the %2 objects").arg(index).arg(m_count)};
        if (depth > kMaxDepth)
            throw ArchiveError{QStringLiteral("objects nested deeper than %1").arg(kMaxDepth)};
        if (++m_decoded > kMaxDecodedObjects)
            throw ArchiveError{QStringLiteral("more than %1 objects decoded").arg(kMaxDecodedObjects)};
        if (m_open[index])
            throw ArchiveError{QStringLiteral("object %1 contains itself").arg(index)};
        plist_t node = plist_array_get_item(m_objects, uint32_t(index));
        if (!node)
            throw ArchiveError{QStringLiteral("object %1 missing").arg(index)};
        switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            const QString text = *plistString(node);
            countBytes(text.size());
            if (text == QLatin1String("$null"))
                return File::nullObject();
            return text;
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return QVariant::fromValue(qint64(value)); // integers are signed in the archive
        }
        case PLIST_BOOLEAN:
            return *plistBool(node);
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char *data = plist_get_data_ptr(node, &length);
            countBytes(qint64(length));
            return QByteArray(data, qsizetype(length));
        }
        case PLIST_DICT: {
            m_open[index] = true;
            QVariant value = decodeInstance(node, depth);
            m_open[index] = false;
            return value;
        }
        default:
            throw ArchiveError{QStringLiteral("object %1 of an unexpected type").arg(index)};
        }
    }

    QString className(plist_t instance)
    {
        plist_t classRef = plistDictItem(instance, "$class");
        if (!classRef || plist_get_node_type(classRef) != PLIST_UID)
            throw ArchiveError{QStringLiteral("an object without a class")};
        uint64_t index = 0;
        plist_get_uid_val(classRef, &index);
        if (index >= m_count)
            throw ArchiveError{
                QStringLiteral("class reference %1 past the %2 objects").arg(index).arg(m_count)};
        const std::optional<QString> name =
            plistString(plistDictItem(plist_array_get_item(m_objects, uint32_t(index)), "$classname"));
        if (!name)
            throw ArchiveError{QStringLiteral("a class without a name")};
        return *name;
    }

    plist_t member(plist_t instance, const char *key, plist_type type)
    {
        plist_t node = plistDictItem(instance, key);
        if (!node || plist_get_node_type(node) != type)
            throw ArchiveError{QStringLiteral("an object without a valid \"%1\"").arg(QLatin1String(key))};
        return node;
    }

    QVariantList decodeReferences(plist_t array, int depth)
    {
        QVariantList values;
        const uint32_t size = plist_array_get_size(array);
        values.reserve(qsizetype(std::min<uint32_t>(size, 4096)));
        for (uint32_t i = 0; i < size; ++i)
            values.append(decodeReference(plist_array_get_item(array, i), depth + 1));
        return values;
    }

    QVariant decodeInstance(plist_t instance, int depth)
    {
        const QString name = className(instance);
        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            plist_t keys = member(instance, "NS.keys", PLIST_ARRAY);
            plist_t objects = member(instance, "NS.objects", PLIST_ARRAY);
            const uint32_t size = plist_array_get_size(keys);
            if (plist_array_get_size(objects) != size)
                throw ArchiveError{QStringLiteral("a dictionary with %1 keys and %2 values")
                                       .arg(size)
                                       .arg(plist_array_get_size(objects))};
            QVariantMap map;
            for (uint32_t i = 0; i < size; ++i) {
                const QVariant key = decodeReference(plist_array_get_item(keys, i), depth + 1);
                if (key.typeId() != QMetaType::QString)
                    throw ArchiveError{QStringLiteral("a dictionary key that is not a string")};
                map.insert(key.toString(), decodeReference(plist_array_get_item(objects, i), depth + 1));
            }
            return map;
        }
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray"))
            return decodeReferences(member(instance, "NS.objects", PLIST_ARRAY), depth);
        if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
            const QString text = *plistString(member(instance, "NS.string", PLIST_STRING));
            countBytes(text.size());
            return text;
        }
        if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
            uint64_t length = 0;
            const char *data = plist_get_data_ptr(member(instance, "NS.data", PLIST_DATA), &length);
            countBytes(qint64(length));
            return QByteArray(data, qsizetype(length));
        }
        if (name == QLatin1String("File")) {
            const QVariant properties = decodeReference(plistDictItem(instance, "properties"), depth + 1);
            if (properties.typeId() != QMetaType::QVariantMap)
                throw ArchiveError{QStringLiteral("a record without its properties")};
            return QVariant::fromValue(File::decoded(properties.toMap()));
        }
        throw ArchiveError{QStringLiteral("the class \"%1\"").arg(name)};
    }

    void countBytes(qint64 size)
    {
        m_decodedBytes += size;
        if (m_decodedBytes > m_maxDecodedBytes)
            throw ArchiveError{QStringLiteral("more than %1 bytes decoded").arg(m_maxDecodedBytes)};
    }

    plist_t m_objects;
    uint32_t m_count;
    std::vector<bool> m_open; // objects being decoded: a reference to one of them is a cycle
    qint64 m_decoded = 0;
    qint64 m_maxDecodedBytes;
    qint64 m_decodedBytes = 0;
};

class ObjectTableWriter
{
public:
    ObjectTableWriter()
        : m_objects(plist_new_array())
    {
        plist_array_append_item(m_objects, plist_new_string("$null"));
    }
    ~ObjectTableWriter() { plist_free(m_objects); }

    uint64_t encode(const QVariant &value)
    {
        if (File::isNullObject(value) || !value.isValid())
            return 0;
        switch (value.typeId()) {
        case QMetaType::QString:
            return append(plist_new_string(value.toString().toUtf8().constData()));
        case QMetaType::Bool:
            return append(plist_new_bool(value.toBool()));
        case QMetaType::Int:
        case QMetaType::LongLong:
            return append(plist_new_uint(uint64_t(value.toLongLong())));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return append(plist_new_uint(value.toULongLong()));
        case QMetaType::Double:
            return append(plist_new_real(value.toDouble()));
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            return append(plist_new_data(data.constData(), uint64_t(data.size())));
        }
        case QMetaType::QVariantList: {
            plist_t refs = plist_new_array();
            for (const QVariant &element : value.toList())
                plist_array_append_item(refs, plist_new_uid(encode(element)));
            plist_t instance = plist_new_dict();
            plist_dict_set_item(instance, "NS.objects", refs);
            return appendInstance(instance, QStringLiteral("NSArray"));
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            plist_t keys = plist_new_array();
            plist_t objects = plist_new_array();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                plist_array_append_item(keys, plist_new_uid(encode(it.key())));
                plist_array_append_item(objects, plist_new_uid(encode(it.value())));
            }
            plist_t instance = plist_new_dict();
            plist_dict_set_item(instance, "NS.keys", keys);
            plist_dict_set_item(instance, "NS.objects", objects);
            return appendInstance(instance, QStringLiteral("NSDictionary"));
        }
        default:
            if (value.canConvert<File>()) {
                const uint64_t properties = encode(value.value<File>().properties());
                plist_t instance = plist_new_dict();
                plist_dict_set_item(instance, "properties", plist_new_uid(properties));
                return appendInstance(instance, QStringLiteral("File"));
            }
            // Only the types above are ever put into a record.
            return append(plist_new_string(value.toString().toUtf8().constData()));
        }
    }

    // The whole archive with `root` at its top; the object table moves into it.
    plist_t archive(uint64_t root)
    {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        plist_t archive = plist_new_dict();
        plist_dict_set_item(archive, "$version", plist_new_uint(kArchiveVersion));
        plist_dict_set_item(archive, "$archiver", plist_new_string(kArchiverName));
        plist_dict_set_item(archive, "$top", top);
        plist_dict_set_item(archive, "$objects", std::exchange(m_objects, nullptr));
        return archive;
    }

private:
    uint64_t append(plist_t node)
    {
        plist_array_append_item(m_objects, node);
        return plist_array_get_size(m_objects) - 1;
    }

    uint64_t appendInstance(plist_t instance, const QString &className)
    {
        plist_dict_set_item(instance, "$class", plist_new_uid(classReference(className)));
        return append(instance);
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

    plist_t m_objects;
    QHash<QString, uint64_t> m_classes;
};

} // namespace

std::optional<FilesArchive> decodeFilesArchive(const QByteArray &bytes, QString *problem)
{
    const auto fail = [problem](const QString &why) -> std::optional<FilesArchive> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QString parseProblem;
    const PropertyList tree = parsePropertyList(bytes, &parseProblem);
    if (!tree)
        return fail(parseProblem);
    plist_t root = tree.get();
    if (plistString(plistDictItem(root, "$archiver")) != QLatin1String(kArchiverName))
        return fail(QStringLiteral("not a keyed archive"));
    plist_t objects = plistDictItem(root, "$objects");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY)
        return fail(QStringLiteral("a keyed archive without its objects"));
    try {
        ObjectTableReader reader(objects, kDecodedBytesPerFileByte * bytes.size() + kDecodedBytesSlack);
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
        for (const QVariant &element : files->toList()) {
            if (!element.canConvert<File>() || element.metaType() != QMetaType::fromType<File>())
                return fail(QStringLiteral("an element of \"files\" that is not a record"));
            archive.files.append(element.value<File>());
        }
        return archive;
    } catch (const ArchiveError &error) {
        return fail(error.text);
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
    const PropertyList archive(writer.archive(root));
    return binaryPropertyList(archive.get());
}

} // namespace shell
