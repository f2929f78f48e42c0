/*
 * Converts between a Qt key combination and its stored form, a key code with modifier flags,
 * through two tables. kKeys pairs each stored code with a Qt key, the key's shifted character and
 * whether the key is on the keypad. kModifiers pairs each Qt modifier with its flag.
 * storedShortcut() and keyCombination() walk the same tables in opposite directions, so a
 * combination the table holds comes back as its key with the same modifiers, and a shifted
 * character comes back as its unshifted key plus Shift. isNoShortcut() is the shared test for an
 * empty combination, and mayStandAlone() decides which keys may be grabbed without Control, Alt or
 * Super.
 */
#include "shell/hotkeys/StoredShortcut.h"

namespace shell {

namespace {

// One row per physical key. The same Qt key may appear twice, once off and once on the keypad
// (Key_Period under codes 47 and 65), and the keypad field tells the two apart.
struct KeyRow
{
    qint64 code;
    Qt::Key key;
    Qt::Key shifted; // the character of the key with Shift on the US layout; 0 when none
    // True for keys on the numeric keypad; a combination matches such a row only when it carries
    // Qt::KeypadModifier.
    bool keypad;
};

// Qt's key value 0, used both for an empty combination and as the table's mark for no shifted
// character.
constexpr Qt::Key kNone = Qt::Key(0);

// The key codes of the ANSI keyboard and Qt's keys (US layout).
constexpr KeyRow kKeys[] = {
    {0, Qt::Key_A, kNone, false},
    {1, Qt::Key_S, kNone, false},
    {2, Qt::Key_D, kNone, false},
    {3, Qt::Key_F, kNone, false},
    {4, Qt::Key_H, kNone, false},
    {5, Qt::Key_G, kNone, false},
    {6, Qt::Key_Z, kNone, false},
    {7, Qt::Key_X, kNone, false},
    {8, Qt::Key_C, kNone, false},
    {9, Qt::Key_V, kNone, false},
    {11, Qt::Key_B, kNone, false},
    {12, Qt::Key_Q, kNone, false},
    {13, Qt::Key_W, kNone, false},
    {14, Qt::Key_E, kNone, false},
    {15, Qt::Key_R, kNone, false},
    {16, Qt::Key_Y, kNone, false},
    {17, Qt::Key_T, kNone, false},
    {18, Qt::Key_1, Qt::Key_Exclam, false},
    {19, Qt::Key_2, Qt::Key_At, false},
    {20, Qt::Key_3, Qt::Key_NumberSign, false},
    {21, Qt::Key_4, Qt::Key_Dollar, false},
    {22, Qt::Key_6, Qt::Key_AsciiCircum, false},
    {23, Qt::Key_5, Qt::Key_Percent, false},
    {24, Qt::Key_Equal, Qt::Key_Plus, false},
    {25, Qt::Key_9, Qt::Key_ParenLeft, false},
    {26, Qt::Key_7, Qt::Key_Ampersand, false},
    {27, Qt::Key_Minus, Qt::Key_Underscore, false},
    {28, Qt::Key_8, Qt::Key_Asterisk, false},
    {29, Qt::Key_0, Qt::Key_ParenRight, false},
    {30, Qt::Key_BracketRight, Qt::Key_BraceRight, false},
    {31, Qt::Key_O, kNone, false},
    {32, Qt::Key_U, kNone, false},
    {33, Qt::Key_BracketLeft, Qt::Key_BraceLeft, false},
    {34, Qt::Key_I, kNone, false},
    {35, Qt::Key_P, kNone, false},
    {36, Qt::Key_Return, kNone, false},
    {37, Qt::Key_L, kNone, false},
    {38, Qt::Key_J, kNone, false},
    {39, Qt::Key_Apostrophe, Qt::Key_QuoteDbl, false},
    {40, Qt::Key_K, kNone, false},
    {41, Qt::Key_Semicolon, Qt::Key_Colon, false},
    {42, Qt::Key_Backslash, Qt::Key_Bar, false},
    {43, Qt::Key_Comma, Qt::Key_Less, false},
    {44, Qt::Key_Slash, Qt::Key_Question, false},
    {45, Qt::Key_N, kNone, false},
    {46, Qt::Key_M, kNone, false},
    {47, Qt::Key_Period, Qt::Key_Greater, false},
    {48, Qt::Key_Tab, Qt::Key_Backtab, false},
    {49, Qt::Key_Space, kNone, false},
    {50, Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, false},
    {51, Qt::Key_Backspace, kNone, false},
    {53, Qt::Key_Escape, kNone, false},
    {64, Qt::Key_F17, kNone, false},
    {65, Qt::Key_Period, kNone, true},
    {67, Qt::Key_Asterisk, kNone, true},
    {69, Qt::Key_Plus, kNone, true},
    {71, Qt::Key_Clear, kNone, true},
    {75, Qt::Key_Slash, kNone, true},
    {76, Qt::Key_Enter, kNone, true},
    {78, Qt::Key_Minus, kNone, true},
    {79, Qt::Key_F18, kNone, false},
    {80, Qt::Key_F19, kNone, false},
    {81, Qt::Key_Equal, kNone, true},
    {82, Qt::Key_0, kNone, true},
    {83, Qt::Key_1, kNone, true},
    {84, Qt::Key_2, kNone, true},
    {85, Qt::Key_3, kNone, true},
    {86, Qt::Key_4, kNone, true},
    {87, Qt::Key_5, kNone, true},
    {88, Qt::Key_6, kNone, true},
    {89, Qt::Key_7, kNone, true},
    {90, Qt::Key_F20, kNone, false},
    {91, Qt::Key_8, kNone, true},
    {92, Qt::Key_9, kNone, true},
    {96, Qt::Key_F5, kNone, false},
    {97, Qt::Key_F6, kNone, false},
    {98, Qt::Key_F7, kNone, false},
    {99, Qt::Key_F3, kNone, false},
    {100, Qt::Key_F8, kNone, false},
    {101, Qt::Key_F9, kNone, false},
    {103, Qt::Key_F11, kNone, false},
    {105, Qt::Key_F13, kNone, false},
    {106, Qt::Key_F16, kNone, false},
    {107, Qt::Key_F14, kNone, false},
    {109, Qt::Key_F10, kNone, false},
    {111, Qt::Key_F12, kNone, false},
    {113, Qt::Key_F15, kNone, false},
    {114, Qt::Key_Help, kNone, false},
    {115, Qt::Key_Home, kNone, false},
    {116, Qt::Key_PageUp, kNone, false},
    {117, Qt::Key_Delete, kNone, false},
    {118, Qt::Key_F4, kNone, false},
    {119, Qt::Key_End, kNone, false},
    {120, Qt::Key_F2, kNone, false},
    {121, Qt::Key_PageDown, kNone, false},
    {122, Qt::Key_F1, kNone, false},
    {123, Qt::Key_Left, kNone, false},
    {124, Qt::Key_Right, kNone, false},
    {125, Qt::Key_Down, kNone, false},
    {126, Qt::Key_Up, kNone, false},
};

struct ModifierRow
{
    Qt::KeyboardModifier modifier;
    quint64 flag;
};

// Only these four modifiers cross between the two forms. KeypadModifier travels through the row's
// keypad field instead of a flag, and any other modifier or bit is ignored in both directions.
constexpr ModifierRow kModifiers[] = {
    {Qt::ShiftModifier, kShortcutShiftFlag},
    {Qt::ControlModifier, kShortcutControlFlag},
    {Qt::AltModifier, kShortcutOptionFlag},
    {Qt::MetaModifier, kShortcutCommandFlag},
};

} // namespace

bool isNoShortcut(QKeyCombination combination)
{
    return combination.key() == kNone || combination.key() == Qt::Key_unknown;
}

std::optional<StoredShortcut> storedShortcut(QKeyCombination combination)
{
    // An empty combination gives the default StoredShortcut (kNoShortcutKeyCode, no flags), not
    // nullopt.
    if (isNoShortcut(combination))
        return StoredShortcut{};
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Rows are scanned in table order, and the first one matching both key and keypad wins.
    for (const KeyRow &row : kKeys) {
        if (row.keypad != keypad)
            continue;
        // Example: Shift+! reaches here as Key_Exclam and matches the row of code 18 through
        // shifted, giving code 18 with the Shift flag.
        const bool shifted = row.shifted != kNone && combination.key() == row.shifted;
        if (combination.key() != row.key && !shifted)
            continue;
        // The Shift flag from a shifted character seeds the flags; OR-ing Qt's ShiftModifier in
        // below sets the same bit, so Shift+! and a bare ! store alike.
        StoredShortcut stored{row.code, shifted ? kShortcutShiftFlag : 0};
        for (const ModifierRow &modifier : kModifiers) {
            if (modifiers.testFlag(modifier.modifier))
                stored.modifierFlags |= modifier.flag;
        }
        return stored;
    }
    // A key no row holds, such as Insert, or a keypad key without a keypad row, gives nullopt.
    return std::nullopt;
}

std::optional<QKeyCombination> keyCombination(StoredShortcut stored)
{
    // Any modifier flags stored with the no-combination code are ignored.
    if (stored.keyCode == kNoShortcutKeyCode)
        return QKeyCombination::fromCombined(0);
    for (const KeyRow &row : kKeys) {
        if (row.code != stored.keyCode)
            continue;
        // A keypad row brings back KeypadModifier, so storedShortcut() of the result finds the
        // same row again.
        Qt::KeyboardModifiers modifiers = row.keypad ? Qt::KeypadModifier : Qt::NoModifier;
        for (const ModifierRow &modifier : kModifiers) {
            if (stored.modifierFlags & modifier.flag)
                modifiers |= modifier.modifier;
        }
        // Always row.key, never row.shifted: code 18 stored with Shift comes back as Shift+1, not
        // !.
        return QKeyCombination(modifiers, row.key);
    }
    // A code without a row, such as 10, gives nullopt.
    return std::nullopt;
}

bool mayStandAlone(QKeyCombination combination)
{
    // Any one of Control, Alt or Super is enough; Shift alone does not count, so Shift+A is
    // refused.
    if (combination.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    // Otherwise only F1 through F20 pass, a contiguous range of Qt::Key; Escape or a keypad key
    // alone does not.
    return combination.key() >= Qt::Key_F1 && combination.key() <= Qt::Key_F20;
}

} // namespace shell
