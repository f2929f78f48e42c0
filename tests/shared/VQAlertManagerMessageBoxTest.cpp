// The alert catalogue shown through the program's real QMessageBox presenter: names reach the screen
// as plain text.

#include "AlertTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QUrl>

using testsupport::NextMessageBox;

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

class VQAlertManagerMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VQAlertManager::Services services; // no presenter: the real message box
        services.folderChooser = &chooser;
        services.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        m_previous = VQAlertManager::setServices(services);
    }
    void TearDown() override { VQAlertManager::setServices(m_previous); }

    QList<QVariantMap> events;
    testsupport::ScriptedFolderChooser chooser;

private:
    VQAlertManager::Services m_previous;
};

} // namespace

TEST_F(VQAlertManagerMessageBoxTest, NamesAreShownAsPlainText)
{
    const QString link = u8("<a href=\"https://example.com/\">x</a>");
    struct Shown
    {
        QString text;
        Qt::TextFormat format;
        bool opensLinks;
    };
    auto showAndRead = [](const std::function<void()> &raise) {
        QList<Shown> labels;
        QString checkbox;
        NextMessageBox box([&](QMessageBox *shown) {
            for (QLabel *label : shown->findChildren<QLabel *>()) {
                if (!label->text().isEmpty())
                    labels.append({label->text(), label->textFormat(), label->openExternalLinks()});
            }
            if (shown->checkBox())
                checkbox = shown->checkBox()->text();
            NextMessageBox::closeWindow(shown);
        });
        raise();
        EXPECT_TRUE(box.acted);
        return std::pair(labels, checkbox);
    };
    auto expectPlain = [&](const QList<Shown> &labels, const QString &expected) {
        bool found = false;
        for (const Shown &label : labels) {
            SCOPED_TRACE(label.text.toStdString());
            EXPECT_EQ(label.format, Qt::PlainText);
            EXPECT_FALSE(label.opensLinks);
            found = found || label.text == expected;
        }
        EXPECT_TRUE(found) << expected.toStdString();
    };

    // In the informative text: the path of a folder that contains a vault.
    const QString folder = u8("/srv/") + link;
    auto [informative, noCheckbox] =
        showAndRead([&] { VQAlertManager::showContainsVaultAlert(QUrl::fromLocalFile(folder)); });
    expectPlain(informative, u8("The folder  ") + folder + u8("  contains vault in use. You cant hide it"));
    EXPECT_TRUE(noCheckbox.isEmpty());

    // In the message text: an item's title.
    auto [message, unused] = showAndRead([&] { VQAlertManager::showFileIsMissingAlert(link); });
    expectPlain(message, u8("\"") + link + u8("\" could not be located."));

    // Both texts and the checkbox of a prepared alert.
    shared::AlertDescription alert = VQAlertManager::itemMayBeUsedAlertWithFile(link, link);
    alert.informativeText = link;
    alert.showsSuppressionButton = true;
    alert.suppressionButtonTitle = link;
    auto [prepared, checkbox] = showAndRead([&] { VQAlertManager::runAlert(alert); });
    expectPlain(prepared, link);
    expectPlain(prepared, alert.messageText);
    EXPECT_EQ(checkbox.toStdString(), link.toStdString());
}
