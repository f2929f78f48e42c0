/*
 * Builds the text of a combination as shown to the user: each modifier held, taken from Shift,
 * Ctrl, Alt and Super in that fixed order, then the key's native name, all joined with "+". For
 * example, Ctrl+Meta+H gives "Ctrl+Super+H".
 */
#include "shell/hotkeys/ShortcutText.h"

#include "shell/hotkeys/StoredShortcut.h"

#include <QKeySequence>
#include <QStringList>
#include <utility>

namespace shell {

QString shortcutText(QKeyCombination combination)
{
    if (isNoShortcut(combination))
        return {};
    // The desktop's order of the modifiers.
    static constexpr std::pair<Qt::KeyboardModifier, const char *> kModifiers[] = {
        {Qt::ShiftModifier, "Shift"},
        {Qt::ControlModifier, "Ctrl"},
        {Qt::AltModifier, "Alt"},
        {Qt::MetaModifier, "Super"},
    };
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    for (const auto &[modifier, word] : kModifiers) {
        if (modifiers & modifier)
            parts.append(QString::fromLatin1(word));
    }
    // Only the bare key goes through QKeySequence, so Qt's own modifier names and order never
    // appear.
    parts.append(QKeySequence(combination.key()).toString(QKeySequence::NativeText));
    return parts.join(QLatin1Char('+'));
}

} // namespace shell
