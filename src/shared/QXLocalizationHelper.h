#pragma once

// Counted nouns in the interface language: picks the language once, maps it to one of five plural
// rules and looks up the text of the count's plural form under the key "PluralForm<form>_<noun>".

#include <QString>
#include <QtGlobal>

class QXLocalizationHelper
{
public:
    // Sets the language index from `localization` ("en", "ru", "pt-BR", ...).
    explicit QXLocalizationHelper(const QString &localization);

    // The one helper of the process, made on first use from the language of the translation it installs
    // (shared::installTranslations()).
    static QXLocalizationHelper &sharedInstance();

    // The index of a localization: en 0, ru 1, it 4, fr 5, es 6, pt-BR 8, pl 9, ja 10; de and every
    // other localization 0. Exact comparison.
    static quint32 languageIndexForLocalization(const QString &localization);

    quint32 currentLanguage() const { return m_currentLanguage; }
    void setCurrentLanguage(quint32 language) { m_currentLanguage = language; }

    // The plural rule of a language index; -1 above index 10.
    static qint32 pluralRuleForLanguage(quint32 language);
    // The form index 0, 1 or 2 of `count` under `rule`; 0 for every count under an unknown rule.
    static quint32 pluralFormFromCount(quint64 count, qint32 rule);

    // The localized text of the form that the current language gives `count`, such as "Items".
    QString formOfString(const QString &string, quint64 count) const;
    // The count, a blank and formOfString(): "2 Items".
    QString pluralFormFromString(const QString &string, quint64 count) const;
    // pluralFormFromString() for counts above 1, else formOfString() alone.
    QString smartFormFromString(const QString &string, quint64 count) const;

private:
    quint32 m_currentLanguage = 0;
};
