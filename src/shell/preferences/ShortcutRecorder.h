#pragma once

// A hot key recorder: a QKeySequenceEdit that takes one key combination, with Control, Alt or Super
// (a global hot key without one of them would take a plain key away from every application). The
// combination is reported as soon as it is pressed; one that is refused (no such modifier, or the
// `isTaken` check says another hot key has it) is not reported and the shown one comes back. Tab and
// Shift+Tab move the focus on instead of being recorded, and Escape closes the window. The combination is
// written in the desktop's form (shortcutText).

#include <QKeyCombination>
#include <QKeySequenceEdit>
#include <functional>

namespace shell {

class ShortcutRecorder : public QKeySequenceEdit
{
    Q_OBJECT

public:
    explicit ShortcutRecorder(QWidget *parent = nullptr);

    // The combination shown (an empty one when none).
    QKeyCombination combination() const { return m_combination; }
    // Shows `combination` without reporting it.
    void setCombination(QKeyCombination combination);
    // Tells whether another hot key holds a combination; none: no check.
    void setIsTaken(std::function<bool(QKeyCombination)> isTaken) { m_isTaken = std::move(isTaken); }

    // Whether a combination may serve as a global hot key.
    static bool isAcceptable(QKeyCombination combination);

Q_SIGNALS:
    // The user recorded a combination other than the one shown.
    void combinationRecorded(QKeyCombination combination);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showCombination();

    QKeyCombination m_combination;
    std::function<bool(QKeyCombination)> m_isTaken;
};

} // namespace shell
