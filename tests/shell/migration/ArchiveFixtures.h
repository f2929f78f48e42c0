#pragma once

// Records and raw property lists for the tests of the previous version's data: records as the
// previous version made them, and keyed archives assembled node by node (hostile ones included).

#include "shell/migration/File.h"
#include "shell/migration/PropertyList.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace migrationtest {

// A record as the previous version wrote it (no "Alias" when `withAlias` is false).
inline shell::File record(const QString &path, const QString &originalPath, qint64 state,
                          bool withAlias = true)
{
    QVariantMap properties{{QStringLiteral("GroupID"), qint64(0)},
                           {QStringLiteral("Name"), originalPath.section(QLatin1Char('/'), -1)},
                           {QStringLiteral("Path"), path},
                           {QStringLiteral("Size"), qint64(12)},
                           {QStringLiteral("OriginalPath"), originalPath},
                           {QStringLiteral("State"), state},
                           {QStringLiteral("IsFile"), true}};
    if (withAlias)
        properties.insert(QStringLiteral("Alias"), QByteArray("alias\0bytes", 11));
    shell::File file;
    file.setProperties(properties);
    return file;
}

// A keyed archive whose object table `fill` writes (after "$null" at index 0) and whose top object
// is `root`, in the binary form.
inline QByteArray archiveWithObjects(const std::function<void(plist_t objects)> &fill, uint64_t root,
                                     const char *archiver = "NSKeyedArchiver")
{
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    fill(objects);
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(root));
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_dict_set_item(archive, "$archiver", plist_new_string(archiver));
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$objects", objects);
    const QByteArray bytes = shell::binaryPropertyList(archive);
    plist_free(archive);
    return bytes;
}

inline plist_t classNode(const char *name)
{
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string(name));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_t node = plist_new_dict();
    plist_dict_set_item(node, "$classname", plist_new_string(name));
    plist_dict_set_item(node, "$classes", classes);
    return node;
}

inline plist_t uidArray(std::initializer_list<uint64_t> uids)
{
    plist_t array = plist_new_array();
    for (uint64_t uid : uids)
        plist_array_append_item(array, plist_new_uid(uid));
    return array;
}

// {"$class": UID(classIndex), "NS.keys": keys, "NS.objects": objects}
inline plist_t dictionaryInstance(uint64_t classIndex, std::initializer_list<uint64_t> keys,
                                  std::initializer_list<uint64_t> values)
{
    plist_t node = plist_new_dict();
    plist_dict_set_item(node, "$class", plist_new_uid(classIndex));
    plist_dict_set_item(node, "NS.keys", uidArray(keys));
    plist_dict_set_item(node, "NS.objects", uidArray(values));
    return node;
}

inline plist_t arrayInstance(uint64_t classIndex, std::initializer_list<uint64_t> values)
{
    plist_t node = plist_new_dict();
    plist_dict_set_item(node, "$class", plist_new_uid(classIndex));
    plist_dict_set_item(node, "NS.objects", uidArray(values));
    return node;
}

} // namespace migrationtest
