#pragma once

// Runs one alert modally and reports the answer. The program shows alerts through QMessageBox
// (MessageBoxAlertPresenter); tests give scripted answers and record what was shown.

#include "shared/AlertDescription.h"

namespace shared {

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    virtual AlertResponse run(const AlertDescription &alert) = 0;
    // Closes every alert up now that gives way to a lock (all but those the lock comes over); each
    // run() answers with closedForLock.
    virtual void closeAlertsGivingWayToLock() {}
    // Closes every alert up now, those the lock comes over too (the run ends); each run() answers with
    // closedForLock.
    virtual void closeEveryAlert() { closeAlertsGivingWayToLock(); }
    // Whether one of the alerts it runs takes the input now.
    virtual bool isAlertInFront() const { return false; }
};

} // namespace shared
