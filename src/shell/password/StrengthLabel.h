#pragma once

// The live strength meter under a new-password field: a label that shows the password's strength title in
// the colour of its score, hidden while the field is empty.

#include "shell/password/VQPasswordStrengthChecker.h"

#include <QColor>
#include <array>
#include <optional>

class QLabel;

namespace shell {

// The label's colour for Weak, Moderate and Strong.
using StrengthColors = std::array<QColor, 3>;

// Shows the strength of `password` on `label`; an empty password hides the label and gives no score.
std::optional<VQPasswordStrengthChecker::Strength> showStrength(QLabel *label, const QString &password,
                                                                const StrengthColors &colors);

} // namespace shell
