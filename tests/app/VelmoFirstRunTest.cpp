// The velmo program's first run, driven as a user drives it (see VelmoProcessTest): a home without a
// vault, the first-run window walked with the mouse and the keyboard up to the primary vault's
// creation, a file hidden, the application quit by closing its window, and the next start opened
// with the password chosen on the first run.

#include "VelmoProcessTest.h"
#include "platform/Settings.h"
#include "vault/VQVault.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("first-run-5820");
const QString kHint = QStringLiteral("the old bakery");
// Typed into the save dialog in place of the name it proposes.
const QString kVaultName = QStringLiteral("Keepsakes");

// The first-run window's layout (WBTutorialWindow), in its own coordinates: the window's size, the
// button that goes on through the pages and, on the password page, creates the vault, and the two
// password fields of the password page once it has slid in.
constexpr QSize kTutorialSize{600, 440};
constexpr QPoint kContinueButton{237 + 60, 440 - 20 - 12};
constexpr QRect kPasswordField{290, 70 + 96, 260, 30};
constexpr QRect kVerifyField{290, 70 + 148, 260, 30};
constexpr int kPresentationPages = 5;

// The quit tried the tray-only mode that "Keep Running" asks for, and found no tray.
const QString kNoTrayToStayIn =
    QStringLiteral("App Info: no tray icon to stay in; the application keeps its windows");

// The settings key of the privacy-policy consent.
const QString kPrivacyPolicyAcceptedKey = QStringLiteral("TKPrivacyPolicyAccepted");
const QString kPasswordHintKey = QStringLiteral("PasswordHint");
const QString kKeepAssistantAlertWasShownKey = QStringLiteral("KeepAssistantAlertWasShown");

// A row of `image` from `left` to `right` (exclusive) in one colour; that colour, else nothing.
std::optional<QRgb> uniformRow(const QImage &image, int y, int left, int right)
{
    const QRgb first = image.pixel(left, y);
    for (int x = left + 1; x < right; ++x) {
        if (image.pixel(x, y) != first)
            return std::nullopt;
    }
    return first;
}

class VelmoFirstRunTest : public VelmoProcessTest
{
protected:
    QString vaultPath() const
    {
        return documents() + QLatin1Char('/') + kVaultName + QStringLiteral(".vvault");
    }

    // The password field shows its focus ring: a thick band along its top edge, where the unfocused
    // repetition field below shows only its fill. Read from the screen, so it also tells that the
    // password page has finished sliding in (the field is given the focus only then).
    bool passwordFieldShowsFocus(const QString &tutorial) const
    {
        const QRect area = kPasswordField.united(kVerifyField);
        const QImage image = m_display.grab(tutorial, area);
        if (image.isNull())
            return false;
        // Away from the rounded corners; the fill is read right of the placeholder texts.
        const int left = 10;
        const int right = kPasswordField.width() - 10;
        const int textEnd = kPasswordField.width() * 3 / 4;
        const int middle = kPasswordField.height() / 2;
        const int passwordTop = kPasswordField.top() - area.top();
        const int verifyTop = kVerifyField.top() - area.top();
        const std::optional<QRgb> ring = uniformRow(image, passwordTop + 2, left, right);
        const std::optional<QRgb> verifyEdge = uniformRow(image, verifyTop + 2, left, right);
        const std::optional<QRgb> verifyFill = uniformRow(image, verifyTop + middle, textEnd, right);
        const std::optional<QRgb> passwordFill = uniformRow(image, passwordTop + middle, textEnd, right);
        return ring && verifyEdge && verifyFill && passwordFill && *verifyEdge == *verifyFill &&
               *passwordFill == *verifyFill && *ring != *verifyFill;
    }

    ::testing::AssertionResult click(const QString &window, const QPoint &point)
    {
        QString error;
        if (!m_display.click(window, point, &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult closeWindow(const QString &window)
    {
        QString error;
        if (!m_display.closeWindow(window, &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST_F(VelmoFirstRunTest, CreatesThePrimaryVaultHidesAFileAndOpensWithThatPasswordNextTime)
{
    const QString file = home() + QStringLiteral("/Desktop/plans.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "meet at noon\n"));
    const QString origin = QFileInfo(file).canonicalFilePath();

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();

    // Before anything else the privacy policy is asked for; Return accepts it.
    QString consent;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &consent));
    ASSERT_TRUE(focus(consent));
    ASSERT_TRUE(pressKeys(consent, {QStringLiteral("Return")}));

    // The first-run window comes in place of the gate.
    QString tutorial;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &tutorial, {consent}));
    const std::optional<QSize> size = m_display.windowSize(tutorial);
    ASSERT_TRUE(size) << diagnostics();
    EXPECT_EQ(size->width(), kTutorialSize.width()) << diagnostics();
    EXPECT_EQ(size->height(), kTutorialSize.height()) << diagnostics();
    EXPECT_EQ(logCount(kGateShown), 0) << diagnostics();

    // Through the pages to the password page, which takes the focus once it is in.
    for (int page = 0; page < kPresentationPages; ++page)
        ASSERT_TRUE(click(tutorial, kContinueButton));
    ASSERT_TRUE(focus(tutorial));
    ASSERT_TRUE(waitFor([&] { return passwordFieldShowsFocus(tutorial); }))
        << "the password field never showed its focus" << diagnostics();

    // The password, its repetition and a hint; "Create Vault" asks where the vault goes.
    ASSERT_TRUE(typeInto(tutorial, kPassword));
    ASSERT_TRUE(pressKeys(tutorial, {QStringLiteral("Tab")}));
    ASSERT_TRUE(typeInto(tutorial, kPassword));
    ASSERT_TRUE(pressKeys(tutorial, {QStringLiteral("Tab")}));
    ASSERT_TRUE(typeInto(tutorial, kHint));
    ASSERT_TRUE(click(tutorial, kContinueButton));

    // The dialog opens in Documents with a name in its field: another name is typed over it.
    QString saveDialog;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Save As$"), &saveDialog));
    ASSERT_TRUE(pressKeys(saveDialog, {QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(typeInto(saveDialog, kVaultName));
    ASSERT_TRUE(pressKeys(saveDialog, {QStringLiteral("Return")}));

    // The vault is made there and opened; the first-run window gives way to the main window.
    ASSERT_TRUE(waitForLog(kUnlocked, 0)) << diagnostics();
    EXPECT_TRUE(QFileInfo(vaultPath()).isDir()) << diagnostics();
    EXPECT_FALSE(QFileInfo::exists(documents() + QStringLiteral("/MyVault.vvault")));
    QString mainWindow;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &mainWindow, {tutorial}));
    EXPECT_TRUE(waitFor([&] {
        return !m_display.visibleWindows(QStringLiteral("^Velmo$")).contains(tutorial);
    })) << diagnostics();

    // A second start hands a file over; it goes into the new vault.
    ASSERT_NO_FATAL_FAILURE(handOverAndExpectHidden(file, vaultPath()));

    // Closing the main window quits: nothing is visible, and with no tray for the assistant to stay in
    // the one question of a first quit is whether usage statistics may be sent (the panel closed without
    // agreeing is a no). Whether to keep the assistant is asked at a quit where it can stay.
    ASSERT_TRUE(closeWindow(mainWindow));
    QString statistics;
    ASSERT_TRUE(waitForProgramWindow(&statistics, {mainWindow}));
    ASSERT_TRUE(closeWindow(statistics));
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(velmo, 0));
    EXPECT_EQ(logCount(kNoTrayToStayIn), 0) << diagnostics();
    EXPECT_FALSE(platform::Settings(settingsFile()).boolValue(kKeepAssistantAlertWasShownKey));
    EXPECT_EQ(platform::Settings(settingsFile()).stringValue(kPasswordHintKey).toStdString(),
              kHint.toStdString());
    EXPECT_TRUE(platform::Settings(settingsFile()).boolValue(kPrivacyPolicyAcceptedKey));
    EXPECT_TRUE(platform::Settings(settingsFile()).contains(QStringLiteral("VQTrackApp")));
    EXPECT_FALSE(platform::Settings(settingsFile()).boolValue(QStringLiteral("VQTrackApp")));

    // The next start shows the gate, which opens with the password of the first run; closing the
    // main window now quits without a question.
    QProcess *again = startVelmo({});
    ASSERT_TRUE(again->waitForStarted(kLimitMs)) << again->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    ASSERT_NO_FATAL_FAILURE(unlock(kPassword));
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &mainWindow, {gate}));
    ASSERT_TRUE(closeWindow(mainWindow));
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(again, 1));

    // The file is a hidden item of the primary vault.
    const VQVault::Ptr vault = VQVault::initWithURL(vaultPath());
    ASSERT_TRUE(vault && vault->openWithPassword(kPassword, nullptr));
    const QList<VQItem::Ptr> items = vault->items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.constFirst()->originPath(), origin);
    EXPECT_TRUE(items.constFirst()->isHidden());
    vault->unload();
}
