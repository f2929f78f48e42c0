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

// A file dialog whose Open button takes what is selected, files and folders alike; a double click
// on a folder still opens it.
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
        // Folders can be selected together with files in both views.
        for (QAbstractItemView *view : findChildren<QAbstractItemView *>())
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }

    QStringList chosenPaths() const
    {
        QStringList paths;
        const QDir folder = directory();
        for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
            if (!view->isVisible() || !view->selectionModel())
                continue;
            for (const QModelIndex &index : view->selectionModel()->selectedRows()) {
                const QString path = folder.absoluteFilePath(index.data().toString());
                if (!paths.contains(path))
                    paths.append(path);
            }
        }
        // Names typed into the name field.
        if (paths.isEmpty())
            paths = selectedFiles();
        return paths;
    }

    void accept() override
    {
        QStringList existing;
        for (const QString &path : chosenPaths()) {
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
