#include "shell/preferences/VaultLocationChooser.h"

#include "shared/DialogAtLock.h"
#include "shared/FileDialogMessage.h"

#include <QFileDialog>
#include <QMessageBox>

namespace shell {

namespace {

class FolderDialog : public QFileDialog
{
public:
    explicit FolderDialog(const VaultLocationChooser::Request &request)
        : QFileDialog(request.window)
        , m_refusal(request.refusal)
    {
        setObjectName(QStringLiteral("vaultLocationDialog"));
        setWindowModality(request.window ? Qt::WindowModal : Qt::ApplicationModal);
        // A lock closes it as cancelled (with the refusal it may be telling): the vault stays.
        shared::setGivesWayToLock(this);
        // The dialog's own accept() decides what may be chosen: a native dialog would close first.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::ShowDirsOnly, true);
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        if (!request.title.isEmpty())
            setWindowTitle(request.title);
        if (!request.prompt.isEmpty())
            setLabelText(QFileDialog::Accept, request.prompt);
        if (!request.startFolder.isEmpty())
            setDirectory(request.startFolder);
        if (!request.message.isEmpty())
            shared::addFileDialogMessage(this, request.message, QStringLiteral("vaultLocationMessage"));
    }

    QString chosenFolder() const { return m_chosen; }

    void accept() override
    {
        const QStringList selected = selectedFiles();
        if (selected.size() != 1)
            return;
        const QString folder = selected.constFirst();
        if (m_refusal) {
            if (const QString reason = m_refusal(folder); !reason.isEmpty()) {
                // On the heap as well: this dialog may go while the box is up.
                auto *box =
                    new QMessageBox(QMessageBox::Warning, windowTitle(), reason, QMessageBox::Ok, this);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->exec();
                return;
            }
        }
        m_chosen = folder;
        QDialog::accept();
    }

private:
    std::function<QString(const QString &)> m_refusal;
    QString m_chosen;
};

} // namespace

VaultLocationChooser::VaultLocationChooser(Request request)
    : m_request(std::move(request))
{}

std::optional<QString> VaultLocationChooser::chooseFolder()
{
    // On the heap: the window it is modal to may be deleted while it runs (the lock drops the
    // Preferences window from inside this loop), and takes the dialog with it.
    const QPointer<FolderDialog> dialog = new FolderDialog(m_request);
    m_dialog = dialog.data();
    const int answer = dialog->exec();
    m_dialog = nullptr;
    if (!dialog)
        return std::nullopt;
    const QString chosen = dialog->chosenFolder();
    delete dialog.data();
    if (answer != QDialog::Accepted || chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace shell
