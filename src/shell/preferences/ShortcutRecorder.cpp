#include "shell/preferences/ShortcutRecorder.h"

#include "shell/hotkeys/ShortcutText.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace shell {

ShortcutRecorder::ShortcutRecorder(QWidget *parent)
    : QKeySequenceEdit(parent)
{
    // A hot key is changed, never removed: there is nothing to clear.
    setClearButtonEnabled(false);
    // The edit writes the sequence in Qt's form again when its recording ends.
    connect(this, &QKeySequenceEdit::editingFinished, this, &ShortcutRecorder::showCombination);
    connect(this, &QKeySequenceEdit::keySequenceChanged, this, &ShortcutRecorder::showCombination);
}

void ShortcutRecorder::setCombination(QKeyCombination combination)
{
    m_combination = combination;
    setKeySequence(combination.toCombined() == 0 ? QKeySequence() : QKeySequence(combination));
    showCombination();
}

void ShortcutRecorder::showCombination()
{
    // Written as the desktop writes hot keys ("Ctrl+Super+H"), as Velmo Help does, not as Qt does.
    if (auto *text = findChild<QLineEdit *>())
        text->setText(shortcutText(m_combination));
}

bool ShortcutRecorder::isAcceptable(QKeyCombination combination)
{
    const Qt::Key key = combination.key();
    if (int(key) == 0 || key == Qt::Key_unknown)
        return false;
    return bool(combination.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool ShortcutRecorder::event(QEvent *event)
{
    // Escape alone is no hot key: it goes on to the window, which it closes, as everywhere else.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->ignore();
            return false;
        }
    }
    return QKeySequenceEdit::event(event);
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
