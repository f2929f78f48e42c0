#pragma once

// The last step of every save of the vault's model: the vault's index context written to the index
// file, while the caller waits, so that the caller learns whether its change is stored. The index
// of a vault that was unloaded has no file any more; a save then fails with an error of its own
// rather than being dropped.

#include "platform/Error.h"

namespace store {
class Context;
}

namespace vault {

// Saves `index` (the vault's root index context) on its queue. False with `error` when the save
// fails or the vault was unloaded; logging is the caller's.
bool saveIndexContext(store::Context &index, platform::Error *error = nullptr);

} // namespace vault
