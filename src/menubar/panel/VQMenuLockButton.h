#pragma once

// The panel's Lock button: "Lock Velmo", or "Hide All Files and Lock" while Alt is held (the controller
// reads alternateState() when it is pressed, and resets it when the panel closes). It watches the
// modifier keys of every key event the application gets while it exists.
//
// Main thread only.

#include <QPushButton>

class VQMenuLockButton : public QPushButton
{
    Q_OBJECT

public:
    explicit VQMenuLockButton(QWidget *parent = nullptr);
    ~VQMenuLockButton() override;

    bool alternateState() const { return m_alternateState; }
    // Nothing when unchanged; else the title becomes the alternate or the normal one.
    void setAlternateState(bool alternate);

    QString normalTitle() const { return m_normalTitle; }
    QString alternateTitleString() const { return m_alternateTitle; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The title changed with the state (the button wants another width).
    void alternateStateChanged(bool alternate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_normalTitle;
    QString m_alternateTitle;
    bool m_alternateState = false;
};
