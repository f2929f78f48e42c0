#pragma once

// Addresses of the web pages the program opens. Every page is reached through the link-redirect
// service by an action name ("velmo2faqs", ...), with tracking parameters that describe the running
// program, the user's languages and the campaign. The service's scheme and host are the setting
// "QXLinkBuilderTDSBaseURL" (e.g. "https://go.example"); while it is empty or not a plain http(s)
// address every link is an invalid QUrl and nothing is opened.

#include <QLatin1String>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class QXTulvexCampaignManager;
namespace platform {
class Settings;
}

namespace shared {
// Where the link builder reads its settings and campaign; null members mean the shared ones.
struct LinkSources
{
    platform::Settings *settings = nullptr;
    QXTulvexCampaignManager *campaign = nullptr;
};
} // namespace shared

class QXLinkBuilder
{
public:
    QXLinkBuilder() = delete;

    static constexpr QLatin1String kTDSBaseURLKey{"QXLinkBuilderTDSBaseURL"};
    // Overrides the user's interface languages for the "lang" parameter (a list of language tags).
    static constexpr QLatin1String kLanguagesKey{"AppleLanguages"};

    using Parameters = QList<QPair<QString, QString>>;

    using Sources = shared::LinkSources;

    // The configured base address followed by "/index.php?7"; empty when none is configured.
    static QString tdsBaseURL(const Sources &sources = {});

    // base + "&action=" + action + "&" + standard parameters + "&" + extra parameters.
    static QUrl tdsURLWithAction(const QString &action, const Parameters &params = {},
                                 const Sources &sources = {});

    // "product", "version", "os", "lang" and, when a campaign is known, "tkc".
    static Parameters standardURLTrackingParametersDictionary(const Sources &sources = {});
    static QString standardURLTrackingParameters(const Sources &sources = {});

    // The first three of the user's languages, joined with ",".
    static QString preferredLanguages(const Sources &sources = {});

    // The privacy policy: base + "&action=privacypolicy", without tracking parameters.
    static QUrl privacyPolicyURL(const Sources &sources = {});
};
