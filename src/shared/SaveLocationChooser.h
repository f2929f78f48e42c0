#pragma once

// Asks the user where to save a new entry (a vault folder): a name in a folder, with a fixed extension.
// The program uses a window-modal QFileDialog (FileDialogSaveLocationChooser); tests give scripted
// answers.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace shared {

class SaveLocationChooser
{
public:
    struct Request
    {
        QWidget *window = nullptr; // the panel is a sheet of this window; none: application-modal
        QString message;           // what the user is asked (may have several lines)
        QString nameFieldLabel;    // the label of the name field
        QString proposedName;      // the name offered, without its extension
        QString prompt;            // the accept button's title
        QString extension;         // without the dot; always added to the chosen name
        QString startFolder;       // where the panel opens; empty: the panel's own choice
        // Why a chosen path may not be used (the panel says so and stays open); empty: it may.
        std::function<QString(const QString &path)> refusal;
    };

    virtual ~SaveLocationChooser() = default;
    // The chosen path, ending with the extension; nothing when the user cancelled. An entry that exists
    // at the path is only returned after the user agreed to replace it.
    virtual std::optional<QString> chooseSaveLocation(const Request &request) = 0;
};

} // namespace shared
