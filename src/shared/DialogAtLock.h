#pragma once

// File choosers and sheets that ask the user something give way to a lock, as alerts do: the lock
// closes them with their safe answer (rejected, as a cancel), so the request they served is not done,
// and none of them holds a lock off. A progress window of work in progress is not one of them: the lock
// comes when its work ends.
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

} // namespace shared
