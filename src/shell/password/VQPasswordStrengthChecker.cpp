/*
 * Computes a password's score from four yes-or-no tests and maps it to Weak, Moderate or Strong.
 */
#include "shell/password/VQPasswordStrengthChecker.h"

#include "shared/Localization.h"

VQPasswordStrengthChecker::Strength VQPasswordStrengthChecker::strengthOfPassword(const QString &password,
                                                                                  QString *title)
{
    bool punctuation = false, letter = false, digit = false, upper = false, lower = false;
    for (const QChar c : password) {
        punctuation = punctuation || c.isPunct();
        upper = upper || c.isUpper();
        lower = lower || c.isLower();
        digit = digit || c.category() == QChar::Number_DecimalDigit;
    }
    letter = upper || lower;
    // For example, "abc1" scores 2 (letters with a digit, longer than three) and is Moderate;
    // "Ab1!x" scores 4 and is Strong; "abc" scores 0 and is Weak.
    const int score =
        int(punctuation) + int(letter && digit) + int(password.size() > 3) + int(upper && lower);
    const Strength strength = score <= 1 ? Weak : score == 2 ? Moderate : Strong;
    if (title) {
        static const char *const titles[] = {"Weak", "Moderate", "Strong"};
        *title = shared::localizedString(titles[strength]);
    }
    return strength;
}
