#pragma once

// Chooses one folder in an application-modal QFileDialog (folders only, no title of its own).

#include "shared/FolderChooser.h"

namespace shared {

class FileDialogFolderChooser : public FolderChooser
{
public:
    std::optional<QString> chooseFolder() override;
};

} // namespace shared
