// A new place for the primary vault (the first run's, a move's) that another user could rename away
// is refused with a sentence that says why: a folder on the way that another user may write, unless
// it has the sticky bit and it and its entry on the way are the user's. The other user is made real
// by giving folders to "nobody" and by a child process that drops to that user and renames the
// vault folder away where the rule says it could.

#include "VaultManagerTestSupport.h"
#include "engine/registry/VaultPlace.h"

#include <QDir>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace registrytest;

namespace {

constexpr uid_t kOtherUser = 65534; // nobody
constexpr gid_t kOtherGroup = 65534;

const QString kRenamableSentence =
    QStringLiteral("Another user of this computer can write into the chosen folder or a folder above it, and "
                   "could move the vault away or put another folder in its place. Please choose a folder "
                   "that only you can change.");

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Whether a child process running as `kOtherUser` can rename the entry `from` of the folder `folder`
// to `to` (paths below it). The folder is opened before the child drops its rights: the folders
// above it (the test's own, private to root) are not what is judged.
bool otherUserCanRename(const QString &folder, const char *from, const char *to)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(2);
        ::_exit(::renameat(fd, from, fd, to) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

class VaultPlaceOthersTest : public OnDiskPlaceFixture
{
protected:
    QString shared() const { return dir.file(QStringLiteral("home/Shared")); }
    QString place() const { return dir.file(QStringLiteral("home/Shared/Mine")); }
};

TEST_F(VaultPlaceOthersTest, APlaceAnotherUserCouldRenameAwayIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving folders to another user needs root";
    struct Case
    {
        const char *name;
        mode_t sharedMode; // the folder above the place
        uid_t sharedOwner; // 0: the running user
        gid_t sharedGroup; // 0: the running user's
        mode_t placeMode;  // the place itself
        bool refused;      // by the rule
    };
    const uid_t me = ::geteuid();
    const gid_t mine = ::getegid();
    const Case cases[] = {
        {"all the user's own", 0755, me, mine, 0755, false},
        {"writable by all, not sticky", 0777, me, mine, 0755, true},
        {"writable by all, sticky, the user's", 01777, me, mine, 0755, false},
        {"writable by all, sticky, another user's", 01777, kOtherUser, mine, 0755, true},
        {"another user's, writable by that user", 0755, kOtherUser, kOtherGroup, 0755, true},
        {"writable by another group", 0775, me, kOtherGroup, 0755, true},
        {"the place itself writable by all", 0755, me, mine, 0777, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(place()));
        ASSERT_EQ(::chown(native(shared()).constData(), c.sharedOwner, c.sharedGroup), 0);
        ASSERT_EQ(::chmod(native(shared()).constData(), c.sharedMode), 0);
        ASSERT_EQ(::chmod(native(place()).constData(), c.placeMode), 0);
        const std::optional<engine::VaultPlace> opened = engine::VaultPlace::open(place());
        ASSERT_TRUE(opened);
        const engine::VaultPlace::Refusal refusal =
            opened->refusal({QString(), {}, [](const QString &) { return true; }});
        EXPECT_EQ(refusal, c.refused ? engine::VaultPlace::RenamableByOthers : engine::VaultPlace::None);
        if (c.refused)
            EXPECT_EQ(engine::VaultPlace::refusalText(refusal), kRenamableSentence);
        // What the rule says is what another user can do: rename the user's vault folder (or the
        // place) away.
        const QString vaultFolder = place() + QStringLiteral("/MyVault.vvault");
        ASSERT_TRUE(QDir().mkpath(vaultFolder));
        ASSERT_EQ(::chmod(native(vaultFolder).constData(), 0700), 0);
        const bool renamed = otherUserCanRename(shared(), "Mine/MyVault.vvault", "Mine/Away") ||
                             otherUserCanRename(shared(), "Mine", "Away");
        EXPECT_EQ(renamed, c.refused);
        ASSERT_EQ(::chown(native(shared()).constData(), me, mine), 0);
        ASSERT_EQ(::chmod(native(shared()).constData(), 0755), 0);
        ASSERT_TRUE(QDir(shared()).removeRecursively());
    }
}

TEST_F(VaultPlaceOthersTest, AMoveIntoSuchAPlaceIsRefusedWithTheReason)
{
    if (!isSetUp())
        return;
    withPrimaryVault();
    const QString source = manager->defaultVaultPath();
    ASSERT_TRUE(QDir().mkpath(place()));
    ASSERT_EQ(::chmod(native(shared()).constData(), 0777), 0);
    EXPECT_FALSE(manager->moveDefaultVaultToURL(place() + QStringLiteral("/MyVault.vvault")));
    ASSERT_FALSE(presenter.shown.isEmpty());
    EXPECT_EQ(presenter.shown.last().alert.informativeText, kRenamableSentence);
    EXPECT_TRUE(QFileInfo(source).isDir());
    EXPECT_FALSE(QFileInfo::exists(place() + QStringLiteral("/MyVault.vvault")));
}

TEST_F(VaultPlaceOthersTest, AFirstVaultInSuchAPlaceIsRefusedWithTheReason)
{
    if (!isSetUp())
        return;
    restart();
    ASSERT_TRUE(QDir().mkpath(place()));
    ASSERT_EQ(::chmod(native(shared()).constData(), 0777), 0);
    const std::optional<engine::VaultPlace> opened = engine::VaultPlace::open(place());
    ASSERT_TRUE(opened);
    platform::Error error;
    EXPECT_FALSE(
        manager->createDefaultVaultInPlace(*opened, QStringLiteral("MyVault.vvault"), kPassword, &error));
    EXPECT_EQ(error.description(), kRenamableSentence);
    EXPECT_FALSE(QFileInfo::exists(place() + QStringLiteral("/MyVault.vvault")));
}

} // namespace
