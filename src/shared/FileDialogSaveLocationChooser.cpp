#include "shared/FileDialogSaveLocationChooser.h"

#include "platform/Paths.h"
#include "shared/DialogAtLock.h"
#include "shared/FileDialogMessage.h"
#include "shared/Localization.h"
#include "shared/StringAdditions.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace shared {

namespace {

class SaveFileDialog : public QFileDialog
{
public:
    explicit SaveFileDialog(const SaveLocationChooser::Request &request)
        : QFileDialog(request.window)
        , m_request(request)
    {
        setWindowModality(request.window ? Qt::WindowModal : Qt::ApplicationModal);
        // A lock closes it as cancelled (with the question it may be asking).
        setGivesWayToLock(this);
        // The dialog's own accept() decides what may be chosen: a native dialog would close first.
        setOption(QFileDialog::DontUseNativeDialog, true);
        // The question about replacing is asked here, for folders as well as files.
        setOption(QFileDialog::DontConfirmOverwrite, true);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        if (!request.startFolder.isEmpty())
            setDirectory(request.startFolder);
        if (!request.nameFieldLabel.isEmpty())
            setLabelText(QFileDialog::FileName, request.nameFieldLabel);
        if (!request.prompt.isEmpty())
            setLabelText(QFileDialog::Accept, request.prompt);
        if (!request.proposedName.isEmpty())
            selectFile(request.proposedName);
        if (!request.message.isEmpty())
            addFileDialogMessage(this, request.message, QStringLiteral("saveLocationMessage"));
    }

    QString chosenPath() const { return m_chosenPath; }

    void accept() override
    {
        const QStringList selected = selectedFiles();
        if (selected.size() != 1)
            return;
        const QString typed = selected.constFirst();
        const QFileInfo typedInfo(typed);
        // A folder that is not of the wanted kind is opened, as the dialog does.
        if (typedInfo.isDir() && !typedInfo.isSymLink() && !hasExtension(typed)) {
            QFileDialog::accept();
            return;
        }
        const QString path = hasExtension(typed) ? typed : typed + QLatin1Char('.') + m_request.extension;
        if (m_request.refusal) {
            if (const QString reason = m_request.refusal(path); !reason.isEmpty()) {
                QMessageBox::warning(this, windowTitle(), reason);
                return;
            }
        }
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            const QString question =
                formatWithArguments(localizedString(QT_TRANSLATE_NOOP(
                                        "Localizable", "“%@” already exists. Do you want to replace it?")),
                                    {info.fileName()});
            if (QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::Cancel,
                                      QMessageBox::Cancel) != QMessageBox::Yes)
                return;
        }
        m_chosenPath = path;
        QDialog::accept();
    }

private:
    bool hasExtension(const QString &path) const
    {
        return m_request.extension.isEmpty() || platform::paths::extension(path) == m_request.extension;
    }

    SaveLocationChooser::Request m_request;
    QString m_chosenPath;
};

} // namespace

std::optional<QString> FileDialogSaveLocationChooser::chooseSaveLocation(const Request &request)
{
    // On the heap: the window it is a sheet of may be dropped while it runs (a lock closes it and drops
    // the window from inside this loop), and takes the dialog with it.
    const QPointer<SaveFileDialog> dialog = new SaveFileDialog(request);
    const int answer = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const QString chosen = dialog->chosenPath();
    delete dialog.data();
    if (answer != QDialog::Accepted || chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace shared
