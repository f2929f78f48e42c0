#pragma once

// The marketing campaign identifier that travels with every outbound link: the first field of the
// embedded resource ":/campaign" when the build carries one, else the setting "TKCampaign".

#include <QLatin1String>
#include <QString>
#include <optional>

namespace platform {
class Settings;
}

class QXTulvexCampaignManager
{
public:
    static constexpr QLatin1String kCampaignKey{"TKCampaign"};

    // Reads the campaign file (`campaignFile`, normally ":/campaign") at once.
    explicit QXTulvexCampaignManager(platform::Settings &settings,
                                     const QString &campaignFile = QStringLiteral(":/campaign"));

    // The manager of the process over the user's settings, made on first use.
    static QXTulvexCampaignManager &sharedInstance();

    // Takes the first comma-separated field of the trimmed file as the campaign; a missing or
    // unreadable file changes nothing.
    void readCampaignsFromFile();

    // The campaign; when none is known yet, the one stored under "TKCampaign". Empty optional: none.
    std::optional<QString> campaignString();
    void setCampaignString(const std::optional<QString> &campaign) { m_campaign = campaign; }

    // Stores a known campaign under "TKCampaign" and writes the settings to disk.
    void saveCampaigns();

private:
    platform::Settings &m_settings;
    QString m_campaignFile;
    std::optional<QString> m_campaign;
};
