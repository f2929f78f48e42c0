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
};

} // namespace shared
