/*
 * Asks for the previous version's password in a modal dialog that ask runs in its own event loop.
 * ask returns the field's text on Continue and nothing on Cancel or any other close. The field is
 * emptied as soon as its text is taken, and again when the dialog is destroyed.
 */
#include "shell/migration/PasswordSheet.h"

#include "shared/DialogAtLock.h"
#include "shared/Localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

PasswordSheet::PasswordSheet(const QString &productName, QWidget *parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this))
{
    // Without a parent, the whole application is blocked rather than only one window.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // A question: a lock closes it as Cancel does rather than wait for its answer.
    shared::setGivesWayToLock(this);
    // Every "%@" in the localized text is replaced by the product name.
    auto *title = new QLabel(shared::localizedString("Please enter %@ password to continue.")
                                 .replace(QStringLiteral("%@"), productName),
                             this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *text =
        new QLabel(shared::localizedString("Before Velmo 2 can start importing items, you should provide "
                                           "access to them by entering your Velmo password:"),
                   this);
    for (QLabel *label : {title, text}) {
        // Plain text shows a product name or translation containing markup exactly as written.
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
    }
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setMinimumWidth(250);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *continueButton =
        buttons->addButton(shared::localizedString("Continue"), QDialogButtonBox::AcceptRole);
    buttons->addButton(shared::localizedString("Cancel"), QDialogButtonBox::RejectRole);
    // Continue is the default, so Return submits the password.
    continueButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(m_field);
    layout->addWidget(buttons);
    // The window title repeats the bold heading.
    setWindowTitle(title->text());
    m_field->setFocus();
}

PasswordSheet::~PasswordSheet()
{
    // The field is emptied before the widgets are destroyed, covering sheets not closed through
    // ask.
    m_field->clear();
}

std::optional<QString> PasswordSheet::ask(const QString &productName, QWidget *parent)
{
    PasswordSheet sheet(productName, parent);
    // exec blocks in a nested loop. Any result other than Accepted, including a lock closing the
    // sheet as Cancel, gives nothing.
    if (sheet.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is copied out before the field is cleared, so the returned value survives the
    // clear.
    QString password = sheet.m_field->text();
    sheet.m_field->clear();
    return password;
}

} // namespace shell
