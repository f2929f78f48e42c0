#pragma once

// Picks a vault folder in an application-modal QFileDialog: only folders named "*.vvault" that the
// request accepts can be chosen.

#include "shared/VaultChooser.h"

namespace shared {

class FileDialogVaultChooser : public VaultChooser
{
public:
    std::optional<QString> chooseVault(const Request &request) override;
};

} // namespace shared
