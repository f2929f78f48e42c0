#pragma once

// How many threads work on the independent files of one tree at once (the encryptor, the
// decryptor, the check of a stored tree), and how many files may wait for them: bounded, so that a
// run holds few descriptors and little memory whatever the size of the tree and of the machine.

namespace vault {

// The machine's cores, at least 2 and at most 8.
int treeWorkerCount();

// The files handed to a tree's workers and not yet done: enough to keep them busy.
int treePendingFileLimit();

} // namespace vault
