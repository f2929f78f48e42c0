/*
 * Holds the campaign in memory, filled from the campaign file at construction or later from the
 * settings, and writes it back only when saveCampaigns() is called.
 */
#include "shared/QXTulvexCampaignManager.h"

#include "platform/Settings.h"
#include "shared/DefaultSettings.h"
#include "shared/StringAdditions.h"

#include <QFile>

QXTulvexCampaignManager::QXTulvexCampaignManager(platform::Settings &settings, const QString &campaignFile)
    : m_settings(settings)
    , m_campaignFile(campaignFile)
{
    readCampaignsFromFile();
}

QXTulvexCampaignManager &QXTulvexCampaignManager::sharedInstance()
{
    static QXTulvexCampaignManager instance(shared::defaultSettings());
    return instance;
}

void QXTulvexCampaignManager::readCampaignsFromFile()
{
    QFile file(m_campaignFile);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QString text = shared::trimWhiteSpace(QString::fromUtf8(file.readAll()));
    // QString::split returns at least one field, so an empty file sets an empty but present
    // campaign, which then hides the stored one.
    const QStringList fields = text.split(QLatin1Char(','));
    if (!fields.isEmpty())
        m_campaign = fields.constFirst();
}

std::optional<QString> QXTulvexCampaignManager::campaignString()
{
    // The setting is read once; after that the cached value is returned even if the setting
    // changes.
    if (!m_campaign && m_settings.contains(kCampaignKey))
        m_campaign = m_settings.stringValue(kCampaignKey);
    return m_campaign;
}

void QXTulvexCampaignManager::saveCampaigns()
{
    if (const std::optional<QString> campaign = campaignString())
        m_settings.setValue(kCampaignKey, *campaign);
    m_settings.sync();
}
