#pragma once

// The gate's window, laid out in code: the dial, the password field with the hint button inside its
// right end (both in one container, which shakes), the unlock button with, in its place while the vaults
// load, the opening text and the loading indicator under it, and the contents of the hint and keychain
// popovers. It holds no logic: the gate controller connects the controls. Lower than kSize (a small or scaled
// screen), the dial gives way; the field and the button keep their size.

#include <QWidget>

class GatePopover;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class VQPasswordTextField;
class VQSpinnerView;

class GateWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kSize{400, 440};
    static constexpr QSize kMinimumSize{400, 320};

    explicit GateWindow(VQSpinnerView *spinner);

    VQSpinnerView *spinnerView() const { return m_spinnerView; }
    QWidget *fieldContainer() const { return m_fieldContainer; }
    VQPasswordTextField *passwordField() const { return m_passwordField; }
    QToolButton *hintButton() const { return m_hintButton; }
    QPushButton *unlockButton() const { return m_unlockButton; }
    QProgressBar *unlockProgressIndicator() const { return m_unlockProgressIndicator; }
    QLabel *openingLabel() const { return m_openingLabel; }
    QLabel *hintTextField() const { return m_hintTextField; }
    GatePopover *hintPopover() const { return m_hintPopover; }
    GatePopover *keychainPopover() const { return m_keychainPopover; }
    // Where the field's container sits when it is not shaking.
    QPoint fieldContainerHome() const { return m_fieldContainerHome; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Places the dial, the field and the button for the window's height.
    void layOut();

    VQSpinnerView *m_spinnerView;
    QWidget *m_fieldContainer;
    VQPasswordTextField *m_passwordField;
    QToolButton *m_hintButton;
    QPushButton *m_unlockButton;
    QProgressBar *m_unlockProgressIndicator;
    QLabel *m_openingLabel;
    QLabel *m_hintTextField;
    GatePopover *m_hintPopover;
    GatePopover *m_keychainPopover;
    QPoint m_fieldContainerHome;
};
