#pragma once

// Whether an account other than the running one may write into a folder: what decides whether someone
// else could rename an entry of it away. Root aside (it may do anything anyway), and an owner the
// process's user namespace cannot name aside (no process inside it can act as that owner: the folders
// of the system seen from a rootless container), that is:
// - its owner, when that is another account, whatever the mode says (an owner changes it at will);
// - everyone, by the mode;
// - an account or a group that the folder's access-control list gives the right to write (the list's
//   mask allowing it), or, without such a list, its group by the mode.
// A group counts as the user's own only when it is the user's primary group and no other account is
// in it: neither named among its members nor having it as its own primary group; a group the user
// namespace cannot name may hold anyone, as root's. What cannot be read (the list, the accounts)
// counts as writable by others.

#include <sys/stat.h>

namespace platform {

// Whether `owner` is an account other than the running one: neither the user, nor root, nor an id the
// process's user namespace cannot name (shown as the overflow id; an account whose id merely has that
// number, mapped in the namespace, is another account).
bool isAnotherAccount(uid_t owner);

// `folderFd` is open on the folder (O_PATH is enough), `status` its fstat.
bool othersMayWriteFolder(int folderFd, const struct stat &status);

} // namespace platform
