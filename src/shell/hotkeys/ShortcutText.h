#pragma once

// The text of a hot key as the desktop writes it: the modifiers in the desktop's order and words
// ("Shift", "Ctrl", "Alt", "Super"), then the key, joined by "+", as in "Ctrl+Super+H". Qt on X11 calls
// the Super key Meta and writes it first ("Meta+Ctrl+H"); every text of a hot key shown to the user
// comes from here instead.

#include <QKeyCombination>
#include <QString>

namespace shell {

// The desktop's text of `combination`; empty for no combination.
QString shortcutText(QKeyCombination combination);

} // namespace shell
