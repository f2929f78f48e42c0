/*
 * Checks the localization helper's table of language indexes, its plural rules, and the singular
 * and plural texts it reads from the installed translations. A language name maps to an index, an
 * index maps to a plural rule, and the rule turns a count into a form number. The form number
 * selects a translated string, or the key itself when none exists. Translations are installed once
 * for the whole suite.
 */
#include "shared/QXLocalizationHelper.h"

#include "shared/Localization.h"

#include <gtest/gtest.h>

namespace {

class QXLocalizationHelperTest : public ::testing::Test
{
protected:
    // Runs once before the suite, so every test reads the same installed translations.
    static void SetUpTestSuite() { shared::installTranslations(); }
};

} // namespace

TEST_F(QXLocalizationHelperTest, LanguageIndexes)
{
    // Only exact tags have their own index: "pt-BR" gives 8 but "pt" gives 0. Unknown or empty
    // names also give 0, the same index as "en".
    const std::pair<const char *, quint32> cases[] = {{"en", 0}, {"ru", 1},    {"it", 4},      {"fr", 5},
                                                      {"es", 6}, {"pt-BR", 8}, {"pl", 9},      {"ja", 10},
                                                      {"de", 0}, {"pt", 0},    {"zh-Hans", 0}, {"", 0}};
    for (const auto &[name, index] : cases)
        EXPECT_EQ(QXLocalizationHelper::languageIndexForLocalization(QString::fromUtf8(name)), index) << name;
}

TEST_F(QXLocalizationHelperTest, PluralFormsOfEachRule)
{
    struct Case
    {
        quint32 language;
        std::vector<std::pair<quint64, quint32>> countsAndForms;
    };
    // Index 1 is the one "ru" maps to above. Under its rule, 1 and 21 take form 0; 2, 22 and 104
    // take form 1; and 5, 11–14, 111, 112 and 0 take form 2, so the teens never count as 1 to 4.
    const Case cases[] = {
        {0, {{0, 1}, {1, 0}, {2, 1}, {21, 1}}}, // English
        {5, {{0, 0}, {1, 0}, {2, 1}}},          // French
        {8, {{0, 0}, {1, 0}, {5, 1}}},          // Brazilian Portuguese
        {1,
         {{1, 0},
          {21, 0},
          {2, 1},
          {22, 1},
          {104, 1},
          {5, 2},
          {11, 2},
          {12, 2},
          {14, 2},
          {111, 2},
          {112, 2},
          {0, 2}}},
        {9, {{1, 0}, {2, 1}, {3, 1}, {4, 1}, {0, 2}, {5, 2}, {22, 2}}}, // Polish
        {10, {{0, 0}, {1, 0}, {2, 0}, {100, 0}}},                       // Japanese
        {11, {{0, 0}, {1, 0}, {7, 0}}},                                 // beyond the table
    };
    for (const Case &c : cases) {
        const qint32 rule = QXLocalizationHelper::pluralRuleForLanguage(c.language);
        for (const auto &[count, form] : c.countsAndForms)
            EXPECT_EQ(QXLocalizationHelper::pluralFormFromCount(count, rule), form)
                << "language " << c.language << " count " << count;
    }
    // Indexes past the table give rule -1, under which every count above took form 0. Index 7 has
    // no entry in the name table but still has rule 0.
    EXPECT_EQ(QXLocalizationHelper::pluralRuleForLanguage(11), -1);
    EXPECT_EQ(QXLocalizationHelper::pluralRuleForLanguage(7), 0);
}

TEST_F(QXLocalizationHelperTest, EnglishTextsComeFromTheTranslations)
{
    QXLocalizationHelper helper(QStringLiteral("en"));
    EXPECT_EQ(helper.formOfString(QStringLiteral("Item"), 1), QStringLiteral("Item"));
    // pluralFormFromString always puts the count in front, even for 1 ("1 day").
    // smartFormFromString leaves the number out for 0 ("Notes") and 1 ("Note"), and writes it from
    // 2 up ("5 minutes").
    EXPECT_EQ(helper.pluralFormFromString(QStringLiteral("Item"), 2), QStringLiteral("2 Items"));
    EXPECT_EQ(helper.smartFormFromString(QStringLiteral("Note"), 0), QStringLiteral("Notes"));
    EXPECT_EQ(helper.smartFormFromString(QStringLiteral("Note"), 1), QStringLiteral("Note"));
    EXPECT_EQ(helper.smartFormFromString(QStringLiteral("minute"), 5), QStringLiteral("5 minutes"));
    EXPECT_EQ(helper.pluralFormFromString(QStringLiteral("day"), 1), QStringLiteral("1 day"));

    QXLocalizationHelper german(QStringLiteral("de"));
    // German is not in the table, so it falls back to index 0 and reads the English texts.
    EXPECT_EQ(german.currentLanguage(), 0u);
    EXPECT_EQ(german.smartFormFromString(QStringLiteral("hour"), 3), QStringLiteral("3 hours"));
}

TEST_F(QXLocalizationHelperTest, MissingFormShowsItsKey)
{
    QXLocalizationHelper helper(QStringLiteral("en"));
    // A form with no translation comes back as its lookup key: the form number is put into a
    // PluralForm prefix in front of the text.
    EXPECT_EQ(helper.formOfString(QStringLiteral("Thing"), 2), QStringLiteral("PluralForm1_Thing"));
    // Index 12 is past the table, so its rule makes every count form 0, which returns the singular
    // text for 5 and for 0 alike.
    helper.setCurrentLanguage(12);
    EXPECT_EQ(helper.formOfString(QStringLiteral("Item"), 5), QStringLiteral("Item"));
    EXPECT_EQ(helper.formOfString(QStringLiteral("Item"), 0), QStringLiteral("Item"));
}

TEST_F(QXLocalizationHelperTest, UntranslatedTextReadsAsItself)
{
    // With only English installed, the preferred localization is "en". Strings missing from the
    // translations come back unchanged, including one with a typographic apostrophe.
    EXPECT_EQ(shared::preferredLocalization(), QStringLiteral("en"));
    EXPECT_EQ(shared::localizedString("Vault repair complete!"), QStringLiteral("Vault repair complete!"));
    EXPECT_EQ(shared::localizedString(QStringLiteral("You’re here")), QStringLiteral("You’re here"));
}
