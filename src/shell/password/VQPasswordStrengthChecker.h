#pragma once

// Scores a password Weak, Moderate or Strong from four simple tests: punctuation, letters with digits,
// more than three characters, both cases. The first-run window and the password change show the score
// while the user types.

#include <QString>

class VQPasswordStrengthChecker
{
public:
    enum Strength : uint { Weak = 0, Moderate = 1, Strong = 2 };

    // The strength, and its localized title ("Weak", "Moderate", "Strong") in `title` when given.
    static Strength strengthOfPassword(const QString &password, QString *title = nullptr);
};
