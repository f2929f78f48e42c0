#pragma once

// Asks the user to pick an existing vault folder (a folder named "*.vvault"). The program uses a
// modal file dialog (FileDialogVaultChooser); tests give scripted answers.

#include <QString>
#include <functional>
#include <optional>

namespace shared {

class VaultChooser
{
public:
    struct Request
    {
        QString startFolder;  // where the dialog opens
        QString selectedPath; // preselected, when set
        QString prompt;       // the accept button's title
        QString message;      // what the user is asked
        // Whether a picked vault folder may be chosen; none: any.
        std::function<bool(const QString &path)> accepts;
    };

    virtual ~VaultChooser() = default;
    // The chosen vault folder's path; nothing when the user cancelled.
    virtual std::optional<QString> chooseVault(const Request &request) = 0;
};

} // namespace shared
