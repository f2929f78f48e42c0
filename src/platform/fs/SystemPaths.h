#pragma once

// The user's folders that the vaults need: the application's data folder (the "Library" folder)
// and the real home folder of the user running the process.

#include <QString>

namespace platform {

// The application's data folder: $XDG_DATA_HOME/Velmo, or ~/.local/share/Velmo when XDG_DATA_HOME is
// unset or not absolute. It is not created. Empty when no home folder is known.
QString userLibraryURL();

// The home folder of the process's real user from the password database, whatever $HOME says.
// Looked up on the first call and kept; empty (and looked up again next time) when the entry has none.
// Safe to call from any thread.
QString homeDir();

} // namespace platform
