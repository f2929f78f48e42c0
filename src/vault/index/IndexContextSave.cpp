#include "vault/index/IndexContextSave.h"

#include "store/Context.h"

namespace vault {

bool saveIndexContext(store::Context &index, platform::Error *error)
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
        ok = index.save(&failure);
    });
    if (!ok)
        platform::setError(error, failure);
    return ok;
}

} // namespace vault
