#pragma once

// What a modal alert shows: its texts (already localized and formatted, always shown as plain text), up
// to three buttons and an optional suppression checkbox. The answer is a button code: 1 default,
// 0 alternate, -1 other; Escape and the window's close button give the alert's safe answer.

#include <QString>

namespace shared {

enum class AlertStyle { Warning, Informational, Critical };

// The button codes of an answered alert.
inline constexpr int kAlertDefaultReturn = 1;
inline constexpr int kAlertAlternateReturn = 0;
inline constexpr int kAlertOtherReturn = -1;

struct AlertDescription
{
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
    bool showsSuppressionButton = false;
    QString suppressionButtonTitle; // empty: the standard "Do not show this message again"
    // An alert that comes without the user's action (a drive brought it): it never holds a lock off;
    // a lock closes it with its safe answer.
    bool givesWayToLock = false;
};

struct AlertResponse
{
    int buttonCode = kAlertDefaultReturn;
    bool suppressionChecked = false;
    // The alert gave way to a lock: nobody answered it (buttonCode is its safe answer).
    bool closedForLock = false;
};

} // namespace shared
