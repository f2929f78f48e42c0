/*
 * Translates program texts with QCoreApplication::translate in the shared context. It installs one
 * QTranslator from the embedded translations, chosen for the system locale with an English file as
 * fallback. A mutex guards the install-once flag and the localization name that
 * preferredLocalization reports.
 */
#include "shared/Localization.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <mutex>

namespace shared {

namespace {

std::mutex g_mutex;
QString g_localization = QStringLiteral("en");
bool g_installed = false;

// "pt_BR" -> "pt-BR"; the language of the translation file names.
QString localizationName(const QString &language)
{
    QString name = language;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    return name;
}

} // namespace

QString localizedString(const char *key)
{
    return QCoreApplication::translate(kLocalizableContext, key);
}

QString localizedString(const QString &key)
{
    // translate takes a char pointer, so the key is converted to UTF-8 first; the byte array lives
    // until the call returns.
    const QByteArray utf8 = key.toUtf8();
    return QCoreApplication::translate(kLocalizableContext, utf8.constData());
}

QString installTranslations()
{
    std::lock_guard lock(g_mutex);
    if (g_installed)
        return g_localization;
    // Set before any attempt, so a failed install is never retried and later calls return the
    // unchanged name, en at first.
    g_installed = true;
    auto *app = QCoreApplication::instance();
    if (!app) {
        VLOG_WARN(QStringLiteral("Localization Error: no application to install the translations into"));
        return g_localization;
    }
    auto *translator = new QTranslator(app);
    const QString folder = QStringLiteral(":/translations");
    if (!translator->load(QLocale(), QStringLiteral("velmo"), QStringLiteral("_"), folder) &&
        !translator->load(QStringLiteral("velmo_en"), folder)) {
        VLOG_ERROR(QStringLiteral("Localization Error: cant load the translations"));
        delete translator;
        return g_localization;
    }
    QCoreApplication::installTranslator(translator);
    // An empty translator language leaves the name as it was.
    if (!translator->language().isEmpty())
        g_localization = localizationName(translator->language());
    return g_localization;
}

QString preferredLocalization()
{
    std::lock_guard lock(g_mutex);
    return g_localization;
}

} // namespace shared
