// The stored form of the hot keys' combinations: Qt's keys and modifiers against the key codes and
// modifier flags the settings keep.

#include "shell/hotkeys/StoredShortcut.h"

#include <QKeySequence>
#include <gtest/gtest.h>
#include <ostream>

// Readable combinations and stored forms in failure messages.
inline void PrintTo(const QKeyCombination &combination, std::ostream *out)
{
    *out << QKeySequence(combination).toString(QKeySequence::PortableText).toStdString();
}

namespace shell {
// Prints the key code in decimal and the flags in hexadecimal, e.g. {4, 0x140000}, so failures
// read like the table below; std::dec puts the stream back to decimal afterwards.
inline void PrintTo(const StoredShortcut &stored, std::ostream *out)
{
    *out << "{" << stored.keyCode << ", 0x" << std::hex << stored.modifierFlags << std::dec << "}";
}
} // namespace shell

namespace {

using shell::StoredShortcut;

constexpr Qt::KeyboardModifiers kControlSuper = Qt::ControlModifier | Qt::MetaModifier;

// One row of the round-trip table: a Qt combination and the stored form it must turn into and come
// back from.
struct Case
{
    QKeyCombination combination;
    StoredShortcut stored;
};

std::string name(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::PortableText).toStdString();
}

TEST(StoredShortcut, MapsKeysAndModifiersBothWays)
{
    // The flag bits can be read off the single-modifier rows: Control 0x40000, Alt 0x80000, Super
    // 0x100000, and Shift 0x20000, taken from Shift+Alt's 0xa0000. So Control+Super is 0x40000 |
    // 0x100000 = 0x140000, and all four together give 0x1e0000. The keypad 5 gets its own key
    // code, 87 against 23, and adds no flag bit.
    const Case cases[] = {
        // The defaults: Control+Command is Control+Super.
        {QKeyCombination(kControlSuper, Qt::Key_H), {4, 0x140000}},
        {QKeyCombination(kControlSuper, Qt::Key_L), {37, 0x140000}},
        {QKeyCombination(Qt::ShiftModifier | Qt::AltModifier | kControlSuper, Qt::Key_K), {40, 0x1e0000}},
        {QKeyCombination(Qt::ShiftModifier | Qt::AltModifier, Qt::Key_A), {0, 0xa0000}},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_5), {23, 0x40000}},
        {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5), {87, 0x40000}},
        {QKeyCombination(Qt::AltModifier, Qt::Key_Space), {49, 0x80000}},
        {QKeyCombination(Qt::MetaModifier, Qt::Key_Backspace), {51, 0x100000}},
        {QKeyCombination(Qt::MetaModifier, Qt::Key_Delete), {117, 0x100000}},
        {QKeyCombination(Qt::NoModifier, Qt::Key_F1), {122, 0}},
        {QKeyCombination(Qt::NoModifier, Qt::Key_F12), {111, 0}},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Up), {126, 0x40000}},
        {QKeyCombination::fromCombined(0), {shell::kNoShortcutKeyCode, 0}},
    };
    // For every row both directions are checked: the combination must have a stored form equal to
    // the row's, and the row's stored form must read back as the same combination.
    for (const Case &c : cases) {
        const std::optional<StoredShortcut> stored = shell::storedShortcut(c.combination);
        ASSERT_TRUE(stored) << name(c.combination);
        EXPECT_EQ(stored->keyCode, c.stored.keyCode) << name(c.combination);
        EXPECT_EQ(stored->modifierFlags, c.stored.modifierFlags) << name(c.combination);
        EXPECT_EQ(shell::keyCombination(c.stored), c.combination) << name(c.combination);
    }
}

TEST(StoredShortcut, AClearedRecorderIsStoredAsNoKey)
{
    // What an emptied QKeySequenceEdit gives, both ways of writing it.
    EXPECT_EQ(shell::storedShortcut(QKeySequence()[0]), (StoredShortcut{shell::kNoShortcutKeyCode, 0}));
    EXPECT_EQ(shell::storedShortcut(QKeyCombination()), (StoredShortcut{shell::kNoShortcutKeyCode, 0}));
    // The no-key code reads back as a combination rather than as no value, and that combination
    // makes an empty QKeySequence.
    EXPECT_TRUE(QKeySequence(*shell::keyCombination({shell::kNoShortcutKeyCode, 0})).isEmpty());
}

TEST(StoredShortcut, ShiftedCharacterIsStoredAsItsKeyWithShift)
{
    // What a recorder reports for Control+Shift+1 on a US keyboard.
    const std::optional<StoredShortcut> stored =
        shell::storedShortcut(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Exclam));
    ASSERT_TRUE(stored);
    // The character is stored as the code of the key that types it, with Shift's 0x20000 added to
    // Control's 0x40000.
    EXPECT_EQ(*stored, (StoredShortcut{18, 0x60000}));
    // Also when the recorder leaves Shift out of the modifiers.
    EXPECT_EQ(shell::storedShortcut(QKeyCombination(Qt::ControlModifier, Qt::Key_Question)),
              (StoredShortcut{44, 0x60000}));
    // Reading back gives the unshifted key plus Shift, not Key_Exclam, so the stored form is the
    // only one that survives a round trip.
    EXPECT_EQ(shell::keyCombination(*stored),
              QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_1));
}

TEST(StoredShortcut, EveryStoredCodeComesBackFromItsCombination)
{
    int known = 0;
    // Walks codes 0 to 127 with Control's flag. Codes that give no combination are skipped, and
    // every code that gives one must map back to exactly itself.
    for (qint64 code = 0; code < 128; ++code) {
        const std::optional<QKeyCombination> combination = shell::keyCombination({code, 0x40000});
        if (!combination)
            continue;
        ++known;
        EXPECT_EQ(shell::storedShortcut(*combination), (StoredShortcut{code, 0x40000})) << code;
    }
    // Letters, digits, punctuation, the function keys F1-F20, the keypad and the navigation keys.
    EXPECT_GE(known, 100);
}

TEST(StoredShortcut, UnknownKeysAndCodesHaveNoCounterpart)
{
    EXPECT_FALSE(shell::storedShortcut(QKeyCombination(Qt::ControlModifier, Qt::Key_VolumeUp)));
    EXPECT_FALSE(shell::storedShortcut(QKeyCombination(Qt::ControlModifier, Qt::Key_F21)));
    EXPECT_FALSE(shell::keyCombination({10, 0x40000})); // the ISO keyboard's extra key
    // 128 lies just past the range walked above, and a negative code has no combination either.
    EXPECT_FALSE(shell::keyCombination({128, 0x40000}));
    EXPECT_FALSE(shell::keyCombination({-7, 0}));
}

TEST(StoredShortcut, CapsLockAndUnknownBitsAreDroppedWhenRead)
{
    // Caps Lock (0x10000), the keypad bit (0x200000) and device bits (0xff).
    EXPECT_EQ(shell::keyCombination({4, 0x140000 | 0x10000 | 0x200000 | 0xff}),
              QKeyCombination(kControlSuper, Qt::Key_H));
}

TEST(StoredShortcut, OnlyFunctionKeysStandAlone)
{
    // Only a function key may stand with no modifier at all; Alt or Super alone are enough, while
    // Shift alone or the keypad bit alone are not.
    EXPECT_TRUE(shell::mayStandAlone(QKeyCombination(Qt::NoModifier, Qt::Key_F5)));
    EXPECT_TRUE(shell::mayStandAlone(QKeyCombination(Qt::AltModifier, Qt::Key_H)));
    EXPECT_TRUE(shell::mayStandAlone(QKeyCombination(Qt::MetaModifier, Qt::Key_H)));
    EXPECT_FALSE(shell::mayStandAlone(QKeyCombination(Qt::NoModifier, Qt::Key_H)));
    EXPECT_FALSE(shell::mayStandAlone(QKeyCombination(Qt::ShiftModifier, Qt::Key_H)));
    EXPECT_FALSE(shell::mayStandAlone(QKeyCombination(Qt::KeypadModifier, Qt::Key_5)));
}

} // namespace
