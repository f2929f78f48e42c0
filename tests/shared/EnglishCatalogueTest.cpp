// The English catalogue as the program shows it: where the alerts' source texts name places of another
// desktop, the catalogue gives the words of a Linux desktop.

#include "AlertTestSupport.h"
#include "shared/Localization.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QUrl>
#include <functional>
#include <vector>

using testsupport::AlertFixture;

namespace {

// The compiled English catalogue, installed for one test and taken out again.
class EnglishCatalogueTest : public AlertFixture
{
protected:
    void SetUp() override
    {
        AlertFixture::SetUp();
        ASSERT_TRUE(m_translator.load(QStringLiteral(":/translations/velmo_en.qm")));
        ASSERT_TRUE(QCoreApplication::installTranslator(&m_translator));
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&m_translator);
        AlertFixture::TearDown();
    }

    // The message and informative text of the one alert `raise` shows.
    QString shownText(const std::function<void()> &raise)
    {
        presenter.shown.clear();
        raise();
        EXPECT_EQ(presenter.shown.size(), 1);
        if (presenter.shown.isEmpty())
            return QString();
        const shared::AlertDescription &alert = presenter.shown.constFirst().alert;
        return alert.messageText + QLatin1Char('\n') + alert.informativeText;
    }

private:
    QTranslator m_translator;
};

TEST_F(EnglishCatalogueTest, AlertsNameTheLinuxDesktopsPlaces)
{
    using M = VQAlertManager;
    struct Case
    {
        const char *name;
        std::function<void()> raise;
        const char *shown;
    };
    const std::vector<Case> cases = {
        {"remove one item", [] { M::showDeletingItemAlertCount(1); },
         "The item will remain in its original location in the file manager."},
        {"remove items", [] { M::showDeletingItemAlertCount(2); },
         "The items will remain in their original locations in the file manager."},
        {"keep the assistant", [] { M::showKeepAssistantAlert(); },
         "Would you like to keep the Velmo assistant running in your tray?"},
        {"a folder holding a vault",
         [] { M::showContainsVaultAlert(QUrl::fromLocalFile(QStringLiteral("/srv/a"))); },
         "A folder that holds a vault cannot be hidden.\nThe folder /srv/a contains a vault in use. You "
         "can’t "
         "hide it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = shownText(c.raise);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.shown))) << text.toStdString();
        for (const char *foreign : {"Finder", "menu bar", "Dock", "cant ", "  ", "..."})
            EXPECT_FALSE(text.contains(QLatin1String(foreign))) << foreign << " in " << text.toStdString();
    }
}

// Titles of menus and buttons: the Linux desktop's word for a preview, and an ellipsis where a command
// asks for more.
TEST_F(EnglishCatalogueTest, TitlesUseTheLinuxDesktopsWordsAndTheEllipsis)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Quick Look", "Preview"},
        {"Preferences...", "Preferences…"},
        {"Show All in Velmo...", "Show All in Velmo…"},
        {"Show Velmo to Add Files...", "Show Velmo to Add Files…"},
        {"Locate Vault...", "Locate Vault…"},
        {"Processing...", "Processing…"},
        {"Back Up Velmo password in Keychain", "Back Up Velmo password in keyring"},
    };
    for (const auto &[source, shown] : cases)
        EXPECT_EQ(shared::localizedString(source), QString::fromUtf8(shown)) << source;
}

} // namespace
