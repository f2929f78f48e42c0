#pragma once

// The Change Password window, laid out in code: the old password, the new one with its strength
// label, its repetition and the hint, each password field with the label that tells what is wrong
// with it, and the change button. It holds no logic: the password change controller connects it.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class PasswordChangeWindow : public QWidget
{
    Q_OBJECT

public:
    PasswordChangeWindow();

    QLineEdit *oldPasswordTextField() const { return m_oldPasswordTextField; }
    QLineEdit *passwordTextField() const { return m_passwordTextField; }
    QLineEdit *verifyPasswordTextField() const { return m_verifyPasswordTextField; }
    QLineEdit *hintTextField() const { return m_hintTextField; }
    QLabel *oldPasswordWrongLabel() const { return m_oldPasswordWrongLabel; }
    QLabel *passwordWrongLabel() const { return m_passwordWrongLabel; }
    QLabel *verifyPasswordWrongLabel() const { return m_verifyPasswordWrongLabel; }
    QLabel *strengthTextField() const { return m_strengthTextField; }
    QPushButton *changeButton() const { return m_changeButton; }

private:
    QLineEdit *m_oldPasswordTextField;
    QLineEdit *m_passwordTextField;
    QLineEdit *m_verifyPasswordTextField;
    QLineEdit *m_hintTextField;
    QLabel *m_oldPasswordWrongLabel;
    QLabel *m_passwordWrongLabel;
    QLabel *m_verifyPasswordWrongLabel;
    QLabel *m_strengthTextField;
    QPushButton *m_changeButton;
};
