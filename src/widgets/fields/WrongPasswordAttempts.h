#pragma once

// The rule of the password fields that unlock (the gate's and the tray panel's): each rejected password
// is counted; the 3rd brings the hint when one is stored, the 6th the keychain note when the password is
// backed up there (else the hint), and the count starts again, so the 9th brings the hint again. After any
// refused try (an empty field included) the field has the focus, whatever pressed Unlock, and keeps the
// rejected text selected, so that the next try replaces it instead of being typed after it.

#include <QtGlobal>

class QLineEdit;

namespace widgets {

class WrongPasswordAttempts
{
public:
    enum class Popover { None, Hint, Keychain };

    static constexpr quint64 kAttemptsBeforeHint = 3;
    static constexpr quint64 kAttemptsBeforeKeychain = 6;

    // Counts one rejected password typed into `field` (not an empty one: that is no attempt), gives the
    // field the focus and selects its text; answers the popover this attempt brings.
    Popover passwordRejected(QLineEdit &field, bool hintPresented, bool backedUpToKeychain);

    quint64 count() const { return m_count; }
    void reset() { m_count = 0; }

private:
    quint64 m_count = 0;
};

} // namespace widgets
