#include "widgets/fields/WrongPasswordAttempts.h"

#include <QLineEdit>

namespace widgets {

WrongPasswordAttempts::Popover WrongPasswordAttempts::passwordRejected(QLineEdit &field, bool hintPresented,
                                                                       bool backedUpToKeychain)
{
    // The next try is typed into the field, whatever had the focus (the Unlock button pressed by key).
    field.setFocus(Qt::OtherFocusReason);
    field.selectAll();
    if (field.text().isEmpty())
        return Popover::None;
    if (++m_count < kAttemptsBeforeKeychain)
        return m_count == kAttemptsBeforeHint && hintPresented ? Popover::Hint : Popover::None;
    m_count = 0;
    if (backedUpToKeychain)
        return Popover::Keychain;
    return hintPresented ? Popover::Hint : Popover::None;
}

} // namespace widgets
