#pragma once

// The last step of every save of the vault's model: the vault's index context written to the index
// file, while the caller waits, so that the caller learns whether its change is stored. The index
// of a vault that was unloaded has no file any more; a save then fails with an error of its own
// rather than being dropped.

#include "platform/Error.h"

#include <functional>

namespace store {
class Context;
}

namespace vault {

// Saves `index` (the vault's root index context) on its queue. False with `error` when the save
// fails or the vault was unloaded; logging is the caller's. `changes`, when given, runs first on the
// same queue (changes made in the index context itself, written in the same save); false from it
// fails the save with the error it set.
bool saveIndexContext(store::Context &index, platform::Error *error = nullptr,
                      const std::function<bool(store::Context &, platform::Error *)> &changes = {});

} // namespace vault
