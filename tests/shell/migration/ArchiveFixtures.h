#pragma once

// Records and raw property lists for the tests of the previous version's data: records as the
// previous version made them, and keyed archives assembled node by node (hostile ones included).

#include "shell/migration/BinaryPropertyListWriter.h"
#include "shell/migration/File.h"
#include "shell/migration/KeyedArchive.h"
#include "shell/migration/PropertyList.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <functional>
#include <vector>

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

// `count` records as the previous version made them, each with its own paths.
inline QList<shell::File> manyRecords(int count)
{
    QList<shell::File> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i)
        files.append(record(QStringLiteral("/home/u/.SYS_INDEX/%1.txt").arg(i),
                            QStringLiteral("/home/u/Documents/%1.txt").arg(i), i % 2));
    return files;
}

// A keyed archive whose object table holds objects of the binary list by their index in `writer`:
// one object of the list may stand at many places of the table, and the parser copies it for each.
// `fill` appends the table's entries after "$null" (at 0); the archive's root is entry `root`.
inline QByteArray archiveFromTable(
    const std::function<void(shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table)> &fill,
    uint64_t root)
{
    shell::BinaryPropertyListWriter writer;
    const auto add = [&writer](plist_t node) {
        const quint64 index = *writer.addNode(node);
        plist_free(node);
        return index;
    };
    std::vector<quint64> table{add(plist_new_string("$null"))};
    fill(writer, table);
    const quint64 objects = writer.addArray(table);
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(root));
    const quint64 archive =
        writer.addDictionary({{QStringLiteral("$version"), add(plist_new_uint(100000))},
                              {QStringLiteral("$archiver"), add(plist_new_string("NSKeyedArchiver"))},
                              {QStringLiteral("$top"), add(top)},
                              {QStringLiteral("$objects"), objects}});
    return writer.bytes(archive);
}

// Appends to `table` the entries 1-9 of the root {"files": [File{properties: {"Path": <entry
// pathEntry>}}]}; the caller appends from entry 10.
inline void appendOneRecordTable(shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table,
                                 uint64_t pathEntry)
{
    const auto add = [&](plist_t node) {
        table.push_back(*writer.addNode(node));
        plist_free(node);
    };
    add(dictionaryInstance(2, {3}, {4})); // 1
    add(classNode("NSDictionary"));       // 2
    add(plist_new_string("files"));       // 3
    add(arrayInstance(6, {5}));           // 4
    plist_t file = plist_new_dict();      // 5
    plist_dict_set_item(file, "$class", plist_new_uid(7));
    plist_dict_set_item(file, "properties", plist_new_uid(8));
    add(file);
    add(classNode("NSArray"));                    // 6
    add(classNode("File"));                       // 7
    add(dictionaryInstance(2, {9}, {pathEntry})); // 8
    add(plist_new_string("Path"));                // 9
}

// One record whose "Path" is a string (or, with `data`, a data object) of `size` bytes written once
// in the file and standing `copies` times in the object table: a small file that a parser copying
// shared objects would unfold into size x copies bytes.
inline QByteArray archiveWithSharedPayload(qsizetype size, int copies, bool data)
{
    return archiveFromTable(
        [&](shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table) {
            appendOneRecordTable(writer, table, 10);
            const QByteArray payload(size, 'x');
            plist_t node = data ? plist_new_data(payload.constData(), uint64_t(payload.size()))
                                : plist_new_string(payload.constData());
            const quint64 shared = *writer.addNode(node);
            plist_free(node);
            table.insert(table.end(), size_t(copies), shared); // 10 onwards
        },
        1);
}

// One record whose "Path" is an array referring `references` times to one string of `size` bytes:
// the archive's own sharing, which a decode copies once per reference.
inline QByteArray archiveWithSharedReferences(qsizetype size, int references)
{
    return archiveFromTable(
        [&](shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table) {
            appendOneRecordTable(writer, table, 10);
            plist_t refs = plist_new_array();
            for (int i = 0; i < references; ++i)
                plist_array_append_item(refs, plist_new_uid(11));
            plist_t array = plist_new_dict(); // 10
            plist_dict_set_item(array, "$class", plist_new_uid(6));
            plist_dict_set_item(array, "NS.objects", refs);
            table.push_back(*writer.addNode(array));
            plist_free(array);
            plist_t text = plist_new_string(QByteArray(size, 'y').constData()); // 11
            table.push_back(*writer.addNode(text));
            plist_free(text);
        },
        1);
}

// A "files" array that names one record `references` times, the record's properties holding "Path"
// (unless `extraKeys` is negative: nothing) and `extraKeys` more keys with integer values, the file padded
// (with a data object nothing refers to) to `fileSize` bytes, so that the limits of its size are the largest.
// A reader that decodes the record anew for each reference, or a writer that writes it anew for each, takes
// references x its size; the previous version's archiver wrote each record once. With `distinct`, the array
// names as many records of their own that all share the one properties dictionary: each is decoded, and
// costs, anew. With `ownProperties` as well, each of them has a properties dictionary of its own,
// all holding the one pair of arrays of keys and values.
inline QByteArray recordNamedManyTimes(int references, int extraKeys, qsizetype fileSize,
                                       bool distinct = false, bool ownProperties = false)
{
    const quint64 perRecord = ownProperties ? 2 : 1;
    const auto build = [&](qsizetype padding) {
        return archiveFromTable(
            [&](shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table) {
                const auto add = [&](plist_t node) {
                    table.push_back(*writer.addNode(node));
                    plist_free(node);
                };
                add(dictionaryInstance(2, {3}, {4})); // 1
                add(classNode("NSDictionary"));       // 2
                add(plist_new_string("files"));       // 3
                std::vector<quint64> records(size_t(references), writer.addUid(5));
                const quint64 firstOwn = 11 + 2 * quint64(std::max(extraKeys, 0));
                if (distinct) {
                    for (int i = 0; i < references; ++i)
                        records[size_t(i)] = writer.addUid(firstOwn + perRecord * quint64(i));
                }
                const quint64 files = writer.addArray(records); // 4: [5] x references
                table.push_back(writer.addDictionary(
                    {{QStringLiteral("$class"), writer.addUid(6)}, {QStringLiteral("NS.objects"), files}}));
                plist_t file = plist_new_dict(); // 5
                plist_dict_set_item(file, "$class", plist_new_uid(7));
                plist_dict_set_item(file, "properties", plist_new_uid(8));
                add(file);
                add(classNode("NSArray")); // 6
                add(classNode("File"));    // 7
                std::vector<quint64> keys;
                std::vector<quint64> values;
                if (extraKeys >= 0) {
                    keys.push_back(writer.addUid(9));
                    values.push_back(writer.addUid(10));
                }
                const quint64 first = 11;
                for (int i = 0; i < extraKeys; ++i) {
                    keys.push_back(writer.addUid(first + 2 * quint64(i)));
                    values.push_back(writer.addUid(first + 2 * quint64(i) + 1));
                }
                const quint64 keyArray = writer.addArray(keys);
                const quint64 valueArray = writer.addArray(values);
                const auto properties = [&] {
                    return writer.addDictionary({{QStringLiteral("$class"), writer.addUid(2)},
                                                 {QStringLiteral("NS.keys"), keyArray},
                                                 {QStringLiteral("NS.objects"), valueArray}});
                };
                table.push_back(properties());               // 8
                add(plist_new_string("Path"));               // 9
                add(plist_new_string("/home/u/gone/a.txt")); // 10
                for (int i = 0; i < extraKeys; ++i) {
                    table.push_back(writer.addString(QStringLiteral("key%1").arg(i))); // 11 + 2i
                    table.push_back(writer.addInteger(1000000 + i));                   // 12 + 2i
                }
                for (int i = 0; distinct && i < references; ++i) { // firstOwn + perRecord * i
                    const quint64 own = firstOwn + perRecord * quint64(i);
                    table.push_back(writer.addDictionary(
                        {{QStringLiteral("$class"), writer.addUid(7)},
                         {QStringLiteral("properties"), writer.addUid(ownProperties ? own + 1 : 8)}}));
                    if (ownProperties)
                        table.push_back(properties());
                }
                if (padding > 0)
                    writer.addData(QByteArray(padding, 'p'));
            },
            1);
    };
    const qsizetype unpadded = build(0).size();
    return fileSize > unpadded + 1024 ? build(fileSize - unpadded - 1024) : build(0);
}

// The two shapes of one record named many times that once cost the import its memory: a record
// with no properties named a million times in just under 64 MiB (the import's largest file), and
// 990 references to a record of 2,000 keys in 16.8 MB, which read within the limits and were
// written back unfolded.
inline QByteArray recordNamedAMillionTimes()
{
    return recordNamedManyTimes(1000000, -1, 64 * 1024 * 1024 - 4096);
}
inline QByteArray wideRecordNamed990Times()
{
    return recordNamedManyTimes(990, 2000, 16800 * 1000);
}

// `records` records of their own whose properties all hold, besides their own "Path", one list
// (under "List") of `references` references to one short string, the file padded (with a data
// object nothing refers to) to `fileSize` bytes, so that the limits of its size are the largest.
// A reader that decodes the list anew for each record takes records x references values; the
// previous version's archiver wrote a shared list once. With `listPerRecord`, each record names a
// list instance of its own, all of them holding the one array of references.
inline QByteArray recordsSharingOneList(int records, int references, qsizetype fileSize,
                                        bool listPerRecord = false)
{
    // The table: the root, classes and keys (1-8), the list (9) and its string (10), then per record
    // its File, its properties, its path and, with `listPerRecord`, its list.
    const quint64 perRecord = listPerRecord ? 4 : 3;
    const auto build = [&](qsizetype padding) {
        return archiveFromTable(
            [&](shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table) {
                const auto add = [&](plist_t node) {
                    table.push_back(*writer.addNode(node));
                    plist_free(node);
                };
                std::vector<quint64> entries;
                for (int i = 0; i < records; ++i)
                    entries.push_back(writer.addUid(11 + perRecord * quint64(i)));
                table.push_back(writer.addDictionary(
                    {{QStringLiteral("$class"), writer.addUid(2)},
                     {QStringLiteral("NS.keys"), writer.addArray({writer.addUid(3)})},
                     {QStringLiteral("NS.objects"), writer.addArray({writer.addUid(4)})}})); // 1
                add(classNode("NSDictionary"));                                              // 2
                add(plist_new_string("files"));                                              // 3
                table.push_back(
                    writer.addDictionary({{QStringLiteral("$class"), writer.addUid(5)},
                                          {QStringLiteral("NS.objects"), writer.addArray(entries)}})); // 4
                add(classNode("NSArray"));                                                             // 5
                add(classNode("File"));                                                                // 6
                add(plist_new_string("Path"));                                                         // 7
                add(plist_new_string("List"));                                                         // 8
                const quint64 array =
                    writer.addArray(std::vector<quint64>(size_t(references), writer.addUid(10)));
                const auto list = [&] {
                    return writer.addDictionary({{QStringLiteral("$class"), writer.addUid(5)},
                                                 {QStringLiteral("NS.objects"), array}});
                };
                table.push_back(list());    // 9
                add(plist_new_string("x")); // 10
                for (int i = 0; i < records; ++i) {
                    const quint64 own = 11 + perRecord * quint64(i);
                    table.push_back(
                        writer.addDictionary({{QStringLiteral("$class"), writer.addUid(6)},
                                              {QStringLiteral("properties"), writer.addUid(own + 1)}}));
                    table.push_back(writer.addDictionary(
                        {{QStringLiteral("$class"), writer.addUid(2)},
                         {QStringLiteral("NS.keys"), writer.addArray({writer.addUid(7), writer.addUid(8)})},
                         {QStringLiteral("NS.objects"),
                          writer.addArray(
                              {writer.addUid(own + 2), writer.addUid(listPerRecord ? own + 3 : 9)})}}));
                    table.push_back(writer.addString(QStringLiteral("/home/u/gone/%1.txt").arg(i)));
                    if (listPerRecord)
                        table.push_back(list());
                }
                if (padding > 0)
                    writer.addData(QByteArray(padding, 'p'));
            },
            1);
    };
    const qsizetype unpadded = build(0).size();
    return fileSize > unpadded + 1024 ? build(fileSize - unpadded - 1024) : build(0);
}

// The two shapes of shared values that once cost the fuzz target more than its limits in files of
// just under 64 MiB (the import's largest): three records sharing a list of a million references,
// and 40 records of their own sharing one properties dictionary of 50,000 keys.
inline QByteArray threeRecordsSharingAMillionReferences()
{
    return recordsSharingOneList(3, 1000000, 64 * 1024 * 1024 - 4096);
}
inline QByteArray fortyRecordsSharingFiftyThousandKeys()
{
    return recordNamedManyTimes(40, 50000, 64 * 1024 * 1024 - 4096, true);
}
// The same two shapes shared one level lower: three list instances of their own holding the one
// array of a million references, and 30 properties dictionaries of their own holding the one pair
// of arrays of 50,000 keys and values (within the values a file of its size may expand to).
inline QByteArray threeListsHoldingAMillionReferences()
{
    return recordsSharingOneList(3, 1000000, 64 * 1024 * 1024 - 4096, true);
}
inline QByteArray thirtyDictionariesHoldingFiftyThousandKeys()
{
    return recordNamedManyTimes(30, 50000, 64 * 1024 * 1024 - 4096, true, true);
}

// One record whose File object holds a key with a NUL between its characters: UTF-16 text, which
// the property list library keeps whole, and then asserts on as a key whose length is not that of
// its C string.
inline QByteArray archiveWithNulKey()
{
    return archiveFromTable(
        [](shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table) {
            const auto add = [&writer](plist_t node) {
                const quint64 index = *writer.addNode(node);
                plist_free(node);
                return index;
            };
            appendOneRecordTable(writer, table, 10);
            const quint64 path = add(plist_new_string("/home/u/a")); // 10
            table.push_back(path);
            // The File at 5 again, with one key more: "k\0\u00e9".
            table[5] = writer.addDictionary({{QStringLiteral("$class"), add(plist_new_uid(7))},
                                             {QStringLiteral("properties"), add(plist_new_uid(8))},
                                             {QString::fromUtf16(u"k\0\u00e9", 3), path}});
        },
        1);
}

// A binary property list of just under `size` bytes whose trailer declares an object for every byte
// of its object area, with one-byte offsets: a reader that sizes its tables by the declared count
// before any limit takes many times the file's size.
inline QByteArray offsetTableBomb(qsizetype size)
{
    const qsizetype count = (size - 8 - 32) / 2;
    QByteArray bytes("bplist00");
    bytes.append(QByteArray(count, char(0x09))); // objects: true
    bytes.append(QByteArray(count, char(8)));    // offsets: all to the first object
    QByteArray trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char(quint64(count) >> (56 - 8 * i));      // objects
        trailer[24 + i] = char(quint64(8 + count) >> (56 - 8 * i)); // offset table
    }
    bytes.append(trailer);
    return bytes;
}

// `count` records as the previous version made them for paths of `pathLength` characters and aliases
// of `aliasSize` bytes; every other one hidden (its own path in a hiding folder), the others visible
// (one string for "Path" and "OriginalPath", as the archiver of the previous version shares it).
inline QList<shell::File> realRecords(int count, int pathLength, int aliasSize)
{
    QList<shell::File> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1.txt").arg(i);
        const QString folder =
            QStringLiteral("/home/user/") + QString(pathLength - 11 - 12 - name.size(), u'd');
        const QString original = folder + QStringLiteral("/") + name;
        const bool hidden = i % 2 == 1;
        const QString path = hidden ? folder + QStringLiteral("/.SYS_INDEX/") + name : original;
        shell::File file = record(path, original, hidden ? 1 : 0);
        QVariantMap properties = file.properties();
        QByteArray alias(aliasSize, 'a'); // each record's own, as the alias of its own file
        alias.replace(0, std::min<qsizetype>(aliasSize, 8),
                      QByteArray::number(i).rightJustified(8, '0').left(aliasSize));
        properties.insert(QStringLiteral("Alias"), alias);
        file.setProperties(properties);
        files.append(file);
    }
    return files;
}

// A record holding the values that a write used to change: unsigned integers of 2^63 and above, and
// text with NULs.
inline shell::File wideValuesRecord()
{
    shell::File file = record(QStringLiteral("/home/u/a\u00e9"), QStringLiteral("/home/u/a\u00e9"), 0);
    QVariantMap properties = file.properties();
    properties.insert(QStringLiteral("Size"), QVariant::fromValue(~quint64(0)));
    properties.insert(QStringLiteral("GroupID"), QVariant::fromValue(qint64(-1)));
    properties.insert(QStringLiteral("Name"), QString::fromUtf16(u"a\0b", 3));
    file.setProperties(properties);
    return file;
}

} // namespace migrationtest
