// The ignore list when the session's places are named through a link (a home folder reached by a
// link, as where "/home" leads to another folder): a path judged where it really is still meets
// them.

#include "TestSupport.h"
#include "engine/intake/VQIgnoreList.h"
#include "engine/intake/VQItemValidator.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(IgnoreListLinkedPlacesTest, PlacesNamedThroughALinkAreMetWhereTheyReallyAre)
{
    testsupport::TempDir dir;
    const QString realHome = dir.file(QStringLiteral("var/home/alice"));
    const QString linkedHome = dir.file(QStringLiteral("home"));
    for (const QString &folder : {QStringLiteral("/.config"), QStringLiteral("/.local/share/Velmo"),
                                  QStringLiteral("/Documents/Safe/data")})
        ASSERT_TRUE(QDir().mkpath(realHome + folder));
    ASSERT_TRUE(testsupport::writeFile(realHome + QStringLiteral("/Documents/letter.txt"), "words"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file(QStringLiteral("var/home"))).constData(),
                        QFile::encodeName(linkedHome).constData()),
              0);
    const QString home = linkedHome + QStringLiteral("/alice");

    VQIgnoreList::Places places;
    places.homeDir = home;
    places.exactPaths = {home + QStringLiteral("/.config")};
    places.subPaths = {home + QStringLiteral("/.local/share/Velmo")};
    places.vaultFolders = [home] { return QStringList{home + QStringLiteral("/Documents/Safe")}; };
    const VQIgnoreList list(places);

    struct Case
    {
        QString path;
        bool ignored;
    };
    const Case cases[] = {
        {home + QStringLiteral("/.config"), true},
        {home + QStringLiteral("/.local/share/Velmo"), true},
        {home + QStringLiteral("/Documents/Safe"), true},
        {home + QStringLiteral("/Documents/Safe/data"), true},
        {home + QStringLiteral("/Documents/letter.txt"), false},
    };
    for (const Case &c : cases) {
        // As the validator gives it: the folder holding it resolved.
        const QString path = VQItemValidator::itemPath(c.path);
        ASSERT_TRUE(path.startsWith(realHome)) << path.toStdString();
        EXPECT_EQ(list.isSystemFileAtPath(path), c.ignored) << path.toStdString();
    }
}
