#pragma once

// What a modal alert shows: its texts (already localized and formatted, always shown as plain text), up
// to three buttons and an optional suppression checkbox, and how it meets a lock, which every alert
// declares. The answer is a button code: 1 default, 0 alternate, -1 other; Escape and the window's
// close button give the alert's safe answer.

#include <QString>

namespace shared {

enum class AlertStyle { Warning, Informational, Critical };

// How an alert meets a lock. A lock never waits for an alert: none holds a lock trigger off.
enum class AlertAtLock {
    // Not declared: no alert may be left so (the catalogue's test looks at every one). Met as GivesWay.
    Undeclared,
    // A question: closed at the lock with its safe answer, nobody having answered. Its caller takes the
    // request it asks about as not done (a quit does not happen) and asks again where it is still
    // needed (a drive's offer comes back after the unlock, the quit's questions at the next quit).
    GivesWay,
    // A report of what came of the user's action: closed at the lock, and shown again after the unlock.
    GivesWayShownAgain,
    // Shown while the program is locked (at the start, before the gate): the lock is there already,
    // and one that comes leaves it up.
    LockComesOver,
};

// The button codes of an answered alert.
inline constexpr int kAlertDefaultReturn = 1;
inline constexpr int kAlertAlternateReturn = 0;
inline constexpr int kAlertOtherReturn = -1;

struct AlertDescription
{
    // Every alert says how it meets a lock.
    explicit AlertDescription(AlertAtLock lock)
        : atLock(lock)
    {}

    AlertStyle style = AlertStyle::Warning;
    QString messageText;
    QString informativeText;
    QString defaultButton;   // always present: the rightmost button
    QString alternateButton; // empty: none
    QString otherButton;     // empty: none
    // The answer that changes nothing, given by Escape and the close button: the "Cancel" button where
    // there is one. It may be a code without a button (declining the only button offered). An alert
    // with more than one button names it.
    int safeButton = kAlertDefaultReturn;
    // The button Return and Enter press, which has the keyboard focus when the alert comes up: the
    // default button, unless its answer deletes or overwrites; such an alert names its safe button
    // here, and the destructive answer needs its own click or key.
    int returnButton = kAlertDefaultReturn;
    bool showsSuppressionButton = false;
    QString suppressionButtonTitle; // empty: the standard "Do not show this message again"
    AlertAtLock atLock;
};

struct AlertResponse
{
    int buttonCode = kAlertDefaultReturn;
    bool suppressionChecked = false;
    // The alert gave way to a lock: nobody answered it (buttonCode is its safe answer). A report is held
    // and shown again after the unlock.
    bool closedForLock = false;
};

} // namespace shared
