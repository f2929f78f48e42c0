#include "ArchiveFixtures.h"
#include "shell/migration/BinaryPropertyList.h"
#include "shell/migration/KeyedArchive.h"
#include "shell/migration/PropertyListShape.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>
#include <malloc.h>
#include <optional>
#include <random>

using namespace migrationtest;
using shell::decodeFilesArchive;
using shell::encodeFilesArchive;

namespace {

QByteArray validArchive()
{
    return encodeFilesArchive(
        {record(QStringLiteral("/home/u/.SYS_INDEX/a.txt"), QStringLiteral("/home/u/a.txt"), 1),
         record(QStringLiteral("/home/u/b"), QStringLiteral("/home/u/b"), 0, false),
         record(QStringLiteral("/Volumes/D/c"), QStringLiteral("/Volumes/D/c"), -1)});
}

// The root {"files": [File{properties: <value at propertiesIndex>}]} with the file's object at 5.
// Objects: 1 root dict, 2 NSDictionary class, 3 "files", 4 NSArray [5], 5 File, 6 NSArray class,
// 7 File class; `more` appends from index 8.
QByteArray archiveWithRecordProperties(uint64_t propertiesIndex, const std::function<void(plist_t)> &more)
{
    return archiveWithObjects(
        [&](plist_t objects) {
            plist_array_append_item(objects, dictionaryInstance(2, {3}, {4})); // 1
            plist_array_append_item(objects, classNode("NSDictionary"));       // 2
            plist_array_append_item(objects, plist_new_string("files"));       // 3
            plist_array_append_item(objects, arrayInstance(6, {5}));           // 4
            plist_t file = plist_new_dict();                                   // 5
            plist_dict_set_item(file, "$class", plist_new_uid(7));
            plist_dict_set_item(file, "properties", plist_new_uid(propertiesIndex));
            plist_array_append_item(objects, file);
            plist_array_append_item(objects, classNode("NSArray")); // 6
            plist_array_append_item(objects, classNode("File"));    // 7
            if (more)
                more(objects);
        },
        1);
}

TEST(KeyedArchiveReaderTest, ReadsWhatTheWriterWrites)
{
    const std::optional<shell::FilesArchive> archive = decodeFilesArchive(validArchive());
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->hasFilesKey);
    ASSERT_EQ(archive->files.size(), 3);
    EXPECT_EQ(archive->files.at(2).path(), QStringLiteral("/Volumes/D/c"));

    const std::optional<shell::FilesArchive> empty = decodeFilesArchive(encodeFilesArchive({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hasFilesKey);
    EXPECT_TRUE(empty->files.isEmpty());
}

// One string referenced a thousand times decodes to a thousand copies: what a small file may
// decode to is bounded by its size, not only by its count of objects.
TEST(KeyedArchiveReaderTest, RefusesAFileThatDecodesFarBeyondItsSize)
{
    const QByteArray bytes = archiveWithRecordProperties(8, [](plist_t objects) {
        plist_array_append_item(objects, dictionaryInstance(2, {9}, {10})); // 8
        plist_array_append_item(objects, plist_new_string("Path"));         // 9
        plist_t copies = plist_new_array();                                 // 10: [11] x 1000
        for (int i = 0; i < 1000; ++i)
            plist_array_append_item(copies, plist_new_uid(11));
        plist_t array = plist_new_dict();
        plist_dict_set_item(array, "$class", plist_new_uid(6));
        plist_dict_set_item(array, "NS.objects", copies);
        plist_array_append_item(objects, array);
        plist_array_append_item(objects, plist_new_string(QByteArray(16 * 1024, 'x').constData())); // 11
    });
    ASSERT_LT(bytes.size(), 64 * 1024);
    shell::ArchiveProblem problem;
    EXPECT_FALSE(decodeFilesArchive(bytes, &problem));
    EXPECT_FALSE(problem.cancelled);
    EXPECT_TRUE(problem.text.contains(QStringLiteral("bytes"))) << qPrintable(problem.text);
}

// The growth of the resident size's peak over a piece of work, from /proc. It cannot be measured
// where the peak cannot be reset or read, nor under the address sanitizer, whose store of freed
// memory grows the peak by far more than the work: a test that needs it then skips, with the reason
// (expectPeakBelow). What was freed before goes back to the system first, so that the work cannot
// hide its cost in it.
class PeakGrowth
{
public:
    PeakGrowth()
    {
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
            m_whyNot = QStringLiteral("the address sanitizer's store of freed memory grows the peak");
            return;
        }
        malloc_trim(0);
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        // Unbuffered: the peak must be reset before the start is read, not when the file closes.
        if (!refs.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || refs.write("5") != 1) {
            m_whyNot = QStringLiteral("the peak cannot be reset (/proc/self/clear_refs: %1)")
                           .arg(refs.errorString());
            return;
        }
        m_start = kib("VmHWM");
        if (m_start < 0)
            m_whyNot = QStringLiteral("VmHWM cannot be read from /proc/self/status");
    }
    // The growth in MiB; nothing, with the reason in `whyNot`, when it cannot be measured.
    std::optional<qint64> mebibytes(QString *whyNot) const
    {
        const qint64 peak = m_start < 0 ? -1 : kib("VmHWM");
        if (peak < 0) {
            *whyNot =
                m_whyNot.isEmpty() ? QStringLiteral("VmHWM cannot be read from /proc/self/status") : m_whyNot;
            return std::nullopt;
        }
        return (peak - m_start) / 1024;
    }

private:
    static qint64 kib(const char *field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(QByteArray(QByteArray(field) + ':')))
                return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }
    qint64 m_start = -1;
    QString m_whyNot;
};

// Expects the peak to have grown by less than `limit` MiB since `growth` began; the test is
// skipped, with the reason, when that cannot be measured (its other expectations still count).
#define EXPECT_PEAK_BELOW(growth, limit, what)                                                               \
    do {                                                                                                     \
        QString whyNot;                                                                                      \
        const std::optional<qint64> grown = (growth).mebibytes(&whyNot);                                     \
        if (!grown)                                                                                          \
            GTEST_SKIP() << "memory not measured: " << qPrintable(whyNot);                                   \
        EXPECT_LT(*grown, (limit)) << "MiB for " << what;                                                    \
    } while (false)

// A 200 KB string or data object shared 4,000 times would take 800 MB once copied for each
// reference: it is counted by its size for every reference before anything is copied, and the file
// is refused as damaged.
TEST(KeyedArchiveReaderTest, RefusesSharedObjectsBeforeTheyUnfold)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"string at 4,000 places of the object table", archiveWithSharedPayload(200 * 1000, 4000, false)},
        {"data at 4,000 places of the object table", archiveWithSharedPayload(200 * 1000, 4000, true)},
        {"string referred to 4,000 times", archiveWithSharedReferences(200 * 1000, 4000)},
    };
    for (const auto &shared : cases) {
        ASSERT_LT(shared.bytes.size(), 300 * 1000) << shared.name;
        const PeakGrowth growth;
        shell::ArchiveProblem problem;
        EXPECT_FALSE(decodeFilesArchive(shared.bytes, &problem)) << shared.name;
        EXPECT_FALSE(problem.cancelled) << shared.name;
        EXPECT_TRUE(problem.text.contains(QStringLiteral("bytes")))
            << shared.name << ": " << qPrintable(problem.text);
        EXPECT_PEAK_BELOW(growth, 64, shared.name);
    }
}

// Every reference used to be found by walking the object table from its start: 8,000 records took
// minutes. Twenty thousand records (far more than any real data file) read back whole.
TEST(KeyedArchiveReaderTest, ReadsTwentyThousandRecords)
{
    const QList<shell::File> files = manyRecords(20000);
    const QByteArray bytes = encodeFilesArchive(files);
    shell::ArchiveProblem problem;
    const std::optional<shell::FilesArchive> archive = decodeFilesArchive(bytes, &problem);
    ASSERT_TRUE(archive) << qPrintable(problem.text);
    ASSERT_EQ(archive->files.size(), files.size());
    EXPECT_TRUE(archive->files == files);
}

TEST(KeyedArchiveReaderTest, CancelStopsTheDecode)
{
    const QByteArray bytes = encodeFilesArchive(manyRecords(20000));
    int looks = 0;
    // Never cancelled: looked at all along the decode, not only before it.
    ASSERT_TRUE(decodeFilesArchive(bytes, nullptr, [&looks] {
        ++looks;
        return false;
    }));
    EXPECT_GT(looks, 20000 / 1024);
    for (const int cancelAtLook : {1, 2, looks / 2, looks}) {
        int look = 0;
        shell::ArchiveProblem problem;
        EXPECT_FALSE(decodeFilesArchive(bytes, &problem, [&] { return ++look >= cancelAtLook; }))
            << cancelAtLook;
        EXPECT_TRUE(problem.cancelled) << cancelAtLook;
        EXPECT_EQ(look, cancelAtLook) << "asked again after it answered true";
    }
}

// Markers the binary form does not have, and sizes it does not use, make the whole list
// unreadable wherever they stand, as they did when the property list library read it: here the
// archive's "$version", which the reader does not otherwise look at.
TEST(KeyedArchiveReaderTest, RefusesObjectsOfKindsTheBinaryFormHasNot)
{
    const QByteArray valid = validArchive();
    const std::optional<shell::BinaryPropertyList> list = shell::BinaryPropertyList::open(valid);
    ASSERT_TRUE(list);
    const std::optional<shell::BinaryPropertyList::Object> root = list->object(list->topObject());
    ASSERT_TRUE(root);
    const std::optional<quint64> version = list->member(*root, QLatin1StringView("$version"));
    ASSERT_TRUE(version);
    const qsizetype at = qsizetype(list->offsetOf(*version));
    ASSERT_EQ(quint8(valid[at]), 0x12) << "a four-byte integer, with room for any marker below";
    // null, fill, a constant of no meaning, an integer of 32 bytes, reals of 1 and 2 bytes, a date of
    // 4 bytes, and markers of no kind
    for (const quint8 marker : {0x00, 0x0F, 0x05, 0x15, 0x20, 0x21, 0x32, 0x70, 0x90, 0xB0, 0xE0, 0xF0}) {
        QByteArray bytes = valid;
        bytes[at] = char(marker);
        shell::ArchiveProblem problem;
        EXPECT_FALSE(decodeFilesArchive(bytes, &problem)) << int(marker);
        EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::Damaged) << int(marker);
    }
    EXPECT_TRUE(decodeFilesArchive(valid));
}

// One record with thousands of members of its own, referred to by every element of "files": its
// members are read through twice at most, not once per reference (2,000 x 3,000 members would be
// read otherwise). The reader looks at the cancel about once every thousand steps and once for each
// record it hands over, so the looks count its work.
TEST(KeyedArchiveReaderTest, AnInstanceReferredToManyTimesIsReadThroughOnce)
{
    constexpr int kReferences = 2000;
    constexpr int kMembers = 3000;
    const QByteArray bytes = archiveWithObjects(
        [](plist_t objects) {
            plist_array_append_item(objects, dictionaryInstance(2, {3}, {4})); // 1
            plist_array_append_item(objects, classNode("NSDictionary"));       // 2
            plist_array_append_item(objects, plist_new_string("files"));       // 3
            plist_t records = plist_new_array();
            for (int i = 0; i < kReferences; ++i)
                plist_array_append_item(records, plist_new_uid(5));
            plist_t array = plist_new_dict(); // 4
            plist_dict_set_item(array, "$class", plist_new_uid(6));
            plist_dict_set_item(array, "NS.objects", records);
            plist_array_append_item(objects, array);
            plist_t file = plist_new_dict(); // 5
            for (int i = 0; i < kMembers; ++i)
                plist_dict_set_item(file, QByteArray("m" + QByteArray::number(i)).constData(),
                                    plist_new_uint(0));
            plist_dict_set_item(file, "$class", plist_new_uid(7));
            plist_dict_set_item(file, "properties", plist_new_uid(8));
            plist_array_append_item(objects, file);
            plist_array_append_item(objects, classNode("NSArray"));             // 6
            plist_array_append_item(objects, classNode("File"));                // 7
            plist_array_append_item(objects, dictionaryInstance(2, {9}, {10})); // 8
            plist_array_append_item(objects, plist_new_string("Path"));         // 9
            plist_array_append_item(objects, plist_new_string("/home/u/a"));    // 10
        },
        1);
    int looks = 0;
    shell::ArchiveProblem problem;
    const std::optional<shell::FilesArchive> archive = decodeFilesArchive(bytes, &problem, [&looks] {
        ++looks;
        return false;
    });
    ASSERT_TRUE(archive) << qPrintable(problem.text);
    ASSERT_EQ(archive->files.size(), kReferences);
    EXPECT_EQ(archive->files.at(kReferences - 1).path(), QStringLiteral("/home/u/a"));
    // One look for each record handed over, a few for the rest.
    EXPECT_LT(looks, kReferences + 100);
}

// The writer of the binary form is our own: every kind of value a record holds reads back the same
// through the library's parser.
TEST(KeyedArchiveReaderTest, WrittenValuesReadBackTheSame)
{
    QVariantList list;
    for (int i = 0; i < 20; ++i)
        list.append(qint64(i * 1000));
    shell::File file;
    file.setProperties({{QStringLiteral("Path"), QStringLiteral("/home/\u00fc/\u2713 \U0001F600 file")},
                        {QStringLiteral("Name"), QString()},
                        {QStringLiteral("OriginalPath"), QString(40, QLatin1Char('o'))},
                        {QStringLiteral("State"), qint64(-1)},
                        {QStringLiteral("Size"), qint64(1) << 40},
                        {QStringLiteral("GroupID"), qint64(255)},
                        {QStringLiteral("Short"), qint64(256)},
                        {QStringLiteral("Wide"), qint64(70000)},
                        {QStringLiteral("Real"), 1.5},
                        {QStringLiteral("IsFile"), false},
                        {QStringLiteral("Alias"), QByteArray(300, 'z')},
                        {QStringLiteral("Empty"), QByteArray()},
                        {QStringLiteral("List"), list},
                        {QStringLiteral("Map"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}}});
    const std::optional<shell::FilesArchive> archive = decodeFilesArchive(encodeFilesArchive({file, file}));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->files.size(), 2);
    for (const auto &[key, value] : file.properties().asKeyValueRange())
        EXPECT_EQ(archive->files.at(1).properties().value(key), value) << qPrintable(key);
    EXPECT_EQ(archive->files.at(0), file);
}

TEST(KeyedArchiveReaderTest, ReadsMutableStringsAndDataOfTheArchiver)
{
    // properties: NSMutableDictionary {"Path": NSMutableString, "Alias": NSMutableData}
    const QByteArray bytes = archiveWithRecordProperties(8, [](plist_t objects) {
        plist_array_append_item(objects, dictionaryInstance(9, {10, 11}, {12, 14})); // 8
        plist_array_append_item(objects, classNode("NSMutableDictionary"));          // 9
        plist_array_append_item(objects, plist_new_string("Path"));                  // 10
        plist_array_append_item(objects, plist_new_string("Alias"));                 // 11
        plist_t string = plist_new_dict();                                           // 12
        plist_dict_set_item(string, "$class", plist_new_uid(13));
        plist_dict_set_item(string, "NS.string", plist_new_string("/home/u/x"));
        plist_array_append_item(objects, string);
        plist_array_append_item(objects, classNode("NSMutableString")); // 13
        plist_t data = plist_new_dict();                                // 14
        plist_dict_set_item(data, "$class", plist_new_uid(15));
        plist_dict_set_item(data, "NS.data", plist_new_data("ab", 2));
        plist_array_append_item(objects, data);
        plist_array_append_item(objects, classNode("NSMutableData")); // 15
    });
    const std::optional<shell::FilesArchive> archive = decodeFilesArchive(bytes);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->files.size(), 1);
    EXPECT_EQ(archive->files.at(0).path(), QStringLiteral("/home/u/x"));
    EXPECT_EQ(archive->files.at(0).properties().value(QStringLiteral("Alias")).toByteArray(),
              QByteArray("ab"));
}

struct HostileCase
{
    const char *name;
    QByteArray bytes;
};

std::vector<HostileCase> hostileArchives()
{
    std::vector<HostileCase> cases;
    // Object table: references out of range, cycles, unknown or missing classes, malformed members.
    cases.push_back({"properties past the objects", archiveWithRecordProperties(99, {})});
    cases.push_back({"record contains itself", archiveWithRecordProperties(5, {})});
    cases.push_back({"cycle through a dictionary", archiveWithRecordProperties(8, [](plist_t objects) {
                         plist_array_append_item(objects,
                                                 dictionaryInstance(2, {3}, {8})); // 8: {"files": itself}
                     })});
    cases.push_back({"class past the objects", archiveWithRecordProperties(8, [](plist_t objects) {
                         plist_array_append_item(objects, dictionaryInstance(1000, {}, {}));
                     })});
    cases.push_back({"class not decoded", archiveWithRecordProperties(8, [](plist_t objects) {
                         plist_array_append_item(objects, dictionaryInstance(9, {}, {}));
                         plist_array_append_item(objects, classNode("NSURL"));
                     })});
    cases.push_back({"keys and values differ", archiveWithRecordProperties(8, [](plist_t objects) {
                         plist_array_append_item(objects, dictionaryInstance(2, {3, 3}, {3}));
                     })});
    cases.push_back({"key not a string", archiveWithRecordProperties(8, [](plist_t objects) {
                         plist_array_append_item(objects, dictionaryInstance(2, {9}, {3}));
                         plist_array_append_item(objects, plist_new_uint(7));
                     })});
    cases.push_back({"reference not a UID", archiveWithRecordProperties(8, [](plist_t objects) {
                         plist_t node = dictionaryInstance(2, {}, {});
                         plist_t keys = plist_new_array();
                         plist_array_append_item(keys, plist_new_uint(3));
                         plist_dict_set_item(node, "NS.keys", keys);
                         plist_dict_set_item(node, "NS.objects", uidArray({3}));
                         plist_array_append_item(objects, node);
                     })});
    cases.push_back({"properties not a dictionary", archiveWithRecordProperties(3, {})});
    cases.push_back({"deeply nested arrays", archiveWithRecordProperties(8, [](plist_t objects) {
                         for (uint64_t i = 8; i < 40; ++i)
                             plist_array_append_item(objects, arrayInstance(6, {i + 1}));
                         plist_array_append_item(objects, plist_new_string("end"));
                     })});
    cases.push_back({"wrong archiver", archiveWithObjects([](plist_t) {}, 0, "NSArchiver")});
    cases.push_back({"root past the objects", archiveWithObjects([](plist_t) {}, 5)});
    cases.push_back(
        {"root not a dictionary",
         archiveWithObjects([](plist_t objects) { plist_array_append_item(objects, plist_new_string("x")); },
                            1)});
    cases.push_back(
        {"files not an array", archiveWithObjects(
                                   [](plist_t objects) {
                                       plist_array_append_item(objects, dictionaryInstance(2, {3}, {3}));
                                       plist_array_append_item(objects, classNode("NSDictionary"));
                                       plist_array_append_item(objects, plist_new_string("files"));
                                   },
                                   1)});
    cases.push_back({"garbage", QByteArray("\x00\x01garbage\xff\xfe", 11)});
    cases.push_back({"empty", QByteArray()});
    cases.push_back({"XML without a plist", QByteArray("<?xml version=\"1.0\"?><a><b/></a>")});
    return cases;
}

TEST(KeyedArchiveReaderTest, RefusesHostileObjectTables)
{
    for (const HostileCase &hostile : hostileArchives()) {
        shell::ArchiveProblem problem;
        EXPECT_FALSE(decodeFilesArchive(hostile.bytes, &problem)) << hostile.name;
        EXPECT_FALSE(problem.text.isEmpty()) << hostile.name;
    }
}

// A binary list of `count` objects: object i is an array of the references `refs(i)`.
QByteArray binaryArrays(quint64 count, const std::function<std::vector<quint32>(quint64)> &refs)
{
    QByteArray bytes("bplist00");
    std::vector<quint32> offsets;
    for (quint64 i = 0; i < count; ++i) {
        offsets.push_back(quint32(bytes.size()));
        const std::vector<quint32> r = refs(i);
        if (r.size() < 15) {
            bytes.append(char(0xA0 | r.size()));
        } else {
            bytes.append(char(0xAF));
            bytes.append(char(0x12));
            quint32 n = qToBigEndian(quint32(r.size()));
            bytes.append(reinterpret_cast<const char *>(&n), 4);
        }
        for (quint32 ref : r) {
            const quint32 big = qToBigEndian(ref);
            bytes.append(reinterpret_cast<const char *>(&big), 4);
        }
    }
    const quint64 table = quint64(bytes.size());
    for (quint32 offset : offsets) {
        const quint32 big = qToBigEndian(offset);
        bytes.append(reinterpret_cast<const char *>(&big), 4);
    }
    QByteArray trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    qToBigEndian(count, trailer.data() + 8);
    qToBigEndian(quint64(0), trailer.data() + 16);
    qToBigEndian(table, trailer.data() + 24);
    return bytes + trailer;
}

QByteArray withTrailerField(QByteArray bytes, int offset, quint64 value)
{
    qToBigEndian(value, bytes.data() + bytes.size() - 32 + offset);
    return bytes;
}

TEST(KeyedArchiveReaderTest, RefusesHostileContainersBeforeTheParserSeesThem)
{
    const QByteArray valid = validArchive();
    std::vector<HostileCase> cases;
    // A chain nested deeper than the parser's stack would take.
    cases.push_back({"200000 nested arrays", binaryArrays(200000, [](quint64 i) {
                         return i + 1 < 200000 ? std::vector<quint32>{quint32(i + 1)}
                                               : std::vector<quint32>{};
                     })});
    // Each level refers twice to the next: 2^40 values once expanded.
    cases.push_back(
        {"exponential sharing", binaryArrays(41, [](quint64 i) {
             return i < 40 ? std::vector<quint32>{quint32(i + 1), quint32(i + 1)} : std::vector<quint32>{};
         })});
    cases.push_back(
        {"array refers to itself", binaryArrays(1, [](quint64) { return std::vector<quint32>{0}; })});
    cases.push_back({"reference past the objects", binaryArrays(2, [](quint64 i) {
                         return i == 0 ? std::vector<quint32>{7} : std::vector<quint32>{};
                     })});
    cases.push_back({"huge count", binaryArrays(1, [](quint64) { return std::vector<quint32>(20, 0); })});
    cases.back().bytes[9 + 2] = char(0x7F); // the 4-byte count of the only array: 0x7F000014
    cases.push_back({"object count past the table", withTrailerField(valid, 8, quint64(1) << 60)});
    cases.push_back({"top object past the objects", withTrailerField(valid, 16, 1u << 30)});
    cases.push_back({"offset table past the end", withTrailerField(valid, 24, quint64(valid.size()) * 4)});
    cases.push_back({"offset table wrapping", withTrailerField(valid, 24, ~quint64(0) - 8)});
    QByteArray badSizes = valid;
    badSizes[badSizes.size() - 32 + 7] = 9;
    cases.push_back({"reference size 9", badSizes});
    QByteArray xml("<?xml version=\"1.0\"?><plist version=\"1.0\">");
    for (int i = 0; i < 100000; ++i)
        xml.append("<array>");
    cases.push_back({"100000 nested XML arrays", xml});
    for (const HostileCase &hostile : cases) {
        EXPECT_FALSE(shell::checkPropertyListShape(hostile.bytes).isFine()) << hostile.name;
        EXPECT_FALSE(decodeFilesArchive(hostile.bytes)) << hostile.name;
    }
    EXPECT_TRUE(shell::checkPropertyListShape(valid).isFine());
}

TEST(KeyedArchiveReaderTest, EveryTruncationReadsAsNoArchive)
{
    const QByteArray valid = validArchive();
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(decodeFilesArchive(valid.left(length))) << length;
}

// A fixed-seed mutation loop over valid archives: whatever comes out, the reader answers without
// crashing, and what it accepts re-encodes. Under the sanitizers this is the fuzzing of CI.
TEST(KeyedArchiveReaderTest, MutatedArchivesNeverCrashTheReader)
{
    const std::vector<QByteArray> seeds{
        validArchive(), encodeFilesArchive({}),
        archiveWithRecordProperties(8,
                                    [](plist_t objects) {
                                        plist_array_append_item(objects, dictionaryInstance(2, {9}, {10}));
                                        plist_array_append_item(objects, plist_new_string("Path"));
                                        plist_array_append_item(objects, plist_new_string("/p"));
                                    }),
        archiveWithNulKey()};
    std::mt19937 random(20261215);
    int accepted = 0;
    constexpr int kRounds = 6000;
    for (int round = 0; round < kRounds; ++round) {
        QByteArray bytes = seeds[size_t(round) % seeds.size()];
        const int mutations = 1 + int(random() % 8);
        for (int m = 0; m < mutations && !bytes.isEmpty(); ++m) {
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 6) {
            case 0:
                bytes[at] = char(random());
                break; // any byte
            case 1:
                bytes[at] = char(bytes[at] ^ char(1 << (random() % 8)));
                break; // one bit
            case 2:
                bytes.truncate(at);
                break;
            case 3:
                bytes.insert(at, char(random()));
                break;
            case 4:
                bytes.remove(at, 1 + qsizetype(random() % 4));
                break;
            default: // a trailer or offset-table byte: the likeliest to point anywhere
                if (bytes.size() > 40)
                    bytes[bytes.size() - 1 - qsizetype(random() % 40)] = char(random());
                break;
            }
        }
        const std::optional<shell::FilesArchive> archive = decodeFilesArchive(bytes);
        if (archive) {
            ++accepted;
            EXPECT_TRUE(decodeFilesArchive(encodeFilesArchive(archive->files))) << round;
        }
    }
    EXPECT_LT(accepted, kRounds);
}

// The property list library asserts, and so ends the process, where a dictionary key holds a NUL
// (its length is then not that of its C string): such a file, wherever the key stands, is refused
// as damaged before the library sees it. A NUL elsewhere in text is a value like any other.
TEST(KeyedArchiveReaderTest, RefusesKeysTheParserWouldAssertOn)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"key of a record's object", archiveWithNulKey()},
        {"key of the archive's top",
         archiveFromTable(
             [](shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table) {
                 appendOneRecordTable(writer, table, 9);
                 const quint64 key = table[9];
                 table.push_back(writer.addDictionary({{QString::fromUtf16(u"a\0", 2), key}}));
             },
             1)},
    };
    for (const auto &hostile : cases) {
        const shell::PropertyListShape shape = shell::checkPropertyListShape(hostile.bytes);
        EXPECT_EQ(shape.verdict, shell::PropertyListShape::Verdict::Malformed) << hostile.name;
        EXPECT_TRUE(shape.why.contains(QStringLiteral("NUL"))) << hostile.name << qPrintable(shape.why);
        shell::ArchiveProblem problem;
        EXPECT_FALSE(decodeFilesArchive(hostile.bytes, &problem)) << hostile.name;
        EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::Damaged) << hostile.name;
    }
}

// A file just under the import's cap whose trailer declares an object for each byte, with one-byte
// offsets, used to cost a gigabyte and twenty seconds before it was refused: the declared count is
// bounded before anything is sized by it, and the file is refused as too large, in a few MiB.
TEST(KeyedArchiveReaderTest, RefusesADeclaredObjectCountBeyondTheLimitsBeforeSizingAnything)
{
    const QByteArray bytes = offsetTableBomb(64 * 1024 * 1024 - 4096);
    const PeakGrowth growth;
    shell::ArchiveProblem problem;
    EXPECT_FALSE(decodeFilesArchive(bytes, &problem));
    EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::TooLarge) << qPrintable(problem.text);
    EXPECT_PEAK_BELOW(growth, 16, "refusing it");
}

// The limits follow what a real record costs: files the previous version wrote for thousands of
// items with paths of real length, with their aliases or without, read whole, in memory a small
// multiple of their size (no tree of the whole list is built).
TEST(KeyedArchiveReaderTest, ReadsOrdinaryFilesWhole)
{
    const struct
    {
        int records;
        int pathLength;
        int aliasSize;
    } cases[] = {{12000, 200, 600}, {3000, 1000, 1200}, {20000, 60, 0}, {20000, 120, 0}};
    for (const auto &size : cases) {
        const QList<shell::File> files = realRecords(size.records, size.pathLength, size.aliasSize);
        const QByteArray bytes = encodeFilesArchive(files);
        const PeakGrowth growth;
        shell::ArchiveProblem problem;
        const std::optional<shell::FilesArchive> archive = decodeFilesArchive(bytes, &problem);
        ASSERT_TRUE(archive) << size.records << " records: " << qPrintable(problem.text);
        EXPECT_EQ(archive->files.size(), files.size());
        EXPECT_TRUE(archive->files == files) << size.records;
        EXPECT_PEAK_BELOW(
            growth, 5 * bytes.size() / (1024 * 1024) + 16,
            QByteArray(QByteArray::number(size.records) + " records in " + QByteArray::number(bytes.size()))
                .constData());
    }
}

// What a file holds is written back as it was read: integers keep their sign (8 bytes or fewer are
// signed, unsigned ones of 2^63 and above take 16), text keeps its NULs.
TEST(KeyedArchiveReaderTest, WritesBackEveryValueAsRead)
{
    const QVariant values[] = {
        QVariant::fromValue(quint64(1) << 63),
        QVariant::fromValue(~quint64(0)),
        QVariant::fromValue(qint64(-1)),
        QVariant::fromValue(std::numeric_limits<qint64>::min()),
        QVariant::fromValue(std::numeric_limits<qint64>::max()),
        QVariant(QString::fromUtf16(u"a\0b", 3)),
        QVariant(QString::fromUtf16(u"\0", 1)),
        QVariant(QString::fromUtf16(u"\u00fc\0/x", 4)),
        QVariant(QByteArray("\0\0", 2)),
    };
    for (const QVariant &value : values) {
        shell::File file = record(QStringLiteral("/home/u/a"), QStringLiteral("/home/u/a"), 0);
        QVariantMap properties = file.properties();
        properties.insert(QStringLiteral("Size"), value);
        file.setProperties(properties);
        const std::optional<shell::FilesArchive> first = decodeFilesArchive(encodeFilesArchive({file}));
        ASSERT_TRUE(first);
        ASSERT_EQ(first->files.size(), 1);
        const QVariant read = first->files.at(0).properties().value(QStringLiteral("Size"));
        EXPECT_EQ(read, value) << qPrintable(value.toString());
        EXPECT_EQ(read.metaType(), value.metaType()) << qPrintable(value.toString());
        const std::optional<shell::FilesArchive> again = decodeFilesArchive(encodeFilesArchive(first->files));
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->files == first->files) << qPrintable(value.toString());
    }
}

// The check before the parser looks at the cancel inside its loops over the file, and stops at once.
TEST(KeyedArchiveReaderTest, CancelStopsTheShapeCheck)
{
    const QByteArray bytes = encodeFilesArchive(manyRecords(20000));
    const shell::PropertyListLimits limits = shell::PropertyListLimits::forSize(bytes.size());
    int looks = 0;
    ASSERT_TRUE(shell::checkPropertyListShape(bytes, limits, [&looks] {
                    ++looks;
                    return false;
                }).isFine());
    EXPECT_GT(looks, 20);
    for (const int cancelAtLook : {1, 2, looks / 2, looks}) {
        int look = 0;
        const shell::PropertyListShape shape =
            shell::checkPropertyListShape(bytes, limits, [&] { return ++look >= cancelAtLook; });
        EXPECT_EQ(shape.verdict, shell::PropertyListShape::Verdict::Cancelled) << cancelAtLook;
        EXPECT_EQ(look, cancelAtLook) << "asked again after it answered true";
    }
}

// A record that the "files" array names many times is decoded once, its copies sharing it, and is
// written back once: a million references in just under 64 MiB, and a record of 2,000 keys named
// 990 times in 16.8 MB, used to take hundreds of MiB to read (or were refused after that), and the
// second was written back unfolded into a file the reader then refused. What the writer writes reads
// back; a writer that cannot write a file the reader takes (the padding that raised the limits is
// gone) says so as too large, and nothing else.
TEST(KeyedArchiveReaderTest, ARecordNamedManyTimesIsDecodedAndWrittenOnce)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        qsizetype references;
    } cases[] = {
        {"a record named a million times", recordNamedAMillionTimes(), 1000000},
        {"a record of 2,000 keys named 990 times", wideRecordNamed990Times(), 990},
    };
    for (const auto &shape : cases) {
        QByteArray written;
        shell::ArchiveProblem writeProblem;
        {
            const PeakGrowth growth;
            shell::ArchiveProblem problem;
            const std::optional<shell::FilesArchive> archive = decodeFilesArchive(shape.bytes, &problem);
            ASSERT_TRUE(archive) << shape.name << ": " << qPrintable(problem.text);
            ASSERT_EQ(archive->files.size(), shape.references) << shape.name;
            for (const shell::File &file : archive->files)
                ASSERT_TRUE(file.isSameRecordAs(archive->files.front())) << shape.name;
            written = encodeFilesArchive(archive->files, &writeProblem);
            EXPECT_PEAK_BELOW(growth, 48, shape.name);
        }
        if (written.isEmpty()) {
            EXPECT_EQ(writeProblem.kind, shell::ArchiveProblem::Kind::TooLarge) << shape.name;
            continue;
        }
        EXPECT_LT(written.size(), shape.bytes.size()) << shape.name;
        shell::ArchiveProblem problem;
        const std::optional<shell::FilesArchive> again = decodeFilesArchive(written, &problem);
        if (!again) {
            EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::TooLarge) << shape.name;
            continue;
        }
        EXPECT_EQ(again->files.size(), shape.references) << shape.name;
    }
    // The one whose record is real reads back whole: once, named 990 times.
    const std::optional<shell::FilesArchive> wide = decodeFilesArchive(wideRecordNamed990Times());
    ASSERT_TRUE(wide);
    const std::optional<shell::FilesArchive> again = decodeFilesArchive(encodeFilesArchive(wide->files));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->files.size(), 990);
    EXPECT_TRUE(again->files.back().isSameRecordAs(again->files.front()));
    EXPECT_EQ(again->files.front(), wide->files.front());
}

// What a decoded record holds is counted as it really is (the nodes of its dictionary, not a few
// bytes an object): 2,000 records of their own that share one dictionary of 2,000 keys, each decoded
// anew, would take far more than a file of 16.8 MB may decode to (ten times its size), and are
// refused as too large before they are made; what is accepted stays within that.
TEST(KeyedArchiveReaderTest, WhatADecodedRecordHoldsIsCountedAsItIs)
{
    const QByteArray bytes = recordNamedManyTimes(2000, 2000, 16800 * 1000, true);
    const PeakGrowth growth;
    shell::ArchiveProblem problem;
    const std::optional<shell::FilesArchive> archive = decodeFilesArchive(bytes, &problem);
    if (archive)
        EXPECT_EQ(archive->files.size(), 2000);
    else
        EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::TooLarge) << qPrintable(problem.text);
    EXPECT_PEAK_BELOW(growth, 10 * bytes.size() / (1024 * 1024) + 8, "2,000 records sharing 2,000 keys");
}

// A list or dictionary that records share is decoded once, and written back once: three records
// sharing a list of a million references, and 40 records of their own sharing one properties
// dictionary of 50,000 keys, in files padded to just under 64 MiB so that their limits are the
// largest, were decoded once per record (3 and 4 million values) and cost the fuzz target more than
// its 30 s and 512 MiB. So were instances of their own holding the very same arrays (three lists
// holding one array of a million references, 30 properties dictionaries holding one pair of arrays):
// they are one value. Read or refused, the decode takes no more values than the shared one holds,
// with the records around it, nor more bytes than one copy of it; what is written back is no larger
// than the file without its padding, and reads again (or is refused as too large for its size).
TEST(KeyedArchiveReaderTest, WhatRecordsShareIsDecodedAndWrittenOnce)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        QByteArray unpadded;
        qsizetype records;
        qint64 sharedValues; // the values of the shared list or dictionary (its keys too)
        qint64 sharedBytes;  // what one copy of it holds, with the reader's tables: a bound
    } cases[] = {
        {"3 records sharing a list of 1,000,000 references", threeRecordsSharingAMillionReferences(),
         recordsSharingOneList(3, 1000000, 0), 3, 1000000, 1000000 * 80},
        {"40 records sharing a dictionary of 50,000 keys", fortyRecordsSharingFiftyThousandKeys(),
         recordNamedManyTimes(40, 50000, 0, true), 40, 2 * 50000, 50000 * 256},
        {"3 lists of their own holding one array of 1,000,000 references",
         threeListsHoldingAMillionReferences(), recordsSharingOneList(3, 1000000, 0, true), 3, 1000000,
         1000000 * 80},
        {"30 dictionaries of their own holding one pair of arrays of 50,000 keys",
         thirtyDictionariesHoldingFiftyThousandKeys(), recordNamedManyTimes(30, 50000, 0, true, true), 30,
         2 * 50000, 50000 * 256},
    };
    for (const auto &shape : cases) {
        QByteArray written;
        {
            shell::ArchiveProblem problem;
            shell::ArchiveDecodeCost cost;
            const std::optional<shell::FilesArchive> archive =
                decodeFilesArchive(shape.bytes, &problem, {}, &cost);
            EXPECT_LT(cost.values, shape.sharedValues + 1000) << shape.name;
            EXPECT_LT(cost.bytes, shape.sharedBytes + 1024 * 1024) << shape.name;
            if (!archive) {
                EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::TooLarge) << shape.name;
                continue;
            }
            ASSERT_EQ(archive->files.size(), shape.records) << shape.name;
            written = encodeFilesArchive(archive->files);
        }
        ASSERT_FALSE(written.isEmpty()) << shape.name;
        EXPECT_LT(written.size(), shape.unpadded.size() * 3 / 2) << shape.name;
        shell::ArchiveProblem problem;
        const std::optional<shell::FilesArchive> again = decodeFilesArchive(written, &problem);
        if (again)
            EXPECT_EQ(again->files.size(), shape.records) << shape.name;
        else
            EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::TooLarge) << shape.name;
    }
}

// What values decode to is measured against the objects of the file they come from, each counted
// once: bytes that nothing refers to (padding) make no room. Three records sharing a list of a million
// references to one string, padded to just under 64 MiB, decode to twenty times those references; read
// whole (a million values) they cost the fuzz target some 40 s, and the decode now stops within its
// first few hundred thousand. Records as the previous version wrote them, alone or among padding of
// their own size, still read whole.
TEST(KeyedArchiveReaderTest, PaddingMakesNoRoomForWhatValuesHold)
{
    shell::ArchiveProblem problem;
    shell::ArchiveDecodeCost cost;
    EXPECT_FALSE(decodeFilesArchive(threeRecordsSharingAMillionReferences(), &problem, {}, &cost));
    EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::TooLarge) << qPrintable(problem.text);
    EXPECT_LT(cost.values, 400000);
    const struct
    {
        const char *name;
        QByteArray bytes;
        qsizetype records;
    } real[] = {
        {"12,000 records of real length", encodeFilesArchive(realRecords(12000, 200, 600)), 12000},
        {"records of short paths", encodeFilesArchive(realRecords(5000, 40, 0)), 5000},
        {"records with no alias", encodeFilesArchive(manyRecords(20000)), 20000},
    };
    for (const auto &c : real) {
        const std::optional<shell::FilesArchive> archive = decodeFilesArchive(c.bytes, &problem);
        ASSERT_TRUE(archive) << c.name << ": " << qPrintable(problem.text);
        EXPECT_EQ(archive->files.size(), c.records) << c.name;
    }
}

// A list decoded once and named again deeper down is refused where decoding it anew there would nest
// too deep, so that sharing never makes a value deeper than a decode may (what is read is later
// walked by recursion). The record's properties hold "A": a chain of `links` lists ending in a
// string, and "B": a list holding that chain again, one level lower.
TEST(KeyedArchiveReaderTest, ASharedListNestsNoDeeperThanDecodingItAnew)
{
    const auto archive = [](int links) {
        return archiveFromTable(
            [links](shell::BinaryPropertyListWriter &writer, std::vector<quint64> &table) {
                appendOneRecordTable(writer, table, 10);
                table.push_back(writer.addString(u"A")); // 10
                table.push_back(writer.addString(u"B")); // 11
                const auto list = [&](quint64 element) {
                    return writer.addDictionary(
                        {{QStringLiteral("$class"), writer.addUid(6)},
                         {QStringLiteral("NS.objects"), writer.addArray({writer.addUid(element)})}});
                };
                table.push_back(list(13));      // 12: "B"
                for (int i = 0; i < links; ++i) // 13 onwards: "A", the last holding the string after it
                    table.push_back(list(14 + quint64(i)));
                table.push_back(writer.addString(u"/home/u/deep"));
                table[8] = writer.addDictionary(
                    {{QStringLiteral("$class"), writer.addUid(2)},
                     {QStringLiteral("NS.keys"), writer.addArray({writer.addUid(10), writer.addUid(11)})},
                     {QStringLiteral("NS.objects"),
                      writer.addArray({writer.addUid(13), writer.addUid(12)})}});
            },
            1);
    };
    // The record at level 2, its values at 4: a chain of 11 lists puts the string at 15, and at 16
    // within "B"; one of 12 fits under "A" only.
    const std::optional<shell::FilesArchive> fits = decodeFilesArchive(archive(11));
    ASSERT_TRUE(fits);
    ASSERT_EQ(fits->files.size(), 1);
    const QVariantMap properties = fits->files.front().properties();
    EXPECT_EQ(properties.value(QStringLiteral("B")).toList().value(0), properties.value(QStringLiteral("A")));
    shell::ArchiveProblem problem;
    EXPECT_FALSE(decodeFilesArchive(archive(12), &problem));
    EXPECT_TRUE(problem.text.contains(QStringLiteral("deeper"))) << qPrintable(problem.text);
}

// The writer looks at its cancel as it goes, and stops at once.
TEST(KeyedArchiveReaderTest, CancelStopsTheWriter)
{
    const QList<shell::File> files = manyRecords(20000);
    int looks = 0;
    ASSERT_FALSE(encodeFilesArchive(files, nullptr, [&looks] {
                     ++looks;
                     return false;
                 }).isEmpty());
    EXPECT_GT(looks, 20000 / 1024);
    for (const int cancelAtLook : {1, looks / 2, looks}) {
        int look = 0;
        shell::ArchiveProblem problem;
        EXPECT_TRUE(encodeFilesArchive(files, &problem, [&] { return ++look >= cancelAtLook; }).isEmpty())
            << cancelAtLook;
        EXPECT_EQ(problem.kind, shell::ArchiveProblem::Kind::Cancelled) << cancelAtLook;
        EXPECT_EQ(look, cancelAtLook) << "asked again after it answered true";
    }
}

} // namespace
