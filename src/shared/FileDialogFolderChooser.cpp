/*
 * Runs a blocking, application-modal, directory-only QFileDialog and returns the first selected
 * path, or nothing when it is cancelled, rejected by a lock, or ends with nothing selected.
 */
#include "shared/FileDialogFolderChooser.h"

#include "shared/DialogAtLock.h"

#include <QFileDialog>

namespace shared {

std::optional<QString> FileDialogFolderChooser::chooseFolder()
{
    QFileDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    // A lock closes it as cancelled.
    setGivesWayToLock(&dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.constFirst();
}

} // namespace shared
