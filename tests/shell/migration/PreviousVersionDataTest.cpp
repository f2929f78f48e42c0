/*
 * Tests the migration layer that reads an earlier app version's data. It covers name reversal and
 * path rebuilding in BaseVelmoLogic, the MD5Digest behind stored password digests, and
 * PreviousVersionData's paths, preference reading, archive round trips, refusal of links and
 * non-regular files, cancellation, cleanup of interrupted saves and the guard on saves. The file
 * tests share a fixture that builds PreviousVersionData on a QTemporaryDir used as the home
 * folder, so every computed path lies below that temporary folder. Preferences are built with
 * libplist in binary or XML form, and record archives come from the migrationtest helpers.
 */
#include "shell/migration/PreviousVersionData.h"

#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "shell/migration/BaseVelmoLogic.h"
#include "shell/migration/KeyedArchive.h"
#include "shell/migration/MD5Digest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using migrationtest::record;
using shell::File;
using shell::PreviousVersionData;

namespace {

// A file name and the form encryptFileName should give. UTF-16 literals are used so that a
// character outside the basic plane is present as a surrogate pair.
struct NamePair
{
    const char16_t *name;
    const char16_t *reversed;
};

// Each pair is checked in both directions, which proves the reversal is its own inverse. For
// "report.final.txt", only the part before the last dot is reversed and ".txt" is kept. For
// "name.", the whole name becomes ".eman", so a trailing dot keeps no extension either.
TEST(BaseVelmoLogicTest, ReversesTheBaseNameByCodePointAndIsItsOwnInverse)
{
    const NamePair cases[] = {
        {u"report.final.txt", u"lanif.troper.txt"},
        {u"Notes", u"setoN"},
        {u"Report.pdf", u"tropeR.pdf"},
        {u"a\U0001F600b.txt", u"b\U0001F600a.txt"}, // a character outside the basic plane stays whole
        {u".profile", u"eliforp."},                 // a leading dot starts no extension
        {u"name.", u".eman"},
        {u"", u""},
    };
    for (const NamePair &pair : cases) {
        const QString name = QString::fromUtf16(pair.name);
        const QString reversed = QString::fromUtf16(pair.reversed);
        EXPECT_EQ(BaseVelmoLogic::encryptFileName(name), reversed) << name.toStdString();
        EXPECT_EQ(BaseVelmoLogic::encryptFileName(reversed), name) << name.toStdString();
        // A reversal that swapped the two halves of a surrogate pair would leave invalid UTF-16
        // and fail here.
        EXPECT_TRUE(BaseVelmoLogic::encryptFileName(name).isValidUtf16()) << name.toStdString();
    }
}

TEST(BaseVelmoLogicTest, RebuildsTheLocationBeforeHiding)
{
    // Each ".SYS_INDEX" segment is dropped and the name after it is reversed back. For example,
    // "stcejorP" becomes "Projects" and "nalp.key" becomes "plan.key". A path without the segment
    // comes back unchanged, and a trailing segment is simply removed.
    const std::pair<const char *, const char *> cases[] = {
        {"/Users/user/Documents/.SYS_INDEX/tropeR.pdf", "/Users/user/Documents/Report.pdf"},
        {"/Volumes/Disk/.SYS_INDEX/stcejorP/.SYS_INDEX/nalp.key", "/Volumes/Disk/Projects/plan.key"},
        {"/home/user/Documents/Report.pdf", "/home/user/Documents/Report.pdf"},
        {"/home/user/.SYS_INDEX/lanif.troper.txt", "/home/user/report.final.txt"},
        {"/home/user/.SYS_INDEX", "/home/user"},
    };
    for (const auto &[hidden, original] : cases)
        EXPECT_EQ(BaseVelmoLogic::constructOriginalFullFileName(QString::fromUtf8(hidden)),
                  QString::fromUtf8(original))
            << hidden;
}

// Every input is digested twice: once in one call and once fed through append in 7-byte pieces.
// Because 7 does not divide the 64-byte block, pieces straddle block edges. The 80-character input
// also spans more than one block.
TEST(MD5DigestTest, GivesTheDigestsOfTheReferenceSuite)
{
    const std::pair<const char *, const char *> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[input, digest] : vectors) {
        EXPECT_EQ(shell::MD5Digest::hexDigest(QByteArray(input)), QLatin1String(digest)) << input;
        // Fed in pieces: the same digest.
        shell::MD5Digest pieces;
        const QByteArray bytes(input);
        // Pieces start at 0, 7, 14 and so on, and mid clamps the last one. The 26-letter input
        // goes in as 7, 7, 7 and 5 bytes. The empty input appends nothing before finish.
        for (qsizetype at = 0; at < bytes.size(); at += 7)
            pieces.append(bytes.mid(at, 7));
        // finish returns raw digest bytes; toHex makes them lower-case text so they can be
        // compared with the table.
        EXPECT_EQ(QString::fromLatin1(pieces.finish().toHex()), QLatin1String(digest)) << input;
    }
}

TEST(PreviousVersionDataTest, PasswordDigestIsLowerCaseHexOfTheAsciiBytes)
{
    // The expected value equals the table's digest for "abc", so cypher is the MD5 of the ASCII
    // bytes written as lower-case hex.
    EXPECT_EQ(PreviousVersionData::cypher(QStringLiteral("abc")),
              QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // A character outside ASCII: the digest of no bytes.
    EXPECT_EQ(PreviousVersionData::cypher(QStringLiteral("pässword")),
              QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // checkPassword compares exactly. The upper-case spelling of a correct digest is rejected, as
    // is the digest of a different password.
    EXPECT_TRUE(PreviousVersionData::checkPassword(QStringLiteral("abc"),
                                                   QStringLiteral("900150983cd24fb0d6963f7d28e17f72")));
    EXPECT_FALSE(PreviousVersionData::checkPassword(QStringLiteral("abc"),
                                                    QStringLiteral("900150983CD24FB0D6963F7D28E17F72")));
    EXPECT_FALSE(PreviousVersionData::checkPassword(QStringLiteral("abd"),
                                                    QStringLiteral("900150983cd24fb0d6963f7d28e17f72")));
    // With no stored digest, nothing matches, not even an empty password.
    EXPECT_FALSE(PreviousVersionData::checkPassword(QString(), std::nullopt));
}

// Gives each test a fresh temporary home and a PreviousVersionData rooted there, plus helpers to
// write files and build preference property lists.
class PreviousVersionFilesTest : public ::testing::Test
{
protected:
    // Every test writes below the home folder, so a failed creation stops the test at once.
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // Creates any missing parent folders, then truncates and writes the file. Later calls on the
    // same path therefore replace its contents.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Builds a preferences dictionary, leaving out "UPW" or "Password" when its optional is empty.
    // The result is encoded as XML or as a binary property list.
    QByteArray preferences(std::optional<bool> upw, std::optional<QString> password, bool xml)
    {
        plist_t root = plist_new_dict();
        if (upw)
            plist_dict_set_item(root, "UPW", plist_new_bool(*upw));
        if (password)
            plist_dict_set_item(root, "Password", plist_new_string(password->toUtf8().constData()));
        QByteArray bytes;
        if (xml) {
            char *text = nullptr;
            uint32_t length = 0;
            // plist_to_xml allocates the text, so it is copied into the QByteArray before
            // plist_to_xml_free releases it.
            plist_to_xml(root, &text, &length);
            bytes = QByteArray(text, length);
            plist_to_xml_free(text);
        } else {
            bytes = shell::binaryPropertyList(root);
        }
        plist_free(root);
        return bytes;
    }

    QTemporaryDir home;
    // Declared after home, so home is constructed first and its path exists when this member is
    // initialised.
    PreviousVersionData data{home.path()};
};

TEST_F(PreviousVersionFilesTest, PlacesFollowTheProductName)
{
    // The data file lives at Library/Application Support/<product>/FilesInfo.<product> below the
    // home folder. Preferences live under Library/Preferences, named by the identifier built from
    // the product name.
    EXPECT_EQ(data.pathForDataFileForApp(QStringLiteral("Velmo")),
              home.path() + QStringLiteral("/Library/Application Support/Velmo/FilesInfo.Velmo"));
    EXPECT_EQ(
        data.preferencesPathForIdentifier(PreviousVersionData::identifierForApp(QStringLiteral("Quarnest"))),
        home.path() + QStringLiteral("/Library/Preferences/com.tulvex.Quarnest.plist"));
    EXPECT_FALSE(data.isDataPresentForApp(QStringLiteral("Velmo")));
    // Any entry at the data path counts as present, even a folder.
    ASSERT_TRUE(QDir().mkpath(data.pathForDataFileForApp(QStringLiteral("Velmo")))); // a folder counts
    EXPECT_TRUE(data.isDataPresentForApp(QStringLiteral("Velmo")));
}

TEST_F(PreviousVersionFilesTest, PasswordSwitchAndDigestComeFromTheBinaryOrXmlPreferences)
{
    const QString id = PreviousVersionData::identifierForApp(QStringLiteral("Velmo"));
    const QString path = data.preferencesPathForIdentifier(id);
    EXPECT_FALSE(data.isVelmo1PasswordEnabledForApp(id)); // no file
    EXPECT_FALSE(data.storedPasswordForApp(id));
    // The same sequence runs on binary and then XML preferences. Each writeFile overwrites the one
    // preferences file.
    for (const bool xml : {false, true}) {
        writeFile(path, preferences(true, PreviousVersionData::cypher(QStringLiteral("secret")), xml));
        EXPECT_TRUE(data.isVelmo1PasswordEnabledForApp(id)) << xml;
        EXPECT_TRUE(
            PreviousVersionData::checkPassword(QStringLiteral("secret"), data.storedPasswordForApp(id)))
            << xml;
        writeFile(path, preferences(false, std::nullopt, xml));
        EXPECT_FALSE(data.isVelmo1PasswordEnabledForApp(id)) << xml;
        // With no "UPW" key at all, the password switch reads as off.
        writeFile(path, preferences(std::nullopt, std::nullopt, xml));
        EXPECT_FALSE(data.isVelmo1PasswordEnabledForApp(id)) << xml;
        // "UPW" without "Password": no password matches, not even the empty one.
        writeFile(path, preferences(true, std::nullopt, xml));
        EXPECT_TRUE(data.isVelmo1PasswordEnabledForApp(id)) << xml;
        EXPECT_FALSE(PreviousVersionData::checkPassword(QString(), data.storedPasswordForApp(id))) << xml;
    }
    // A file that is not a property list reads as the switch being off, not as an error.
    writeFile(path, QByteArray("not a property list"));
    EXPECT_FALSE(data.isVelmo1PasswordEnabledForApp(id));
}

TEST_F(PreviousVersionFilesTest, RecordsRoundTripAndGainANullAliasWhenDecoded)
{
    const QString path = data.pathForDataFileForApp(QStringLiteral("Velmo"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The first record is built without an alias. Its path carries ".SYS_INDEX", and the second
    // argument is the location without it.
    File withoutAlias = record(QStringLiteral("/a/.SYS_INDEX/b.txt"), QStringLiteral("/a/b.txt"), 1, false);
    File missing = record(QStringLiteral("/Volumes/Disk/x"), QStringLiteral("/Volumes/Disk/x"), -1);
    QVariantMap extra = missing.properties();
    // 1 << 40 is 1099511627776, beyond 32 bits, so the archive must keep a 64-bit integer. The
    // name mixes CJK with a character outside the basic plane.
    extra.insert(QStringLiteral("Size"), qint64(1) << 40);
    extra.insert(QStringLiteral("Name"), QStringLiteral("日本語 \U0001F600"));
    missing.setProperties(extra);
    ASSERT_TRUE(data.saveFilesArrayToDisk({withoutAlias, missing}, path));

    const std::optional<QList<File>> read = data.readFilesInfoFileAtPath(path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2);
    // Decoding gives the alias-less record an "Alias" holding the null object. The check therefore
    // compares keys against the original keys plus "Alias", not whole property maps.
    EXPECT_TRUE(File::isNullObject(read->at(0).properties().value(QStringLiteral("Alias"))));
    QVariantMap expected = withoutAlias.properties();
    expected.insert(QStringLiteral("Alias"), File::nullObject());
    EXPECT_EQ(read->at(0).properties().keys(), expected.keys());
    EXPECT_EQ(read->at(0).path(), QStringLiteral("/a/.SYS_INDEX/b.txt"));
    EXPECT_EQ(read->at(0).state(), 1);
    // The second record, with its large size and wide characters, comes back equal in every
    // property.
    EXPECT_EQ(read->at(1).properties(), missing.properties());
    EXPECT_EQ(read->at(1).state(), -1);

    // Written back, the gained "Alias" and every other entry stay.
    ASSERT_TRUE(data.saveFilesArrayToDisk(*read, path));
    const std::optional<QList<shell::File>> again = data.readFilesInfoFileAtPath(path);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 2);
    EXPECT_EQ(again->at(0).properties().keys(), expected.keys());
    EXPECT_TRUE(File::isNullObject(again->at(0).properties().value(QStringLiteral("Alias"))));
    EXPECT_EQ(again->at(1), missing);
}

TEST_F(PreviousVersionFilesTest, AnArchiveWithoutFilesAndABadFileReadAsNothing)
{
    using namespace migrationtest;
    // Object indices in the archive below are given in the trailing comments; the dictionary
    // refers to its class, key and value by those indices.
    const QString path = data.pathForDataFileForApp(QStringLiteral("Quarnest"));
    // The root dictionary {"other": "x"}.
    writeFile(path, archiveWithObjects(
                        [](plist_t objects) {
                            plist_array_append_item(objects, dictionaryInstance(2, {3}, {4})); // 1
                            plist_array_append_item(objects, classNode("NSDictionary"));       // 2
                            plist_array_append_item(objects, plist_new_string("other"));       // 3
                            plist_array_append_item(objects, plist_new_string("x"));           // 4
                        },
                        1));
    // Not a list of records: read as nothing, so that the import keeps it.
    EXPECT_FALSE(data.readFilesInfoFileAtPath(path));
    // The bytes start like a binary property list but hold no valid content. The result is no
    // records rather than a failure.
    writeFile(path, QByteArray("bplist00 and then nothing sensible at all, long enough for a trailer"));
    EXPECT_FALSE(data.readFilesInfoFileAtPath(path));
    // A path with no file reads as no records.
    EXPECT_FALSE(data.readFilesInfoFileAtPath(home.path() + QStringLiteral("/missing")));
}

// The data file is read only as a regular file reached with no link followed below the home folder:
// a link in its place, a link for a folder on its way, or a FIFO is refused with a line that says
// why, and nothing of what they lead to is read.
TEST_F(PreviousVersionFilesTest, ADataFileIsReadOnlyAsARegularFileWithNoLinkOnItsWay)
{
    using Arrange = std::function<void(const QString &path, const QString &elsewhere)>;
    struct Case
    {
        const char *name;
        Arrange arrange;
        // The text that must follow the path in the log line. An empty string means the read must
        // succeed.
        const char *logged; // empty: read
    };
    const Case cases[] = {
        {"a regular file",
         [](const QString &path, const QString &elsewhere) { ASSERT_TRUE(QFile::copy(elsewhere, path)); },
         ""},
        {"a link in its place",
         [](const QString &path, const QString &elsewhere) {
             // A link at the data path leading to the records elsewhere. Following it would yield
             // one record, so a refused read shows it was not followed.
             ASSERT_EQ(
                 ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
         },
         "is not read: it is a symbolic link, which is not followed"},
        {"a link for its folder",
         [](const QString &path, const QString &elsewhere) {
             // The product folder is replaced by a link to the folder of the other records. The
             // data file's name then resolves through that link to a real file.
             const QString folder = QFileInfo(path).absolutePath();
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_EQ(::symlink(QFile::encodeName(QFileInfo(elsewhere).absolutePath()).constData(),
                                 QFile::encodeName(folder).constData()),
                       0);
         },
         "is not read: a folder on its way is a symbolic link, which is not followed"},
        {"a FIFO",
         [](const QString &path, const QString &) {
             // A FIFO with no writer at the data path; the expected outcome is refusal, not a
             // read.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         "is not read: it is not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty home, so links or FIFOs from the previous case cannot
        // affect it.
        ASSERT_TRUE(QDir(home.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(home.path()));
        const QString path = data.pathForDataFileForApp(QStringLiteral("Velmo"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        // Records of the same name elsewhere, which only a link would lead to.
        const QString elsewhere = home.path() + QStringLiteral("/elsewhere/FilesInfo.Velmo");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
        // The other records hold exactly one entry, which is why the regular-file case expects a
        // size of 1.
        ASSERT_TRUE(data.saveFilesArrayToDisk({record(QStringLiteral("/x/a"), QStringLiteral("/x/a"), 0)},
                                              elsewhere));
        c.arrange(path, elsewhere);
        // Capture starts before the reads so that the refusal line is caught.
        testsupport::LogCapture log;
        const std::optional<shell::DataFileSnapshot> snapshot = data.readDataFile(path);
        const std::optional<QList<File>> records = data.readFilesInfoFileAtPath(path);
        // Tests for the empty string that marks a case which must read.
        if (*c.logged == '\0') {
            ASSERT_TRUE(snapshot);
            EXPECT_TRUE(snapshot->stamp);
            ASSERT_TRUE(records);
            EXPECT_EQ(records->size(), 1);
            // The stamp asked for on its own matches the one the snapshot carried.
            EXPECT_EQ(data.stampOfDataFile(path), snapshot->stamp);
            continue;
        }
        EXPECT_FALSE(snapshot);
        EXPECT_FALSE(records);
        // A refused file gives no stamp either, so nothing about the link's target is reported.
        EXPECT_FALSE(data.stampOfDataFile(path));
        EXPECT_TRUE(log.contains(
            QStringLiteral("Migration Info: data file %1 %2").arg(path, QLatin1String(c.logged))))
            << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// A cancel (a lock, Cancel, quit) reaches into the reading of a large data file: it stops and reads
// nothing, and the file stays as it was for a later import.
TEST_F(PreviousVersionFilesTest, ACancelledReadReadsNothing)
{
    const QString path = data.pathForDataFileForApp(QStringLiteral("Velmo"));
    // 5000 records make the read long enough to consult its cancel check at least three times.
    const QByteArray bytes = shell::encodeFilesArchive(migrationtest::manyRecords(5000));
    writeFile(path, bytes);
    int looks = 0;
    // The check says "cancel" on its third call. Reading stops with no records, and looks staying
    // at 3 shows the check is not called again afterwards.
    EXPECT_FALSE(data.readFilesInfoFileAtPath(path, [&looks] { return ++looks == 3; }));
    EXPECT_EQ(looks, 3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A cancelled read leaves the file's bytes unchanged.
    EXPECT_EQ(file.readAll(), bytes);
    // A check that never cancels lets all 5000 records through.
    const std::optional<QList<File>> read = data.readFilesInfoFileAtPath(path, [] { return false; });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 5000);
}

// A write of the data file cut short (a kill) leaves the temporary beside it, a plain copy of the
// old records: the next start removes files of exactly that name, in the products' folders, and
// nothing else.
TEST_F(PreviousVersionFilesTest, AStartRemovesWhatAnInterruptedSaveLeft)
{
    const QString folder = QFileInfo(data.pathForDataFileForApp(QStringLiteral("Velmo"))).absolutePath();
    const QString other = QFileInfo(data.pathForDataFileForApp(QStringLiteral("Quarnest"))).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(other));
    const auto touch = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("/home/u/secret.txt") > 0;
    };
    // Thirty-two characters, the length the temporary names below use.
    const QString hex(32, QLatin1Char('a'));
    // The names a save leaves, each in its own product's folder: "FilesInfo.<product>." followed
    // by six letters of mixed case, and ".FilesInfo.<product>-" followed by 32 characters and
    // ".new".
    const QStringList left{folder + QStringLiteral("/FilesInfo.Velmo.AbCdEf"),
                           other + QStringLiteral("/FilesInfo.Quarnest.qwErty"),
                           folder + QStringLiteral("/.FilesInfo.Velmo-%1.new").arg(hex),
                           other + QStringLiteral("/.FilesInfo.Quarnest-%1.new").arg(hex)};
    // Each kept name differs from a leftover in one way. They are: the data file itself, a digit
    // in the suffix, seven letters, another product's name, another base name, another product's
    // temporary, 31 characters, an extra ".x", and a correct name in the home folder instead of a
    // product folder.
    const QStringList kept{folder + QStringLiteral("/FilesInfo.Velmo"),
                           folder + QStringLiteral("/FilesInfo.Velmo.AbCdE1"),
                           folder + QStringLiteral("/FilesInfo.Velmo.AbCdEfG"),
                           folder + QStringLiteral("/FilesInfo.Quarnest.AbCdEf"),
                           folder + QStringLiteral("/notes.AbCdEf"),
                           folder + QStringLiteral("/.FilesInfo.Quarnest-%1.new").arg(hex),
                           folder + QStringLiteral("/.FilesInfo.Velmo-%1.new").arg(hex.mid(1)),
                           folder + QStringLiteral("/.FilesInfo.Velmo.x-%1.new").arg(hex),
                           home.path() + QStringLiteral("/FilesInfo.Velmo.AbCdEf")};
    for (const QString &path : left + kept)
        ASSERT_TRUE(touch(path)) << qPrintable(path);
    // A folder and a link of that name are not what a save leaves.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/FilesInfo.Velmo.Folder")));
    // A link named like a leftover, pointing at the data file; it must survive as a link.
    ASSERT_TRUE(QFile::link(kept.at(0), folder + QStringLiteral("/FilesInfo.Velmo.LinkAb")));

    data.removeInterruptedSaves();
    for (const QString &path : left)
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/FilesInfo.Velmo.Folder")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/FilesInfo.Velmo.LinkAb")).isSymLink());
}

// A save puts a new file in the data file's place: a link there is replaced, and what it led to is
// left as it was; the stamp it gives is of the file it wrote, as the reader then finds it.
TEST_F(PreviousVersionFilesTest, ASaveReplacesALinkAndStampsTheFileItWrote)
{
    const QString path = data.pathForDataFileForApp(QStringLiteral("Velmo"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString target = home.path() + QStringLiteral("/someone-elses.txt");
    writeFile(target, "not a data file");
    // The data path is made a link to an unrelated file before the save.
    ASSERT_TRUE(QFile::link(target, path));
    shell::DataFileStamp written;
    // The save reports through written the stamp of the file it put in place.
    ASSERT_TRUE(data.saveFilesArrayToDisk({record(QStringLiteral("/x/a"), QStringLiteral("/x/a"), 0)}, path,
                                          {}, &written));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    QFile left(target);
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    // The link was replaced, not written through: its target keeps its old bytes.
    EXPECT_EQ(left.readAll(), QByteArray("not a data file"));
    const std::optional<shell::DataFileSnapshot> snapshot = data.readDataFile(path);
    ASSERT_TRUE(snapshot);
    // The reader's stamp equals the save's, so the two describe the same file.
    EXPECT_EQ(snapshot->stamp, written);
    // The new file grants no read permission to group or others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

// A save looks at its cancel, and never puts a file the reader would refuse in place of the one it
// reads: the file stays as it was.
TEST_F(PreviousVersionFilesTest, ASaveTheReaderWouldRefuseKeepsTheFileAsItWas)
{
    const QString path = data.pathForDataFileForApp(QStringLiteral("Velmo"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Bytes that read as a million records, checked just below.
    const QByteArray original = migrationtest::recordNamedAMillionTimes();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
    }
    const std::optional<QList<shell::File>> records = data.readFilesInfoFileAtPath(path);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1000000);
    // Written back, a million references hold far more values than their few bytes may.
    EXPECT_FALSE(data.saveFilesArrayToDisk(*records, path));
    // A cancel that answers true at once also makes a small save fail.
    EXPECT_FALSE(data.saveFilesArrayToDisk(records->mid(0, 10), path, [] { return true; }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // After both failed saves, the file still holds exactly the original bytes.
    EXPECT_TRUE(file.readAll() == original);
    // What can be read again is written.
    EXPECT_TRUE(data.saveFilesArrayToDisk(records->mid(0, 10), path));
    const std::optional<QList<shell::File>> again = data.readFilesInfoFileAtPath(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 10);
}

} // namespace
