/*
 * Turns a count and a noun key into localized text in three steps. The localization name becomes a
 * language index, the index picks a plural rule, and the rule maps the count to a form index that
 * prefixes the key looked up in the translations. The language is fixed when the helper is made,
 * and sharedInstance() takes it from the translation it installs. setCurrentLanguage() can change
 * it later; every other method is a pure lookup.
 */
#include "shared/QXLocalizationHelper.h"

#include "shared/Localization.h"

#include <QCoreApplication>
#include <array>
#include <utility>

namespace {

// The plural keys of the program's counted nouns, listed for the translation files. English uses
// forms 0 and 1; languages with three forms use form 2 as well.
[[maybe_unused]] const char *const kPluralKeys[] = {
    QT_TRANSLATE_NOOP("Localizable", "PluralForm0_Item"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm1_Item"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm2_Item"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm0_Note"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm1_Note"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm2_Note"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm0_second"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm1_second"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm2_second"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm0_minute"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm1_minute"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm2_minute"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm0_hour"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm1_hour"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm2_hour"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm0_day"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm1_day"),
    QT_TRANSLATE_NOOP("Localizable", "PluralForm2_day"),
};

} // namespace

QXLocalizationHelper::QXLocalizationHelper(const QString &localization)
    : m_currentLanguage(languageIndexForLocalization(localization))
{}

QXLocalizationHelper &QXLocalizationHelper::sharedInstance()
{
    static QXLocalizationHelper instance(shared::installTranslations());
    return instance;
}

quint32 QXLocalizationHelper::languageIndexForLocalization(const QString &localization)
{
    // Indexes 2, 3 and 7 have no localization here, so only setCurrentLanguage() reaches them. An
    // unmatched name such as "pt" or "en-GB" falls through to 0.
    static const std::array<std::pair<const char *, quint32>, 9> kIndexes = {{{"en", 0},
                                                                              {"ru", 1},
                                                                              {"it", 4},
                                                                              {"fr", 5},
                                                                              {"es", 6},
                                                                              {"ja", 10},
                                                                              {"de", 0},
                                                                              {"pt-BR", 8},
                                                                              {"pl", 9}}};
    for (const auto &[name, index] : kIndexes) {
        if (localization == QLatin1String(name))
            return index;
    }
    return 0;
}

qint32 QXLocalizationHelper::pluralRuleForLanguage(quint32 language)
{
    // Indexed by language: en, it and es use rule 1, ru rule 3, fr and pt-BR rule 2, pl rule 4,
    // and ja rule 0. Index 11 or above gives -1, which pluralFormFromCount() treats as unknown.
    static const std::array<qint32, 11> kRules = {1, 3, 3, 1, 1, 2, 1, 0, 2, 4, 0};
    return language < kRules.size() ? kRules[language] : -1;
}

quint32 QXLocalizationHelper::pluralFormFromCount(quint64 count, qint32 rule)
{
    switch (rule) {
    case 1:
        // Rule 1: only exactly one is singular, so 0 takes form 1.
        return count == 1 ? 0 : 1;
    case 2:
        // Rule 2: zero and one share form 0.
        return count <= 1 ? 0 : 1;
    case 3: {
        // Rule 3 looks at the last two digits. 21 gives form 0 and 22 gives form 1. 12 and 25 give
        // form 2, and so does 111, because its last two digits are 11.
        const quint64 lastDigit = count % 10;
        const quint64 lastTwo = count % 100;
        if (lastDigit == 1 && lastTwo != 11)
            return 0;
        if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 10 || lastTwo > 19))
            return 1;
        return 2;
    }
    case 4:
        // Rule 4 looks at the whole count, not its last digits: 3 gives form 1 but 23 gives form
        // 2.
        if (count == 1)
            return 0;
        if (count >= 2 && count <= 4)
            return 1;
        return 2;
    default:
        return 0;
    }
}

QString QXLocalizationHelper::formOfString(const QString &string, quint64 count) const
{
    const quint32 form = pluralFormFromCount(count, pluralRuleForLanguage(m_currentLanguage));
    // For a count of 5 under rule 3, the key is "PluralForm2_" plus the noun, for example
    // "PluralForm2_Item".
    return shared::localizedString(QStringLiteral("PluralForm%1_").arg(form) + string);
}

QString QXLocalizationHelper::pluralFormFromString(const QString &string, quint64 count) const
{
    return QString::number(count) + QLatin1Char(' ') + formOfString(string, count);
}

QString QXLocalizationHelper::smartFormFromString(const QString &string, quint64 count) const
{
    // Counts 0 and 1 get the word alone, with no number in front; 2 gets "2 " followed by the
    // word.
    return count > 1 ? pluralFormFromString(string, count) : formOfString(string, count);
}
