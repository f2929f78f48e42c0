/*
 * Builds VQIgnoreList from fixed places for a home of /home/alice and checks isSystemFileAtPath
 * against a table of paths. The places combine exact paths (only that path), sub-paths (the path
 * and all below it) and a callable that lists vault folders, on top of fixed rules and a program
 * resource. The later tests point the resource at a missing entry to see which rules still hold,
 * and check that the resource's entries come back with the home folder substituted.
 */
#include "engine/intake/VQIgnoreList.h"

#include <gtest/gtest.h>

namespace {

// .config is an exact path, so its contents are not ignored; the two sub-paths cover everything
// below them. Vault folders are supplied by a callable rather than a fixed list.
VQIgnoreList::Places alicePlaces()
{
    VQIgnoreList::Places places;
    places.homeDir = QStringLiteral("/home/alice");
    places.exactPaths = {QStringLiteral("/home/alice/.config")};
    places.subPaths = {QStringLiteral("/home/alice/.local/share/Velmo"),
                       QStringLiteral("/home/alice/.local/share/Trash")};
    places.vaultFolders = [] { return QStringList{QStringLiteral("/data/Primary")}; };
    return places;
}

struct Case
{
    const char *path;
    bool ignored;
};

} // namespace

TEST(VQIgnoreListTest, SystemPlacesTheSessionTheProgramAndVaultsAreIgnoredByWholeComponents)
{
    const VQIgnoreList list(alicePlaces());
    // Paths are matched by whole components: /etcetera and /data/PrimaryCopy do not match /etc and
    // /data/Primary, and the .vvault suffix matches only in lower case.
    const Case cases[] = {
        // System folders: some only themselves, most with everything below them.
        {"/", true},
        {"/etc", true},
        {"/etc/passwd", true},
        {"/usr/local/bin/tool", true},
        {"/lib64/libc.so.6", true},
        {"/var/tmp/x", true},
        {"/proc/1/status", true},
        {"/run/user/1000/x", true},
        {"/tmp", true},
        {"/tmp/report.pdf", false},
        {"/media", true},
        {"/library/book.pdf", false},
        {"/etcetera/notes", false},
        {"/srv/share/file", false},
        // The home itself and its base folders, not what the user keeps in them.
        {"/home", true},
        {"/home/alice", true},
        {"/home/alice/", true},
        {"/home/alice/.cache", true},
        {"/home/alice/.local/share", true},
        {"/home/alice/.config", true},
        {"/home/alice/.config/editor/settings", false},
        {"/home/alice/Documents", false},
        {"/home/alice/report~1.txt", false},
        // Trash folders of the home and of volumes.
        {"/home/alice/.local/share/Trash/files/old.txt", true},
        {"/media/stick/.Trash-1000/files/x", true},
        {"/media/stick/.Trash/x", true},
        {"/media/stick/.Trashcan/x", false},
        // The program's data, and vault folders with all they hold.
        {"/home/alice/.local/share/Velmo/logs/velmo.log", true},
        {"/home/alice/Secret.vvault", true},
        {"/home/alice/Secret.vvault/Radezuza", true},
        {"/home/alice/Secret.VVAULT", false},
        {"/data/Primary", true},
        {"/data/Primary/tabula", true},
        {"/data/PrimaryCopy", false},
        // A path that climbs out of where it seems to be is not judged by its look.
        {"/home/alice/a/../../../etc/shadow", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.isSystemFileAtPath(QString::fromUtf8(c.path)), c.ignored) << c.path;
}

TEST(VQIgnoreListTest, WithoutItsResourceOnlyTheFixedRulesAndGivenPlacesHold)
{
    VQIgnoreList::Places places = alicePlaces();
    // With the resource missing, /etc/passwd is no longer ignored, while the .vvault rule, the
    // vault folders and the given exact path still apply.
    places.resourcePath = QStringLiteral(":/intake/missing.json");
    const VQIgnoreList list(places);
    EXPECT_FALSE(list.isSystemFileAtPath(QStringLiteral("/etc/passwd")));
    EXPECT_TRUE(list.isSystemFileAtPath(QStringLiteral("/home/alice/Secret.vvault")));
    EXPECT_TRUE(list.isSystemFileAtPath(QStringLiteral("/data/Primary/one")));
    EXPECT_TRUE(list.isSystemFileAtPath(QStringLiteral("/home/alice/.config")));
    EXPECT_TRUE(list.systemPaths().isEmpty());
}

TEST(VQIgnoreListTest, TheProgramsResourceExpandsTheHomeFolder)
{
    const VQIgnoreList list(alicePlaces());
    // The resource's home entries come back with the home folder filled in; /etc arrives as a
    // sub-path, covering everything below it.
    EXPECT_TRUE(list.systemPaths().contains(QStringLiteral("/home/alice/.local/state")));
    EXPECT_TRUE(list.systemSubPaths().contains(QStringLiteral("/etc")));
}
