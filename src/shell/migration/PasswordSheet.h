#pragma once

// The sheet that asks for the previous version's password over the import's alert: a title naming
// the product, a text, a password field, "Continue" and "Cancel". Runs window-modal in its own loop;
// a lock closes it as Cancel does.

#include <QDialog>
#include <optional>

class QLineEdit;

namespace shell {

class PasswordSheet : public QDialog
{
    Q_OBJECT

public:
    PasswordSheet(const QString &productName, QWidget *parent);
    ~PasswordSheet() override;

    QLineEdit *passwordField() const { return m_field; }

    // The password entered, or nothing when the sheet was cancelled. The field is emptied after.
    static std::optional<QString> ask(const QString &productName, QWidget *parent);

private:
    QLineEdit *m_field;
};

} // namespace shell
