#pragma once

// The stored form of a hot key's combination, as the settings hold it: a key code (the position of
// the key on the ANSI keyboard, as the product's own virtual key codes number them: 4 is H, 37 is L)
// and modifier flags (Command 0x100000, Option 0x80000, Control 0x40000, Shift 0x20000). One table
// maps Qt's keys to those codes. On Linux, Command is the Super key (Qt's Meta) and Option is Alt;
// Caps Lock (0x10000) and every other bit are dropped when read.

#include <QKeyCombination>
#include <optional>

namespace shell {

inline constexpr quint64 kShortcutShiftFlag = 0x20000;
inline constexpr quint64 kShortcutControlFlag = 0x40000;
inline constexpr quint64 kShortcutOptionFlag = 0x80000;
inline constexpr quint64 kShortcutCommandFlag = 0x100000;
// The key code of "no combination" (the user cleared the recorder).
inline constexpr qint64 kNoShortcutKeyCode = -1;

struct StoredShortcut
{
    qint64 keyCode = kNoShortcutKeyCode;
    quint64 modifierFlags = 0;

    bool operator==(const StoredShortcut &) const = default;
};

// The stored form of `combination` (an empty combination is kNoShortcutKeyCode); nothing for a key
// the table does not hold. A shifted character (Qt's "!" of Shift+1) is stored as its key with Shift.
std::optional<StoredShortcut> storedShortcut(QKeyCombination combination);
// The combination of a stored form (kNoShortcutKeyCode gives the empty one, combined value 0, which
// QKeySequence shows as empty); nothing for a code the table does not hold.
std::optional<QKeyCombination> keyCombination(StoredShortcut stored);
// Whether `combination` names no key: combined value 0, or QKeyCombination() (Qt::Key_unknown).
bool isNoShortcut(QKeyCombination combination);
// Whether the key may be a hot key without Control, Alt or Super: only the function keys, since a
// grab of a character key alone would take it from every program's typing.
bool mayStandAlone(QKeyCombination combination);

} // namespace shell
