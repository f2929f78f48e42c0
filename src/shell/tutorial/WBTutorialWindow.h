#pragma once

// The first-run window, laid out in code: a frameless, rounded, dark window with the pages, the layer
// that lets the user drag the window (over the pages, with two holes where the pages' buttons are), the
// password page that slides in from the right (the dial, the two password fields, the strength label,
// the hint, the keychain check box), the "Create Vault" button and the close control. It holds no
// logic: the controller connects the controls and moves the password page.

#include <QWidget>

class QLabel;
class QToolButton;
class VQCreateVaultButton;
class VQHintTextField;
class VQPasswordTextField;
class VQSpinnerView;
class VQTutorialBackupButton;
class WBSmartMovableView;
class WBTutorialPages;

class WBTutorialWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kSize{600, 440};
    static constexpr QSize kSetupViewSize{600, 300};
    // The password page's distance from the window's bottom edge.
    static constexpr int kSetupViewBottomOffset = 70;
    static constexpr qreal kCornerRadius = 5;

    explicit WBTutorialWindow(VQSpinnerView *spinner);

    WBTutorialPages *tutorialView() const { return m_tutorialView; }
    WBSmartMovableView *movableView() const { return m_movableView; }
    // The container into which the password page slides (the window's own area).
    QWidget *contentView() const { return m_contentView; }
    QWidget *setupView() const { return m_setupView; }
    VQPasswordTextField *setupPasswordTextField() const { return m_setupPasswordTextField; }
    VQPasswordTextField *verifyPasswordTextField() const { return m_verifyPasswordTextField; }
    VQSpinnerView *spinnerView() const { return m_spinnerView; }
    QLabel *strengthTextField() const { return m_strengthTextField; }
    // Says that the repetition differs from the password; hidden until it does.
    QLabel *mismatchTextField() const { return m_mismatchTextField; }
    VQHintTextField *hintTextField() const { return m_hintTextField; }
    VQTutorialBackupButton *backupInKeychain() const { return m_backupInKeychain; }
    VQCreateVaultButton *createVaultButton() const { return m_createVaultButton; }
    QToolButton *closeButton() const { return m_closeButton; }

    // The password page's y in the window (its x is 0 when shown, its width when out of sight).
    static int setupViewY() { return kSize.height() - kSetupViewBottomOffset - kSetupViewSize.height(); }
    // Where clicks go through the movable layer to the pages' buttons, in the window's coordinates.
    static QRect mousePassArea1();
    static QRect mousePassArea2();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildSetupView();

    QWidget *m_contentView;
    WBTutorialPages *m_tutorialView;
    WBSmartMovableView *m_movableView;
    QWidget *m_setupView;
    VQSpinnerView *m_spinnerView;
    VQPasswordTextField *m_setupPasswordTextField;
    VQPasswordTextField *m_verifyPasswordTextField;
    QLabel *m_strengthTextField;
    QLabel *m_mismatchTextField;
    VQHintTextField *m_hintTextField;
    VQTutorialBackupButton *m_backupInKeychain;
    VQCreateVaultButton *m_createVaultButton;
    QToolButton *m_closeButton;
};
