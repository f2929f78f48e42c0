/*
 * Shows the policy HTML, loaded from the program's resources, in a read-only text view.
 * policyText() is static, so the text can be read without building the window.
 */
#include "shell/consent/PrivacyPolicyTextWindow.h"

#include "platform/Log.h"
#include "shared/Localization.h"
#include "widgets/views/ScreenFit.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

PrivacyPolicyTextWindow::PrivacyPolicyTextWindow(QWidget *parent)
    : QDialog(parent)
    , m_textView(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("privacyPolicyTextWindow"));
    setWindowTitle(shared::localizedString("Privacy Policy"));
    resize(520, 560);
    new widgets::KeepOnScreen(this);
    // Clicking a link in the policy does not navigate the view away from the policy.
    m_textView->setOpenLinks(false);
    m_textView->setHtml(policyText());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    // Escape and the Close button both arrive here as a reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_textView, 1);
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Close)->setFocus();
}

QString PrivacyPolicyTextWindow::policyText()
{
    QFile file(QStringLiteral(":/policy/privacy-policy.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        VLOG_ERROR(QStringLiteral("App Error: the privacy policy is missing from the program"));
        // Without the resource the view shows an empty page; the failure is only logged.
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}
