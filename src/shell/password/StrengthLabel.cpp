/*
 * Scores a password with the strength checker and shows its title on the label in that score's
 * colour, or hides the label and gives no score when the password is empty.
 */
#include "shell/password/StrengthLabel.h"

#include <QLabel>

namespace shell {

std::optional<VQPasswordStrengthChecker::Strength> showStrength(QLabel *label, const QString &password,
                                                                const StrengthColors &colors)
{
    if (password.isEmpty()) {
        label->hide();
        return std::nullopt;
    }
    QString title;
    const VQPasswordStrengthChecker::Strength strength =
        VQPasswordStrengthChecker::strengthOfPassword(password, &title);
    QPalette palette = label->palette();
    // The Strength value, 0 to 2, indexes the three colours directly.
    palette.setColor(QPalette::WindowText, colors[strength]);
    label->setPalette(palette);
    label->setText(title);
    label->show();
    return strength;
}

} // namespace shell
