// A new place for the primary vault (the first run's, a move's) that another user could rename away
// is refused with a sentence that says why: a folder on the way that another user may write (as its
// owner, through its group or its access-control list), unless it has the sticky bit and it and its
// entry on the way are the user's. The other user is made real by giving folders to "nobody" or to
// accounts of the system and by a child process that drops to that user and renames the vault folder
// away where the rule says it could.

#include "VaultManagerTestSupport.h"
#include "engine/registry/VaultPlace.h"

#include <QDir>
#include <acl/libacl.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/acl.h>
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

struct Account
{
    uid_t uid = 0;
    gid_t gid = 0; // its primary group
};

// The exit code of `work` run in a child process as `account`, with `folder` opened before the child
// drops its rights (the folders above it, the test's own, are not what is at stake); -1 when it did
// not end by itself.
int runAs(const Account &account, const QString &folder, const std::function<bool(int)> &work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 ||
            ::setuid(account.uid) != 0)
            ::_exit(2);
        ::_exit(work(fd) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes `text` to the file of /proc at `path`.
bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (fd >= 0)
        ::close(fd);
    return written;
}

// The exit code of `work` run in a child process inside a user namespace of its own that maps only
// the running user's id and group, as a rootless container does: every other id shows as the overflow
// id there. -1 when the child did not end by itself; 3, with the reason in `refused`, when the kernel
// gave no such namespace.
int runInOwnUserNamespace(const std::function<bool()> &work, QString *refused)
{
    int reasons[2] = {-1, -1};
    if (::pipe2(reasons, O_CLOEXEC) != 0)
        return -1;
    const QByteArray userMap =
        QByteArray::number(::geteuid()) + ' ' + QByteArray::number(::geteuid()) + " 1\n";
    const QByteArray groupMap =
        QByteArray::number(::getegid()) + ' ' + QByteArray::number(::getegid()) + " 1\n";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reasons[0]);
        const auto fail = [&](const char *step) {
            const QByteArray why = QByteArray(step) + ": " + std::strerror(errno);
            [[maybe_unused]] const ssize_t sent = ::write(reasons[1], why.constData(), size_t(why.size()));
            ::_exit(3);
        };
        if (::unshare(CLONE_NEWUSER) != 0)
            fail("unshare(CLONE_NEWUSER)");
        if (!writeProcFile("/proc/self/setgroups", "deny"))
            fail("writing /proc/self/setgroups");
        if (!writeProcFile("/proc/self/uid_map", userMap))
            fail("writing /proc/self/uid_map");
        if (!writeProcFile("/proc/self/gid_map", groupMap))
            fail("writing /proc/self/gid_map");
        ::_exit(work() ? 0 : 1);
    }
    ::close(reasons[1]);
    QByteArray why;
    char chunk[256];
    for (ssize_t got = 0; (got = ::read(reasons[0], chunk, sizeof chunk)) > 0;)
        why.append(chunk, got);
    ::close(reasons[0]);
    int status = 0;
    const int code =
        child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 3 && refused)
        *refused = QString::fromLocal8Bit(why);
    return code;
}

// Whether a child process running as `other` can rename the entry `from` of the folder `folder` to
// `to` (paths below it): at once, or after giving itself the right to write where it owns the folder
// (an owner changes the mode at will).
bool otherUserCanRename(const QString &folder, const char *from, const char *to,
                        const Account &other = {kOtherUser, kOtherGroup})
{
    return runAs(other, folder, [from, to](int fd) {
               return ::renameat(fd, from, fd, to) == 0 ||
                      (::fchmod(fd, 0777) == 0 && ::renameat(fd, from, fd, to) == 0);
           }) == 0;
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
        {"another user's, not writable even by that user", 0555, kOtherUser, kOtherGroup, 0755, true},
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

TEST_F(VaultPlaceOthersTest, InAUserNamespaceFoldersOfIdsItCannotNameAreTheSystems)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving folders to ids of no account needs root";
    // Seen from a user namespace that maps only the user's own id (a rootless container), the folders
    // of every other id show the overflow owner, the host's "nobody" among them: nothing inside can act
    // as them, as nothing can act as root. The modes, the groups and the sticky rule still count.
    constexpr uid_t kUnnamed = 4242; // an id of no account
    const uid_t me = ::geteuid();
    const gid_t mine = ::getegid();
    struct Case
    {
        const char *name;
        mode_t sharedMode; // the folder above the place
        uid_t sharedOwner;
        gid_t sharedGroup;
        bool refusedInside; // in the namespace; on the host another id's folder is always refused
    };
    const Case cases[] = {
        {"another id's, writable by its owner alone", 0755, kUnnamed, mine, false},
        {"the host's nobody's, writable by its owner alone", 0755, kOtherUser, mine, false},
        {"another id's, sticky, writable by all", 01777, kUnnamed, mine, false},
        {"another id's, writable by all", 0777, kUnnamed, mine, true},
        {"another id's, writable by its group", 0775, kUnnamed, kUnnamed, true},
        {"the user's, writable by a group the namespace cannot name", 0775, me, kUnnamed, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(place()));
        ASSERT_EQ(::chown(native(shared()).constData(), c.sharedOwner, c.sharedGroup), 0);
        ASSERT_EQ(::chmod(native(shared()).constData(), c.sharedMode), 0);
        const QByteArray placePath = native(place());
        const auto judge = [&placePath] {
            const platform::FileDescriptor fd(
                ::open(placePath.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            return fd.isValid() && engine::VaultPlace::renamableByOthers(fd.get());
        };
        EXPECT_TRUE(judge()) << "on the host";
        QString refused;
        const int inside = runInOwnUserNamespace(judge, &refused);
        if (inside == 3)
            GTEST_SKIP() << "the kernel gives no user namespace: " << refused.toStdString();
        EXPECT_EQ(inside, c.refusedInside ? 0 : 1) << "0: refused, 1: accepted";
        ASSERT_EQ(::chown(native(shared()).constData(), me, mine), 0);
        ASSERT_EQ(::chmod(native(shared()).constData(), 0755), 0);
        ASSERT_TRUE(QDir(shared()).removeRecursively());
    }
}

// The system's accounts other than root, with whether their primary group names no member.
struct SystemAccounts
{
    struct Entry
    {
        Account account;
        bool groupListsNoMember = false;
    };
    QList<Entry> entries;

    SystemAccounts()
    {
        ::setpwent();
        while (const struct passwd *entry = ::getpwent()) {
            if (entry->pw_uid == 0 || entry->pw_gid == 0)
                continue;
            const struct group *group = ::getgrgid(entry->pw_gid);
            entries.append({{entry->pw_uid, entry->pw_gid}, group && (!group->gr_mem || !*group->gr_mem)});
        }
        ::endpwent();
    }
    int sharingPrimaryGroup(gid_t gid) const
    {
        return int(std::count_if(entries.cbegin(), entries.cend(),
                                 [gid](const Entry &entry) { return entry.account.gid == gid; }));
    }
    // Two accounts of one primary group that names no member.
    std::optional<std::pair<Account, Account>> sharingOneGroup() const
    {
        for (const Entry &entry : entries) {
            for (const Entry &other : entries) {
                if (entry.groupListsNoMember && other.account.uid != entry.account.uid &&
                    other.account.gid == entry.account.gid)
                    return std::make_pair(entry.account, other.account);
            }
        }
        return std::nullopt;
    }
    // An account whose primary group is its own alone, and another account of another group.
    std::optional<std::pair<Account, Account>> withPrivateGroup() const
    {
        for (const Entry &entry : entries) {
            if (!entry.groupListsNoMember || sharingPrimaryGroup(entry.account.gid) != 1)
                continue;
            for (const Entry &other : entries) {
                if (other.account.gid != entry.account.gid)
                    return std::make_pair(entry.account, other.account);
            }
        }
        return std::nullopt;
    }
};

TEST_F(VaultPlaceOthersTest, APlaceAnotherAccountMayWriteThroughAGroupOrAnAccessListIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "judging as other accounts needs root";
    const SystemAccounts accounts;
    const auto sharing = accounts.sharingOneGroup();
    const auto separate = accounts.withPrivateGroup();
    if (!sharing || !separate)
        GTEST_SKIP()
            << "the system has no two accounts of one primary group, or none with a group of its own";
    // The user judging the place is an account of the system, not root: the folders above the place
    // must be searchable by it.
    ASSERT_EQ(::chmod(native(dir.path()).constData(), 0755), 0);
    struct Case
    {
        const char *name;
        Account user;      // whose place it is
        Account other;     // who tries to rename it away
        mode_t sharedMode; // the folder above the place, the user's and of the user's primary group
        QByteArray list;   // its access-control list's named entries and mask, "%u" the other's uid, "%g" gid
        bool refused;
    };
    const Case cases[] = {
        {"a group that is another account's primary group too",
         sharing->first,
         sharing->second,
         0775,
         {},
         true},
        {"the user's own group", separate->first, separate->second, 0775, {}, false},
        {"a list naming another account", separate->first, separate->second, 0755, "u:%u:rwx,m::rwx", true},
        {"a list naming another account's group", separate->first, separate->second, 0755, "g:%g:rwx,m::rwx",
         true},
        {"a list whose mask takes the right away", separate->first, separate->second, 0755, "u:%u:rwx,m::r-x",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString vaultFolder = place() + QStringLiteral("/MyVault.vvault");
        ASSERT_TRUE(QDir().mkpath(vaultFolder));
        for (const QString &folder : {shared(), place(), vaultFolder})
            ASSERT_EQ(::chown(native(folder).constData(), c.user.uid, c.user.gid), 0);
        ASSERT_EQ(::chmod(native(shared()).constData(), c.sharedMode), 0);
        ASSERT_EQ(::chmod(native(vaultFolder).constData(), 0700), 0);
        if (!c.list.isEmpty()) {
            QByteArray text = "u::rwx,g::r-x,o::r-x," + c.list;
            text.replace("%u", QByteArray::number(c.other.uid))
                .replace("%g", QByteArray::number(c.other.gid));
            acl_t list = ::acl_from_text(text.constData());
            ASSERT_NE(list, nullptr) << text.constData();
            const int set = ::acl_set_file(native(shared()).constData(), ACL_TYPE_ACCESS, list);
            ::acl_free(list);
            if (set != 0 && errno == ENOTSUP)
                GTEST_SKIP() << "the scratch folder's file system keeps no access-control lists";
            ASSERT_EQ(set, 0) << text.constData();
        }
        const int judged =
            runAs(c.user, place(), [](int fd) { return engine::VaultPlace::renamableByOthers(fd); });
        EXPECT_EQ(judged, c.refused ? 0 : 1) << "0: refused, 1: accepted, 2: not run";
        const bool renamed = otherUserCanRename(shared(), "Mine", "Away", c.other);
        EXPECT_EQ(renamed, c.refused);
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
