#include "shared/FileDialogVaultChooser.h"

#include "shared/DialogAtLock.h"

#include <QFileDialog>
#include <QFileInfo>

namespace shared {

namespace {

// A folder dialog whose accept button takes only vault folders the request allows.
class VaultFileDialog : public QFileDialog
{
public:
    explicit VaultFileDialog(const VaultChooser::Request &request)
        : m_accepts(request.accepts)
    {
        setWindowModality(Qt::ApplicationModal);
        // A lock closes it as cancelled.
        setGivesWayToLock(this);
        // The dialog's own accept() decides what may be chosen: a native dialog would close first.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
        setDirectory(request.startFolder);
        if (!request.selectedPath.isEmpty())
            selectFile(request.selectedPath);
        if (!request.prompt.isEmpty())
            setLabelText(QFileDialog::Accept, request.prompt);
        setWindowTitle(request.message);
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() != 1)
            return;
        const QFileInfo info(chosen.constFirst());
        if (!info.isDir() || info.isSymLink() || info.suffix() != QLatin1String("vvault"))
            return;
        if (m_accepts && !m_accepts(info.absoluteFilePath()))
            return;
        QFileDialog::accept();
    }

private:
    std::function<bool(const QString &)> m_accepts;
};

} // namespace

std::optional<QString> FileDialogVaultChooser::chooseVault(const Request &request)
{
    VaultFileDialog dialog(request);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.constFirst();
}

} // namespace shared
