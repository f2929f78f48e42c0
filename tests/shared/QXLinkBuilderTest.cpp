/*
 * Checks the tracking links built from a Sources pair: the settings supply the base address and
 * the languages, and the campaign manager supplies the campaign value. The fixture points the
 * process-wide application name and version at fixed values so that the expected URLs can be
 * written out in full. It restores those values after each test. Each test then changes single
 * settings or campaign files and reads back the query string, the preferred languages or the base
 * address.
 */
#include "shared/QXLinkBuilder.h"

#include "TestSupport.h"
#include "platform/Settings.h"
#include "shared/QXSystemInfo.h"
#include "shared/QXTulvexCampaignManager.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

namespace {

class QXLinkBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application name and version are global to the process, so they are saved here and
        // put back in TearDown; otherwise later tests would see Velmo 2.0.0.
        m_name = QCoreApplication::applicationName();
        m_version = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationName(QStringLiteral("Velmo"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0.0"));
        settings = std::make_unique<platform::Settings>(dir.file(QStringLiteral("settings.conf")));
        settings->setValue(QXLinkBuilder::kTDSBaseURLKey, QStringLiteral("https://go.example.test/"));
        settings->setValue(QXLinkBuilder::kLanguagesKey,
                           QStringList{QStringLiteral("en-US"), QStringLiteral("fr")});
        // The campaign file does not exist yet, so this manager starts with no campaign, as
        // CampaignFromFileOrSettings first asserts.
        campaign = std::make_unique<QXTulvexCampaignManager>(*settings, dir.file(QStringLiteral("campaign")));
        // Sources holds only raw pointers into the unique_ptrs above, which own both objects; a
        // test that uses another manager builds its own Sources, as withFile does.
        sources = {settings.get(), campaign.get()};
    }
    void TearDown() override
    {
        QCoreApplication::setApplicationName(m_name);
        QCoreApplication::setApplicationVersion(m_version);
    }

    QString os() const { return QXSystemInfo::sharedInstance().osVersion(); }

    testsupport::TempDir dir;
    std::unique_ptr<platform::Settings> settings;
    std::unique_ptr<QXTulvexCampaignManager> campaign;
    QXLinkBuilder::Sources sources;

private:
    QString m_name;
    QString m_version;
};

} // namespace

TEST_F(QXLinkBuilderTest, ActionLinkCarriesTheStandardParametersAndEndsWithASeparator)
{
    // The expected URL embeds os() verbatim, so the test first insists that it is a dotted
    // three-part number, which needs no escaping in the query.
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(os()).hasMatch())
        << qPrintable(os());
    const QUrl url = QXLinkBuilder::tdsURLWithAction(QStringLiteral("velmo2faqs"), {}, sources);
    ASSERT_TRUE(url.isValid());
    // Fixes the parameter order (action, product, version, os, lang), the comma-joined languages
    // from the setting, and the trailing separator after lang.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral(
                  "https://go.example.test/index.php?7&action=velmo2faqs&product=Velmo&version=2.0.0&os=") +
                  os() + QStringLiteral("&lang=en-US,fr&"));

    const QUrl withParams = QXLinkBuilder::tdsURLWithAction(
        QStringLiteral("velmo2support"), {{QStringLiteral("topic"), QStringLiteral("lost vault & key")}},
        sources);
    // Extra parameters follow the trailing separator: the space is escaped as %20, while the
    // ampersand inside the value is left as is.
    EXPECT_TRUE(withParams.toString(QUrl::FullyEncoded)
                    .endsWith(QStringLiteral("&lang=en-US,fr&topic=lost%20vault%20&%20key")));
}

TEST_F(QXLinkBuilderTest, LanguagesAreTheFirstThree)
{
    // Only the first three entries are used, joined by commas: four languages give "de,en,fr", one
    // gives itself, and an empty list gives an empty string.
    const std::pair<QStringList, const char *> cases[] = {
        {{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("it")},
         "de,en,fr"},
        {{QStringLiteral("ja")}, "ja"},
        {{}, ""},
    };
    for (const auto &[languages, expected] : cases) {
        settings->setValue(QXLinkBuilder::kLanguagesKey, languages);
        EXPECT_EQ(QXLinkBuilder::preferredLanguages(sources), QString::fromUtf8(expected));
    }
}

TEST_F(QXLinkBuilderTest, CampaignFromFileOrSettings)
{
    // No file, no setting: no "tkc".
    EXPECT_FALSE(campaign->campaignString().has_value());
    // With neither a campaign file nor a stored setting, the tracking parameters carry no tkc key
    // at all.
    EXPECT_FALSE(QXLinkBuilder::standardURLTrackingParameters(sources).contains(QStringLiteral("tkc")));

    // A value stored by an earlier build.
    settings->setValue(QXTulvexCampaignManager::kCampaignKey, QStringLiteral("spring24"));
    // The stored setting alone is enough to put tkc at the end of the parameters, even though this
    // manager read no file.
    EXPECT_TRUE(
        QXLinkBuilder::standardURLTrackingParameters(sources).endsWith(QStringLiteral("&tkc=spring24")));

    // The first field of the file, trimmed, wins; saveCampaigns stores it.
    const std::pair<const char *, const char *> files[] = {
        {"  summer, winter\n", "summer"}, {"solo", "solo"}, {" \n", ""}};
    for (const auto &[content, expected] : files) {
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("campaign")), QByteArray(content)));
        QXTulvexCampaignManager fromFile(*settings, dir.file(QStringLiteral("campaign")));
        EXPECT_EQ(fromFile.campaignString(), std::optional<QString>(QString::fromUtf8(expected)));
        fromFile.saveCampaigns();
        EXPECT_EQ(settings->stringValue(QXTulvexCampaignManager::kCampaignKey), QString::fromUtf8(expected));
        const QXLinkBuilder::Sources withFile = {settings.get(), &fromFile};
        EXPECT_TRUE(QXLinkBuilder::standardURLTrackingParameters(withFile).endsWith(
            QStringLiteral("&tkc=") + QString::fromUtf8(expected)));
    }
}

TEST_F(QXLinkBuilderTest, WithoutAPlainServiceAddressThereIsNoLink)
{
    // Each entry lacks a plain http(s) scheme-plus-host form: it is empty, has no scheme, uses
    // another scheme, or carries a path, a user or a query. Each one must leave the base empty and
    // both derived links invalid.
    const char *bases[] = {"",
                           "go.example.test",
                           "ftp://go.example.test",
                           "https://go.example.test/path",
                           "https://user@go.example.test",
                           "https://go.example.test?x=1"};
    for (const char *base : bases) {
        settings->setValue(QXLinkBuilder::kTDSBaseURLKey, QString::fromUtf8(base));
        EXPECT_TRUE(QXLinkBuilder::tdsBaseURL(sources).isEmpty()) << base;
        EXPECT_FALSE(QXLinkBuilder::tdsURLWithAction(QStringLiteral("velmo2faqs"), {}, sources).isValid())
            << base;
        EXPECT_FALSE(QXLinkBuilder::privacyPolicyURL(sources).isValid()) << base;
    }
    // An IP address with a port and no trailing slash is accepted. The privacy link carries only
    // its action, without the product, version, os or language parameters.
    settings->setValue(QXLinkBuilder::kTDSBaseURLKey, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(QXLinkBuilder::privacyPolicyURL(sources).toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:8080/index.php?7&action=privacypolicy"));
}
