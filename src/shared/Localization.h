#pragma once

// The program's translations: compiled Qt Linguist files embedded under ":/translations", keyed by
// the English text in the context "Localizable". A key without a translation reads as itself.

#include <QString>

class QCoreApplication;

namespace shared {

// The context that every program text is translated in.
inline constexpr char kLocalizableContext[] = "Localizable";

// The translation of `key` (UTF-8 English text) for the interface language; `key` itself when none.
QString localizedString(const char *key);
QString localizedString(const QString &key);

// Loads the translation that best fits the user's interface languages (English when none fits) and
// installs it into the application. Once per process; later calls only return the result. Returns the
// localization in use, such as "en", "ru" or "pt-BR".
QString installTranslations();

// The localization chosen by installTranslations(), "en" before it ran.
QString preferredLocalization();

} // namespace shared
