#include "shell/preferences/ShortcutRecorder.h"

#include <QKeyEvent>

namespace shell {

ShortcutRecorder::ShortcutRecorder(QWidget *parent)
    : QKeySequenceEdit(parent)
{
    // A hot key is changed, never removed: there is nothing to clear.
    setClearButtonEnabled(false);
}

void ShortcutRecorder::setCombination(QKeyCombination combination)
{
    m_combination = combination;
    setKeySequence(combination.toCombined() == 0 ? QKeySequence() : QKeySequence(combination));
}

bool ShortcutRecorder::isAcceptable(QKeyCombination combination)
{
    const Qt::Key key = combination.key();
    if (int(key) == 0 || key == Qt::Key_unknown)
        return false;
    return bool(combination.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    // Tab and Shift+Tab move on, as everywhere else: no hot key is made of them.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    QKeySequenceEdit::keyPressEvent(event);
    // A modifier alone records nothing yet.
    if (keySequence().isEmpty())
        return;
    // The first combination pressed is the one: the edit would wait a second and go on collecting.
    const QKeyCombination pressed = keySequence()[0];
    const bool changed = pressed != m_combination;
    const bool accepted = isAcceptable(pressed) && !(changed && m_isTaken && m_isTaken(pressed));
    setCombination(accepted ? pressed : m_combination);
    if (accepted && changed)
        Q_EMIT combinationRecorded(pressed);
}

} // namespace shell
