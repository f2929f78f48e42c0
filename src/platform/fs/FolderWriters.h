#pragma once

// Whether an account other than the running one may write into a folder: what decides whether someone
// else could rename an entry of it away. Root aside (it may do anything anyway), that is:
// - its owner, when that is another account, whatever the mode says (an owner changes it at will);
// - everyone, by the mode;
// - an account or a group that the folder's access-control list gives the right to write (the list's
//   mask allowing it), or, without such a list, its group by the mode.
// A group counts as the user's own only when it is the user's primary group and no other account is
// in it: neither named among its members nor having it as its own primary group. What cannot be read
// (the list, the accounts) counts as writable by others.

#include <sys/stat.h>

namespace platform {

// `folderFd` is open on the folder (O_PATH is enough), `status` its fstat.
bool othersMayWriteFolder(int folderFd, const struct stat &status);

} // namespace platform
