/*
 * Checks platform::Settings against real files in temporary folders. Registered defaults answer
 * reads but are not stored, and setting or removing a key emits valueChanged. It also checks that
 * the file and its folder are narrowed to owner-only modes, and that syncToDisk flushes the file
 * together with the folders that had to be made for it. The permissions test points QSettings'
 * user-scope INI path and the umask at test values and restores both through scope guards when it
 * ends.
 */
#include "platform/Settings.h"

#include "FileSystemTrace.h"
#include "TestSupport.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(SettingsTest, DefaultsAnswerReadsButAreNeverWritten)
{
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("s.conf"));
    {
        platform::Settings settings(file);
        settings.registerDefaults(
            {{QStringLiteral("AutoLockMode"), 3}, {QStringLiteral("EnableSecureErase"), true}});
        EXPECT_EQ(settings.integerValue(QStringLiteral("AutoLockMode")), 3);
        EXPECT_TRUE(settings.boolValue(QStringLiteral("EnableSecureErase")));
        // contains() sees only stored keys, so a key answered by a default reports false.
        EXPECT_FALSE(settings.contains(QStringLiteral("AutoLockMode")));
        // A key with neither a stored value nor a default gives an invalid QVariant.
        EXPECT_FALSE(settings.value(QStringLiteral("Missing")).isValid());
        settings.setValue(QStringLiteral("EraseMode"), 2);
        settings.sync();
    }
    // Read once the Settings object is gone: only the key set explicitly is in the file, and the
    // default is not.
    const QByteArray written = testsupport::readFile(file);
    EXPECT_TRUE(written.contains("EraseMode=2"));
    EXPECT_FALSE(written.contains("AutoLockMode"));

    // A second instance reading the value shows it came from the file.
    platform::Settings reopened(file);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("EraseMode")), 2);
}

TEST(SettingsTest, StoredValueWinsAndChangesAreAnnounced)
{
    testsupport::TempDir dir;
    platform::Settings settings(dir.file(QStringLiteral("s.conf")));
    settings.registerDefaults({{QStringLiteral("VQTrackApp"), false}});
    QSignalSpy spy(&settings, &platform::Settings::valueChanged);

    settings.setValue(QStringLiteral("VQTrackApp"), true);
    EXPECT_TRUE(settings.boolValue(QStringLiteral("VQTrackApp")));
    settings.remove(QStringLiteral("VQTrackApp"));
    // After removal the registered default, false, answers again.
    EXPECT_FALSE(settings.boolValue(QStringLiteral("VQTrackApp")));

    // One signal for the set and one for the remove, each carrying the key name as its first
    // argument.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("VQTrackApp"));
}

namespace {

// Permission bits of the path itself, since lstat does not follow a link; 0 for a missing path,
// which never equals an expected mode.
mode_t modeOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

// Settings name the user's files: the file is 0600 and the program's own folder 0700, whatever the
// umask, and a wider file or folder found at start is narrowed.
TEST(SettingsTest, TheSettingsFileIsPrivateToItsUser)
{
    testsupport::TempDir dir;
    const QString configHome = dir.file(QStringLiteral("config"));
    // A Settings made without a path puts its file under QSettings' user-scope INI path, so
    // redirecting it keeps the test out of the real config.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome);
    const auto restorePath = qScopeGuard([] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    });
    // With umask 022, new files would be 0644 and new folders 0755, so the 0600 and 0700 checked
    // below must come from Settings itself.
    const mode_t savedMask = ::umask(022);
    const auto restoreMask = qScopeGuard([savedMask] { ::umask(savedMask); });

    const QString folder = configHome + QStringLiteral("/Velmo");
    const QString file = folder + QStringLiteral("/Velmo.ini");
    const QString given = dir.file(QStringLiteral("given/s.conf"));
    // The first pass creates both files. The second widens the files and folders the first pass
    // made and expects opening and writing to narrow them again.
    for (const bool narrowing : {false, true}) {
        SCOPED_TRACE(narrowing ? "found wider" : "created");
        if (narrowing) {
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(given).constData(), 0664), 0);
        }
        {
            platform::Settings settings;
            EXPECT_EQ(settings.fileName(), file);
            settings.setValue(QStringLiteral("LastFolder"), QStringLiteral("/home/u/Plans"));
            platform::Settings givenSettings(given);
            givenSettings.setValue(QStringLiteral("LastFolder"), QStringLiteral("/home/u/Plans"));
        }
        // Both instances have been destroyed by now, so the value has reached both files.
        ASSERT_TRUE(testsupport::readFile(file).contains("Plans"));
        ASSERT_TRUE(testsupport::readFile(given).contains("Plans"));
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(given), 0600u);
        EXPECT_EQ(modeOf(dir.file(QStringLiteral("given"))), 0700u);
    }
}

// Settings written to the disk for good are the file, the folder it lies in and, the first time, the
// folders above those made for it: a power cut keeps them all.
TEST(SettingsTest, ADurableSyncFlushesTheFileItsFolderAndTheFoldersMadeForIt)
{
    testsupport::TempDir dir;
    // The canonical path keeps links and relative parts out of the expected strings, which are
    // compared with the traced paths as plain text.
    const QString top = QFileInfo(dir.path()).canonicalFilePath();
    const QString file = top + QStringLiteral("/config/Velmo/Velmo.ini");
    platform::Settings settings(file);
    settings.setValue(QStringLiteral("PasswordHint"), QStringLiteral("the horse"));
    testsupport::FileSystemTrace trace;
    // The note is computed at each flush: "(written)" means the file already held the new value,
    // so each expected line shows that the flush came after the write.
    trace.setAnnotate([&](const QString &) {
        return testsupport::readFile(file).contains("the horse") ? QStringLiteral(" (written)") : QString();
    });
    platform::Error error;
    ASSERT_TRUE(settings.syncToDisk(&error)) << error.toString().toStdString();
    const QStringList flushed = trace.lines();
    // The first sync must flush the file, both folders created for it, and the existing top
    // folder, which gained a new entry.
    for (const QString &path :
         QStringList{file, top + QStringLiteral("/config/Velmo"), top + QStringLiteral("/config"), top})
        EXPECT_TRUE(flushed.contains(QStringLiteral("flush %1 (written)").arg(path)))
            << path.toStdString() << "\n"
            << flushed.join(QLatin1Char('\n')).toStdString();

    // Once on the disk, the folders made stay there: a later sync flushes the file and its folder.
    settings.setValue(QStringLiteral("PasswordHint"), QStringLiteral("the horse again"));
    ASSERT_TRUE(settings.syncToDisk(&error)) << error.toString().toStdString();
    // The second sync adds exactly two lines, the file and then its folder.
    EXPECT_EQ(trace.lines().mid(flushed.size()),
              (QStringList{QStringLiteral("flush %1 (written)").arg(file),
                           QStringLiteral("flush %1/config/Velmo (written)").arg(top)}));
}
