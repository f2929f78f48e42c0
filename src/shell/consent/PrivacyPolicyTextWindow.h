#pragma once

// The privacy policy as shipped with the program: its text in a read-only view with a Close button.
// The consent window shows it when no address of the policy is configured, so that the policy the user
// is asked to accept can always be read. Escape and Return close it.

#include <QDialog>

class QTextBrowser;

class PrivacyPolicyTextWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PrivacyPolicyTextWindow(QWidget *parent = nullptr);

    // The policy's text (HTML), from the program's resources.
    static QString policyText();

    QTextBrowser *textView() const { return m_textView; }

private:
    QTextBrowser *m_textView;
};
