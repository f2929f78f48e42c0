#include "shell/password/VQPasswordStrengthChecker.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordStrengthChecker, ScoresFourTests)
{
    struct Case
    {
        const char *password;
        VQPasswordStrengthChecker::Strength strength;
        const char *title;
    };
    using S = VQPasswordStrengthChecker;
    const Case cases[] = {
        {"", S::Weak, "Weak"},
        {"abc", S::Weak, "Weak"},          // nothing
        {"abcd", S::Weak, "Weak"},         // length
        {"ABCD", S::Weak, "Weak"},         // length
        {"aB", S::Weak, "Weak"},           // both cases
        {"abc1", S::Moderate, "Moderate"}, // letters with a digit, length
        {"aB1", S::Moderate, "Moderate"},  // letters with a digit, both cases
        {"aBc1", S::Strong, "Strong"},     // three tests
        {"aB1!", S::Strong, "Strong"},     // all four
        {"a.", S::Weak, "Weak"},           // punctuation alone
        {"a+$1", S::Moderate, "Moderate"}, // symbols are not punctuation
        {"éÉ٣x", S::Strong, "Strong"},     // letters and digits of any script
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        QString title;
        EXPECT_EQ(S::strengthOfPassword(QString::fromUtf8(c.password), &title), c.strength);
        EXPECT_EQ(title, QString::fromLatin1(c.title));
    }
}

} // namespace
