/*
 * Connects to a FileReveal's revealed signal so that a failed reveal of a non-empty path list
 * shows the no-file-manager alert for the first path's parent folder.
 */
#include "shared/RevealFailureAlert.h"

#include "platform/Paths.h"
#include "platform/desktop/FileReveal.h"
#include "shared/VQAlertManager.h"

namespace shared {

void tellWhenRevealFails(platform::FileReveal *reveal)
{
    // Passing `reveal` as the context object ties the connection to its lifetime, so the lambda is
    // dropped when the reveal object is destroyed.
    QObject::connect(reveal, &platform::FileReveal::revealed, reveal, [](const QStringList &paths, bool ok) {
        if (!ok && !paths.isEmpty())
            VQAlertManager::showNoFileManagerAlert(platform::paths::parent(paths.constFirst()));
    });
}

} // namespace shared
