#pragma once

// File choosers and sheets that ask the user something give way to a lock, as alerts do: the lock
// closes them with their safe answer (rejected, as a cancel), so the request they served is not done,
// and none of them holds a lock off. A progress window of work under way steps aside instead: the lock
// hides it while its work goes on (out from over the window it stood over, which the lock may close),
// and the unlock shows it again while that work still runs. It holds no lock off either.
//
// Main thread only.

class QDialog;
class QWidget;

namespace shared {

// Marks `dialog` as giving way to a lock (before it is shown).
void setGivesWayToLock(QDialog *dialog);
// Whether `window` gives way to a lock: a marked dialog, or a window shown over one (its own
// message boxes). False for none.
bool givesWayToLock(const QWidget *window);
// At the lock: rejects every marked dialog up, and the windows shown over them.
void closeDialogsGivingWayToLock();

// Marks `window` as a progress window of work under way (while that work runs: unmarked when it has
// ended, before its owner closes it).
void setStepsAsideAtLock(QWidget *window, bool steps = true);
// Whether `window`, or a window it stands in, is a marked progress window. False for none.
bool stepsAsideAtLock(const QWidget *window);
// At the lock: hides every marked window shown, each made a window of its own.
void hideProgressWindowsForLock();
// After the unlock: shows again the marked windows the lock hid.
void showProgressWindowsAfterUnlock();

} // namespace shared
