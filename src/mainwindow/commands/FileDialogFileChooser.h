#pragma once

// Chooses files and folders together, several at once, in a non-native QFileDialog opened modal to
// its parent window (the desktop's own dialogs choose either files or folders, never both). Links are
// chosen as links.

#include "mainwindow/commands/FileChooser.h"

namespace mainwindow {

class FileDialogFileChooser : public FileChooser
{
public:
    void chooseFilesAndFolders(QWidget *parent, std::function<void(const QStringList &)> done) override;
};

} // namespace mainwindow
