#include "mainwindow/commands/FileDialogFileChooser.h"

#include "shared/Localization.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

namespace mainwindow {

namespace {

// A file dialog whose Open button takes what is selected in its file list, files and folders alike,
// or the names typed into its name field; a double click on a folder still opens it. Only the file
// list counts: the side panel of places and the completer's list keep selections of their own, which
// are no choice of files.
class FilesAndFoldersDialog : public QFileDialog
{
public:
    explicit FilesAndFoldersDialog(QWidget *parent)
        : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::DontResolveSymlinks, true);
        setFileMode(QFileDialog::ExistingFiles);
        setWindowTitle(shared::localizedString("Add Files"));
        // Folders can be selected together with files in both views of the folder (list and details,
        // which share one selection).
        for (const char *name : {"listView", "treeView"}) {
            if (auto *view = findChild<QAbstractItemView *>(QLatin1String(name)))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }

    void accept() override
    {
        QStringList existing;
        // The file list's selection as full paths, else the typed names (resolved in the folder shown).
        for (const QString &path : selectedFiles()) {
            // A link counts as itself, whatever it points to.
            const QFileInfo info(path);
            if (info.exists() || info.isSymLink())
                existing.append(path);
        }
        if (existing.isEmpty())
            return;
        m_chosen = existing;
        QDialog::accept();
    }

    QStringList chosen() const { return m_chosen; }

private:
    QStringList m_chosen;
};

} // namespace

void FileDialogFileChooser::chooseFilesAndFolders(QWidget *parent,
                                                  std::function<void(const QStringList &)> done)
{
    auto *dialog = new FilesAndFoldersDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (result == QDialog::Accepted && !dialog->chosen().isEmpty())
            done(dialog->chosen());
    });
    dialog->open();
}

} // namespace mainwindow
