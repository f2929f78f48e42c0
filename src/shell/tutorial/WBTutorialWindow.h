#pragma once

// The first-run window, laid out in code: a frameless, rounded, dark window with the pages, the layer
// that lets the user drag the window (over the pages, with two holes where the pages' buttons are), the
// password page that slides in from the right (the dial, the two password fields, the strength label,
// the hint, the keychain check box), the "Create Vault" button and the close control. It holds no
// logic: the controller connects the controls and moves the password page.
//
// Its size goes from kMinimumSize to kSize, so that it fits small and scaled screens: the margins, the
// pages' text and the dial give way, the controls keep their size and stay inside the window.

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
    static constexpr QSize kMinimumSize{500, 360};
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
    int setupViewY() const;
    // How far the password page is out of sight to the right, as a share of its width: 0 shown, 1 out.
    qreal setupViewOffset() const { return m_setupViewOffset; }
    void setSetupViewOffset(qreal offset);
    // Where clicks go through the movable layer to the pages' buttons, in the window's coordinates:
    // "Continue" (and "Create Vault") and "Skip", at the bottom edge.
    QRect mousePassArea1() const;
    QRect mousePassArea2() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildSetupView();
    // Places every part for the window's size.
    void layOut();
    void layOutSetupView();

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
    QLabel *m_setupTitle;
    QLabel *m_setupNote;
    qreal m_setupViewOffset = 1;
};
