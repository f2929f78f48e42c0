#pragma once

// Shows an alert as an application-modal QMessageBox: default button rightmost, then the alternate
// and the other button; Escape answers with the alternate button when there is one.

#include "shared/AlertPresenter.h"

class QMessageBox;

namespace shared {

class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    AlertResponse run(const AlertDescription &alert) override;

    // The message box for `alert`, not yet run; the caller owns it. Each button carries its code in
    // the property "alertButtonCode".
    static QMessageBox *makeMessageBox(const AlertDescription &alert);
};

} // namespace shared
