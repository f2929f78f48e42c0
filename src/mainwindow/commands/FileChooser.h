#pragma once

// Asks the user for files and folders to add, several at once. The program uses a window-modal,
// non-native QFileDialog (FileDialogFileChooser); tests give scripted answers.

#include <QStringList>
#include <functional>

class QWidget;

namespace mainwindow {

class FileChooser
{
public:
    virtual ~FileChooser() = default;
    // Opens over `parent` and returns at once; `done` runs on the main thread with the chosen paths
    // (links as they are, not resolved) once the user chose, and never when the user cancelled.
    virtual void chooseFilesAndFolders(QWidget *parent, std::function<void(const QStringList &)> done) = 0;
};

} // namespace mainwindow
