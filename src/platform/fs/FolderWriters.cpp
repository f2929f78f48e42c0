#include "platform/fs/FolderWriters.h"

#include "platform/fs/HeldEntry.h"

#include <QByteArray>
#include <QList>
#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/acl.h>
#include <type_traits>
#include <unistd.h>

namespace platform {
namespace {

constexpr size_t kAccountBufferSize = 1 << 16;
constexpr qsizetype kProcFileLimit = 1 << 16;

// The text of a small file of /proc (whose size reads as 0); nothing when it cannot be read whole. Not
// readSmallRegularFile: inside a user namespace its check that the file opened is the one looked at
// refuses these files.
std::optional<QByteArray> readProcFile(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || text.size() + got > kProcFileLimit) {
            ::close(fd);
            return got == 0 ? std::optional<QByteArray>(text) : std::nullopt;
        }
        text.append(chunk, got);
    }
}

// Whether `id` is one the process's user namespace cannot name: the kernel shows such an id as the
// overflow id, and no range of the namespace's map ("inside outside count" lines) holds it. A real
// account that has the overflow id's number is named by the map. What cannot be read counts as named.
bool unmappedId(unsigned int id, const char *mapPath, const char *overflowPath)
{
    const std::optional<QByteArray> overflow = readProcFile(overflowPath);
    bool known = false;
    if (!overflow || overflow->trimmed().toUInt(&known) != id || !known)
        return false;
    const std::optional<QByteArray> map = readProcFile(mapPath);
    if (!map)
        return false;
    for (const QByteArray &line : map->split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 3)
            continue;
        bool firstRead = false;
        bool countRead = false;
        const qulonglong first = fields.at(0).toULongLong(&firstRead);
        const qulonglong count = fields.at(2).toULongLong(&countRead);
        if (!firstRead || !countRead || (id >= first && id - first < count))
            return false;
    }
    return true;
}

bool unmappedGroup(gid_t group)
{
    return unmappedId(group, "/proc/self/gid_map", "/proc/sys/kernel/overflowgid");
}

struct AclDeleter
{
    void operator()(void *object) const { ::acl_free(object); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclDeleter>;
using QualifierPtr = std::unique_ptr<void, AclDeleter>;

// Whether an account other than the running one has `group` as its primary group. Not known (the
// accounts cannot be read whole) counts as yes.
bool anotherAccountHasPrimaryGroup(gid_t group, uid_t user)
{
    QByteArray buffer(qsizetype(kAccountBufferSize), Qt::Uninitialized);
    bool found = false;
    ::setpwent();
    for (;;) {
        struct passwd entry = {};
        struct passwd *account = nullptr;
        const int result = ::getpwent_r(&entry, buffer.data(), size_t(buffer.size()), &account);
        if (result == ENOENT || (result == 0 && !account))
            break;
        if (result != 0) {
            found = true;
            break;
        }
        if (account->pw_gid == group && account->pw_uid != user) {
            found = true;
            break;
        }
    }
    ::endpwent();
    return found;
}

// Whether an account other than the running one may be in `group`: any group but the user's primary
// one, root's, one the user namespace cannot name (it may hold anyone, as root's), one that cannot be
// looked up, one that names another member, or one that is another account's primary group.
bool groupHoldsOthers(gid_t group)
{
    const uid_t user = ::geteuid();
    if (group != ::getegid() || group == 0 || unmappedGroup(group))
        return true;
    QByteArray groupBuffer(qsizetype(kAccountBufferSize), Qt::Uninitialized);
    struct group entry = {};
    struct group *found = nullptr;
    if (::getgrgid_r(group, &entry, groupBuffer.data(), size_t(groupBuffer.size()), &found) != 0 || !found)
        return true;
    struct passwd account = {};
    struct passwd *me = nullptr;
    QByteArray accountBuffer(qsizetype(kAccountBufferSize), Qt::Uninitialized);
    const bool named =
        ::getpwuid_r(user, &account, accountBuffer.data(), size_t(accountBuffer.size()), &me) == 0 && me;
    for (char **member = found->gr_mem; member && *member; ++member) {
        if (!named || std::strcmp(*member, me->pw_name) != 0)
            return true;
    }
    return anotherAccountHasPrimaryGroup(group, user);
}

bool allowsWrite(acl_entry_t entry)
{
    acl_permset_t permissions = nullptr;
    return ::acl_get_permset(entry, &permissions) == 0 && ::acl_get_perm(permissions, ACL_WRITE) == 1;
}

// What the folder's access-control list lets others write, when it says more than the mode: true or
// false; nullopt when it has no such list (the mode tells).
std::optional<bool> othersMayWriteByList(int folderFd, const struct stat &status)
{
    // Read through the descriptor's name in /proc: a descriptor opened with O_PATH has no list of its own.
    const QByteArray path = descriptorPath(folderFd, QByteArray());
    const AclPtr list(::acl_get_file(path.constData(), ACL_TYPE_ACCESS));
    if (!list)
        return errno == ENOTSUP ? std::nullopt : std::optional<bool>(true);
    if (::acl_equiv_mode(list.get(), nullptr) == 0)
        return std::nullopt;
    bool maskAllowsWrite = true;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(list.get(), which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK)
            maskAllowsWrite = allowsWrite(entry);
    }
    const uid_t user = ::geteuid();
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(list.get(), which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (::acl_get_tag_type(entry, &tag) != 0)
            return true;
        if ((tag != ACL_USER && tag != ACL_GROUP && tag != ACL_GROUP_OBJ) || !allowsWrite(entry) ||
            !maskAllowsWrite)
            continue;
        if (tag == ACL_GROUP_OBJ) {
            if (groupHoldsOthers(status.st_gid))
                return true;
            continue;
        }
        const QualifierPtr qualifier(::acl_get_qualifier(entry));
        if (!qualifier)
            return true;
        if (tag == ACL_USER) {
            const uid_t named = *static_cast<const uid_t *>(qualifier.get());
            if (named != user && named != 0)
                return true;
        } else if (groupHoldsOthers(*static_cast<const gid_t *>(qualifier.get()))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isAnotherAccount(uid_t owner)
{
    return owner != ::geteuid() && owner != 0 &&
           !unmappedId(owner, "/proc/self/uid_map", "/proc/sys/kernel/overflowuid");
}

bool othersMayWriteFolder(int folderFd, const struct stat &status)
{
    if (isAnotherAccount(status.st_uid))
        return true;
    if (status.st_mode & S_IWOTH)
        return true;
    if (const std::optional<bool> byList = othersMayWriteByList(folderFd, status))
        return *byList;
    return (status.st_mode & S_IWGRP) && groupHoldsOthers(status.st_gid);
}

} // namespace platform
