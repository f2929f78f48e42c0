#pragma once

// Keyboard use of the buttons that windows draw themselves: a button takes the focus with Tab and acts
// on Return and Enter as it does on Space, whether or not its window has a default button.

#include <Qt>

class QAbstractButton;

namespace widgets {

// Gives `button` the focus policy and makes Return and Enter (without other modifiers) click it while it
// has the focus. Qt::TabFocus keeps a mouse click from taking the focus away from a text field.
void makeKeyboardButton(QAbstractButton *button, Qt::FocusPolicy policy = Qt::StrongFocus);

// True for Return and Enter without modifiers other than the keypad's.
bool isPlainReturn(int key, Qt::KeyboardModifiers modifiers);

} // namespace widgets
