#pragma once

// Shows an alert as an application-modal QMessageBox: default button rightmost, then the alternate
// and the other button; Return and Enter press the alert's return button; every text plain. Escape and the
// close button answer with the alert's safe answer, whether or not a button carries it. The boxes up now are
// known to every presenter, so that a lock closes those that give way to it, whichever presenter runs them.

#include "shared/AlertPresenter.h"

class QMessageBox;

namespace shared {

class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    AlertResponse run(const AlertDescription &alert) override;
    void closeAlertsGivingWayToLock() override;
    void closeEveryAlert() override;
    bool isAlertInFront() const override;

    // The message box for `alert`, not yet run; the caller owns it. Each button carries its code in
    // the property "alertButtonCode".
    static QMessageBox *makeMessageBox(const AlertDescription &alert);

private:
    static void closeBoxes(bool lockComesOverToo);
};

} // namespace shared
