/*
 * Runs an optional change and then the save on the index context's queue, blocks until both
 * finish, and reports a failure through the caller's error.
 */
#include "vault/index/IndexContextSave.h"

#include "store/Context.h"

namespace vault {

bool saveIndexContext(store::Context &index, platform::Error *error,
                      const std::function<bool(store::Context &, platform::Error *)> &changes)
{
    bool ok = false;
    platform::Error failure;
    index.performAndWait([&] {
        if (!index.hasStore()) {
            failure = platform::Error::app(
                -1, QStringLiteral("Vault Error: the index is closed because the vault was unloaded; the "
                                   "change is not stored"));
            return;
        }
        // Short-circuit: a change that fails skips the save, and the error it set is the one
        // reported.
        ok = (!changes || changes(index, &failure)) && index.save(&failure);
    });
    if (!ok)
        platform::setError(error, failure);
    return ok;
}

} // namespace vault
