/*
 * Builds outbound links as text and parses them only at the end. tdsBaseURL() checks the
 * configured base, and tdsURLWithAction() and privacyPolicyURL() append to it. The tracking
 * parameters come from the application's name and version, QXSystemInfo, the languages setting or
 * the system locale, and the campaign manager. Null members of Sources fall back to the shared
 * settings and campaign manager, so callers and tests can pass their own.
 */
#include "shared/QXLinkBuilder.h"

#include "platform/Settings.h"
#include "shared/DefaultSettings.h"
#include "shared/QXSystemInfo.h"
#include "shared/QXTulvexCampaignManager.h"
#include "shared/StringAdditions.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

platform::Settings &settingsOf(const QXLinkBuilder::Sources &sources)
{
    return sources.settings ? *sources.settings : shared::defaultSettings();
}

QXTulvexCampaignManager &campaignOf(const QXLinkBuilder::Sources &sources)
{
    return sources.campaign ? *sources.campaign : QXTulvexCampaignManager::sharedInstance();
}

QUrl urlOf(const QString &text)
{
    if (text.isEmpty())
        return QUrl();
    // The text is parsed as already percent-encoded, in strict mode. Anything that fails becomes
    // an empty QUrl, the same value as an unconfigured base, so callers need only one check.
    QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace

QString QXLinkBuilder::tdsBaseURL(const Sources &sources)
{
    QString text = settingsOf(sources).stringValue(kTDSBaseURLKey).trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const bool valid = !text.isEmpty() && url.isValid() &&
                       (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
                       !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() &&
                       !url.hasFragment() && url.userInfo().isEmpty();
    return valid ? text + QStringLiteral("/index.php?7") : QString();
}

QUrl QXLinkBuilder::tdsURLWithAction(const QString &action, const Parameters &params, const Sources &sources)
{
    const QString base = tdsBaseURL(sources);
    if (base.isEmpty())
        return QUrl();
    return urlOf(base + QStringLiteral("&action=") + shared::escapeForURL(action) + QLatin1Char('&') +
                 standardURLTrackingParameters(sources) + QLatin1Char('&') +
                 shared::URLParamsStringWithDictionary(params));
}

QXLinkBuilder::Parameters QXLinkBuilder::standardURLTrackingParametersDictionary(const Sources &sources)
{
    Parameters parameters;
    parameters.append({QStringLiteral("product"), QCoreApplication::applicationName()});
    parameters.append({QStringLiteral("version"), QCoreApplication::applicationVersion()});
    parameters.append({QStringLiteral("os"), QXSystemInfo::sharedInstance().osVersion()});
    parameters.append({QStringLiteral("lang"), preferredLanguages(sources)});
    // A campaign that is present but empty is still sent as "tkc"; only an empty optional leaves
    // it out.
    if (const std::optional<QString> campaign = campaignOf(sources).campaignString())
        parameters.append({QStringLiteral("tkc"), *campaign});
    return parameters;
}

QString QXLinkBuilder::standardURLTrackingParameters(const Sources &sources)
{
    return shared::URLParamsStringWithDictionary(standardURLTrackingParametersDictionary(sources));
}

QString QXLinkBuilder::preferredLanguages(const Sources &sources)
{
    platform::Settings &settings = settingsOf(sources);
    // A stored languages list wins even when it is empty, which gives an empty "lang". For
    // example, ["de-DE","en-US","fr","it"] becomes "de-DE,en-US,fr".
    const QStringList languages = settings.contains(kLanguagesKey)
                                      ? settings.value(kLanguagesKey).toStringList()
                                      : QLocale::system().uiLanguages();
    return QStringList(languages.mid(0, 3)).join(QLatin1Char(','));
}

QUrl QXLinkBuilder::privacyPolicyURL(const Sources &sources)
{
    const QString base = tdsBaseURL(sources);
    return base.isEmpty() ? QUrl() : urlOf(base + QStringLiteral("&action=privacypolicy"));
}
