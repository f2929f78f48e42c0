/*
 * Builds the Change Password window's widgets in code and lays them out in a grid. Each row holds
 * a right-aligned title, a field and an optional error label, and the strength label sits under
 * the new-password field. The button row is aligned to the right, and the window is fixed to its
 * layout's size. Error and strength labels start hidden but keep their space.
 */
#include "shell/password/PasswordChangeWindow.h"

#include "shared/Localization.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A single width for all four fields keeps the field column straight.
constexpr int kFieldWidth = 220;

QLineEdit *passwordField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setFixedWidth(kFieldWidth);
    return field;
}

// A small label beside a field; hidden until it has something to say, but its place is kept so that
// the window does not change its layout when it shows.
QLabel *sideLabel(QWidget *parent, const QString &text = {})
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QSizePolicy policy = label->sizePolicy();
    // Keeps a hidden label's cell in the grid, so showing it later moves nothing.
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    label->hide();
    return label;
}

QLabel *errorLabel(QWidget *parent, const char *text)
{
    QLabel *label = sideLabel(parent, shared::localizedString(text));
    QPalette colours = label->palette();
    // The same red the password controller uses for a Weak strength.
    colours.setColor(QPalette::WindowText, QColor::fromRgbF(0.8f, 0.0f, 0.01f));
    label->setPalette(colours);
    return label;
}

} // namespace

PasswordChangeWindow::PasswordChangeWindow()
{
    setObjectName(QStringLiteral("passwordChangeWindow"));
    setWindowTitle(shared::localizedString("Change Password"));

    m_oldPasswordTextField = passwordField(this);
    m_passwordTextField = passwordField(this);
    m_verifyPasswordTextField = passwordField(this);
    m_hintTextField = new QLineEdit(this);
    m_hintTextField->setFixedWidth(kFieldWidth);
    m_hintTextField->setPlaceholderText(shared::localizedString("Optional"));
    m_oldPasswordWrongLabel = errorLabel(this, "Wrong password");
    m_passwordWrongLabel = errorLabel(this, "Enter a new password");
    m_verifyPasswordWrongLabel = errorLabel(this, "Passwords do not match");
    m_strengthTextField = sideLabel(this);
    m_changeButton = new QPushButton(shared::localizedString("Change Password"), this);
    // Without auto-default the button does not take Return when focused; Return in the fields
    // reaches the change through returnPressed.
    m_changeButton->setAutoDefault(false);

    auto *grid = new QGridLayout;
    const auto addRow = [&](int row, const char *title, QLineEdit *field, QLabel *side) {
        auto *titleLabel = new QLabel(shared::localizedString(title), this);
        // The buddy makes a click or mnemonic on the title focus its field.
        titleLabel->setBuddy(field);
        grid->addWidget(titleLabel, row, 0, Qt::AlignRight);
        grid->addWidget(field, row, 1);
        if (side)
            grid->addWidget(side, row, 2);
    };
    addRow(0, "Old Password:", m_oldPasswordTextField, m_oldPasswordWrongLabel);
    addRow(1, "New Password:", m_passwordTextField, m_passwordWrongLabel);
    // Row 2, column 1 places the strength label under the new-password field, with no title.
    grid->addWidget(m_strengthTextField, 2, 1);
    addRow(3, "Verify Password:", m_verifyPasswordTextField, m_verifyPasswordWrongLabel);
    addRow(4, "Password Hint:", m_hintTextField, nullptr);
    // The side-label column takes any spare width, so the titles and fields stay packed at their
    // size.
    grid->setColumnStretch(2, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_changeButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
