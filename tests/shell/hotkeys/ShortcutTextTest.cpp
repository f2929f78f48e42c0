// The text of a hot key as the user reads it: the desktop's words and order, the same in Preferences and
// in Velmo Help.

#include "shell/hotkeys/ShortcutText.h"

#include "shell/hotkeys/StoredShortcut.h"
#include "shell/hotkeys/VQGlobalShortcutController.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Each case pairs a combination with its expected text, and the output order stays Shift, Ctrl,
// Alt, Super however the modifiers are ORed together. For example, AltModifier | ControlModifier
// with J gives "Ctrl+Alt+J", and MetaModifier is written "Super".
TEST(ShortcutTextTest, WritesTheDesktopsWordsInTheDesktopsOrder)
{
    const struct
    {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        const char *text;
    } cases[] = {
        {Qt::ControlModifier | Qt::MetaModifier, Qt::Key_H, "Ctrl+Super+H"},
        {Qt::MetaModifier, Qt::Key_F5, "Super+F5"},
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, Qt::Key_L,
         "Shift+Ctrl+Alt+Super+L"},
        {Qt::AltModifier | Qt::ControlModifier, Qt::Key_J, "Ctrl+Alt+J"},
        {Qt::NoModifier, Qt::Key_F12, "F12"},
        {Qt::ControlModifier | Qt::MetaModifier, Qt::Key_Space, "Ctrl+Super+Space"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shell::shortcutText(QKeyCombination(c.modifiers, c.key)), QString::fromLatin1(c.text));
    }
    // Both a default-built combination and one made from the combined value 0 give an empty
    // string, so an unset hot key shows no text.
    EXPECT_EQ(shell::shortcutText(QKeyCombination()), QString());
    EXPECT_EQ(shell::shortcutText(QKeyCombination::fromCombined(0)), QString());
}

// Velmo Help names the default hot keys as Preferences shows them.
TEST(ShortcutTextTest, VelmoHelpNamesTheDefaultsAsPreferencesShowsThem)
{
    // The path climbs out of the test data directory to the help page kept in the resources.
    QFile help(QStringLiteral(VELMO_TEST_DATA_DIR "/../../resources/help/index.html"));
    ASSERT_TRUE(help.open(QIODevice::ReadOnly)) << help.fileName().toStdString();
    const QString page = QString::fromUtf8(help.readAll());
    for (const qint64 code :
         {VQGlobalShortcutController::kDefaultHideCode, VQGlobalShortcutController::kDefaultLockCode}) {
        // Each default key code is paired with the shared default modifiers, turned into a
        // combination and then into its text. The page must hold that exact text as a table cell,
        // so changing a default or the text format without changing the page fails here.
        const std::optional<QKeyCombination> combination =
            shell::keyCombination({code, VQGlobalShortcutController::kDefaultModifiers});
        ASSERT_TRUE(combination);
        const QString text = shell::shortcutText(*combination);
        EXPECT_TRUE(page.contains(QStringLiteral("<td>%1</td>").arg(text))) << text.toStdString();
    }
    // QKeySequence's portable text writes the Super key as "Meta+", so its absence shows the page
    // nowhere uses Qt's own wording.
    EXPECT_FALSE(page.contains(QStringLiteral("Meta+")));
}

} // namespace
