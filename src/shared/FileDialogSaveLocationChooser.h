#pragma once

// Chooses where to save in a non-native QFileDialog, a sheet (window-modal) of the request's window: the
// request's message above the files, its extension always added, places the request refuses explained
// and not accepted, and an existing entry replaced only when the user says so.

#include "shared/SaveLocationChooser.h"

namespace shared {

class FileDialogSaveLocationChooser : public SaveLocationChooser
{
public:
    std::optional<QString> chooseSaveLocation(const Request &request) override;
};

} // namespace shared
