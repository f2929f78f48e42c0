// The menus' validation as a table: every command against locked or unlocked, a modal running or
// not, and the previous version's data present or absent.

#include "shell/menus/MenuValidation.h"

#include "shell/menus/AppCommand.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using shell::AppCommand;

struct Row
{
    AppCommand command;
    const char *name;
    // Enabled: unlocked, locked, unlocked under a modal, locked under a modal.
    bool unlocked, locked, modalUnlocked, modalLocked;
};

// With the previous version's data present and a primary vault in place.
const Row kRows[] = {
    {AppCommand::About, "About", true, true, true, true},
    {AppCommand::Terms, "Terms", true, true, false, false},
    {AppCommand::Preferences, "Preferences", true, false, true, false},
    {AppCommand::ChangePassword, "Change Password", true, false, false, false},
    {AppCommand::Migrate, "Migrate", true, false, false, false},
    {AppCommand::HideAll, "Hide All", true, true, false, false},
    {AppCommand::UnhideAll, "Unhide All", true, false, false, false},
    {AppCommand::Lock, "Lock", true, false, false, false},
    {AppCommand::CloseWindow, "Close Window", true, true, false, false},
    // Under a modal Quit could not go on: it is disabled, not left to do nothing.
    {AppCommand::Quit, "Quit", true, true, false, false},
    {AppCommand::ShowCounter, "Show Counter", true, false, false, false},
    {AppCommand::ShowIndicator, "Show Indicator", true, false, false, false},
    {AppCommand::UserGuide, "Velmo Help", true, true, false, false},
    {AppCommand::Faqs, "FAQs", true, true, false, false},
    {AppCommand::ContactSupport, "Contact Support", true, true, false, false},
    {AppCommand::SuggestFeature, "Suggest a Feature", true, true, false, false},
    {AppCommand::Tutorial, "Tutorial", true, true, false, false},
    {AppCommand::DebugAnalytics, "Debug Analytics", true, true, false, false},
};

shell::MenuState stateOf(bool locked, bool modal, bool oldData)
{
    shell::MenuState state;
    state.locked = locked;
    state.runningModal = modal;
    state.defaultVaultExists = true;
    state.migrationOffered = true;
    state.previousDataPresent = oldData;
    state.previousName = oldData ? QStringLiteral("Velmo 1 and Quarnest") : QString();
    state.helpLinksConfigured = true;
    return state;
}

} // namespace

TEST(MenuValidationTest, EveryCommandByLockModalAndPreviousData)
{
    QSet<AppCommand> covered;
    for (const Row &row : kRows)
        covered.insert(row.command);
    ASSERT_EQ(covered.size(), shell::appCommandTable().size()) << "a command without a row";

    for (const Row &row : kRows) {
        for (const bool oldData : {true, false}) {
            for (const bool locked : {false, true}) {
                for (const bool modal : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << row.name << (locked ? ", locked" : ", unlocked")
                                 << (modal ? ", modal" : "") << (oldData ? ", old data" : ", no old data"));
                    const shell::MenuItemState item =
                        shell::validateMenuItem(row.command, stateOf(locked, modal, oldData));
                    bool enabled = modal ? (locked ? row.modalLocked : row.modalUnlocked)
                                         : (locked ? row.locked : row.unlocked);
                    if (row.command == AppCommand::Migrate) {
                        EXPECT_EQ(item.visible, oldData);
                        // Hidden, it answers yes (nothing to press) unless a modal runs.
                        if (!oldData)
                            enabled = !modal;
                        EXPECT_EQ(item.title, oldData
                                                  ? QStringLiteral("Migrate Files from Velmo 1 and Quarnest")
                                                  : QString());
                    } else {
                        EXPECT_TRUE(item.visible);
                        EXPECT_TRUE(item.title.isEmpty());
                    }
                    EXPECT_EQ(item.enabled, enabled);
                }
            }
        }
    }
}

TEST(MenuValidationTest, CounterViewIsCheckedByTheSetting)
{
    for (const bool counter : {false, true}) {
        shell::MenuState state = stateOf(false, false, false);
        state.showCounterNearGroup = counter;
        EXPECT_EQ(shell::validateMenuItem(AppCommand::ShowCounter, state).checked, counter);
        EXPECT_EQ(shell::validateMenuItem(AppCommand::ShowIndicator, state).checked, !counter);
        // Under a modal the marks still tell the setting.
        state.runningModal = true;
        EXPECT_EQ(shell::validateMenuItem(AppCommand::ShowCounter, state).checked, counter);
    }
    EXPECT_FALSE(shell::validateMenuItem(AppCommand::Lock, stateOf(false, false, false)).checked.has_value());
}

TEST(MenuValidationTest, TheTutorialWaitsForAPrimaryVaultAndNoImportHidesItsItem)
{
    shell::MenuState state = stateOf(false, false, false);
    state.defaultVaultExists = false;
    EXPECT_FALSE(shell::validateMenuItem(AppCommand::Tutorial, state).enabled);

    // Without the import, its item is hidden even where old data would be.
    state = stateOf(false, false, true);
    state.migrationOffered = false;
    EXPECT_FALSE(shell::validateMenuItem(AppCommand::Migrate, state).visible);
}

// The Help menu's web pages are offered only with a configured link service; Velmo Help, the program's
// own, always is.
TEST(MenuValidationTest, WebPagesWithoutAnAddressAreNotOffered)
{
    shell::MenuState state = stateOf(false, false, false);
    state.helpLinksConfigured = false;
    for (const AppCommand command :
         {AppCommand::Faqs, AppCommand::ContactSupport, AppCommand::SuggestFeature}) {
        SCOPED_TRACE(shell::appCommandInfo(command).title);
        EXPECT_FALSE(shell::validateMenuItem(command, state).visible);
    }
    EXPECT_TRUE(shell::validateMenuItem(AppCommand::UserGuide, state).visible);
    EXPECT_TRUE(shell::validateMenuItem(AppCommand::UserGuide, state).enabled);
}

// The privacy-policy window is a modal whose other answer is to quit: Quit stays there, and only there.
TEST(MenuValidationTest, QuitStaysWhileThePrivacyPolicyAsks)
{
    shell::MenuState state = stateOf(true, true, false);
    state.askingForConsent = true;
    EXPECT_TRUE(shell::validateMenuItem(AppCommand::Quit, state).enabled);
    EXPECT_FALSE(shell::validateMenuItem(AppCommand::Lock, state).enabled);
    state.askingForConsent = false;
    EXPECT_FALSE(shell::validateMenuItem(AppCommand::Quit, state).enabled);
}
