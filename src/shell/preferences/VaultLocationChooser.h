#pragma once

// The folder chooser of the primary vault's move: a non-native QFileDialog for folders only, with a
// title, a message above the files, its own accept button title and a start folder. A folder the
// request refuses is explained in a message box while the dialog stays open.

#include "shared/FolderChooser.h"

#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace shell {

class VaultLocationChooser : public shared::FolderChooser
{
public:
    struct Request
    {
        QWidget *window = nullptr; // the dialog is modal to this window; none: application-modal
        QString title;
        QString message;     // above the files (may have several lines)
        QString prompt;      // the accept button's title
        QString startFolder; // empty: the dialog's own choice
        // Why a chosen folder may not be used (the dialog says so and stays open); empty: it may.
        std::function<QString(const QString &folder)> refusal;
    };

    explicit VaultLocationChooser(Request request);

    std::optional<QString> chooseFolder() override;

    // The dialog while it runs (tests drive it); null otherwise.
    QWidget *dialog() const { return m_dialog; }

private:
    Request m_request;
    QPointer<QWidget> m_dialog;
};

} // namespace shell
