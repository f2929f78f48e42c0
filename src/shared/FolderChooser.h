#pragma once

// Asks the user for one existing folder. The program uses a modal QFileDialog
// (FileDialogFolderChooser); tests give scripted answers.

#include <QString>
#include <optional>

namespace shared {

class FolderChooser
{
public:
    virtual ~FolderChooser() = default;
    // The chosen folder's path; nothing when the user cancelled.
    virtual std::optional<QString> chooseFolder() = 0;
};

} // namespace shared
