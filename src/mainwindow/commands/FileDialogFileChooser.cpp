#include "mainwindow/commands/FileDialogFileChooser.h"

#include "shared/DialogAtLock.h"
#include "shared/Localization.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace mainwindow {

namespace {

// A file dialog whose Open button takes what is selected in its file list, files and folders alike,
// or the names typed into its name field; a double click on a folder still opens it. Only the file
// list counts: the side panel of places and the completer's list keep selections of their own, which
// are no choice of files. As in every file dialog, a folder typed into the name field and confirmed
// (Return or Open) is gone into, never chosen: only what the user picked in the list, or a typed file,
// is an answer.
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
        // which share one selection). A click or a key in them makes the list's selection the user's
        // answer again, whatever the name field still says.
        for (const char *name : {"listView", "treeView"}) {
            if (auto *view = findChild<QAbstractItemView *>(QLatin1String(name))) {
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
                view->installEventFilter(this);
                view->viewport()->installEventFilter(this);
            }
        }
        // Typing selects matching entries in the list as it goes: the typed text stays the answer.
        m_nameField = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (m_nameField)
            connect(m_nameField, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    }

    void accept() override
    {
        if (const QString folder = typedFolder(); !folder.isEmpty()) {
            goInto(folder);
            return;
        }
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
            m_typed = false;
            break;
        default:
            break;
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // The folder named by the text the user typed into the name field: one name ("~/" and paths
    // relative to the folder shown included) of an existing folder. Empty otherwise.
    QString typedFolder() const
    {
        if (!m_typed || !m_nameField)
            return {};
        QString text = m_nameField->text();
        if (text.isEmpty() || text.contains(QLatin1Char('"')))
            return {};
        if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
            text = QDir::homePath() + text.mid(1);
        const QFileInfo info(QDir::cleanPath(QDir(directory()).absoluteFilePath(text)));
        // A link is chosen as itself, unless a closing "/" asks for the folder it leads to.
        if (!info.isDir() || (info.isSymLink() && !text.endsWith(QLatin1Char('/'))))
            return {};
        return QDir::cleanPath(info.absoluteFilePath());
    }

    void goInto(const QString &folder)
    {
        m_typed = false;
        setDirectory(folder);
        if (m_nameField)
            m_nameField->clear();
        for (const char *name : {"listView", "treeView"}) {
            if (auto *view = findChild<QAbstractItemView *>(QLatin1String(name));
                view && view->selectionModel())
                view->selectionModel()->clearSelection();
        }
        Q_EMIT directoryEntered(folder);
    }

    QLineEdit *m_nameField = nullptr;
    bool m_typed = false;
    QStringList m_chosen;
};

} // namespace

void FileDialogFileChooser::chooseFilesAndFolders(QWidget *parent,
                                                  std::function<void(const QStringList &)> done)
{
    auto *dialog = new FilesAndFoldersDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // A lock closes it as cancelled: nothing is added.
    shared::setGivesWayToLock(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (result == QDialog::Accepted && !dialog->chosen().isEmpty())
            done(dialog->chosen());
    });
    dialog->open();
}

} // namespace mainwindow
