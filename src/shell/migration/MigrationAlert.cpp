/*
 * Builds a non-modal alert dialog that deletes itself once closed. It holds a bold message, an
 * informative text, a slot for one accessory widget and a right-aligned row of buttons. Buttons
 * are kept in the order they were added; the first becomes the default, and Escape or the close
 * control clicks the last.
 */
#include "shell/migration/MigrationAlert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

MigrationAlert::MigrationAlert(QWidget *parent)
    : QDialog(parent)
    , m_message(new QLabel(this))
    , m_informative(new QLabel(this))
    , m_accessoryLayout(new QVBoxLayout)
    , m_buttonRow(new QHBoxLayout)
{
    setModal(false);
    // Together with dismiss's deleteLater, this means a plain pointer to the alert must not be
    // used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    // Plain text keeps any markup in the texts from being rendered; selectable text lets the user
    // copy it.
    for (QLabel *label : {m_message, m_informative}) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMinimumWidth(320);
    }
    // The stretch at index 0 pushes every button to the right edge; addButton relies on it being
    // there.
    m_buttonRow->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_informative);
    layout->addLayout(m_accessoryLayout);
    layout->addLayout(m_buttonRow);
    // The window takes its layout's size hint, so it resizes itself as texts or the accessory
    // change.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void MigrationAlert::setMessageText(const QString &text)
{
    m_message->setText(text);
    // The window title always follows the message.
    setWindowTitle(text);
}

QString MigrationAlert::messageText() const
{
    return m_message->text();
}

void MigrationAlert::setInformativeText(const QString &text)
{
    m_informative->setText(text);
}

QString MigrationAlert::informativeText() const
{
    return m_informative->text();
}

QPushButton *MigrationAlert::addButton(const QString &title)
{
    auto *button = new QPushButton(title, this);
    // The first button stands rightmost, each next one to its left.
    m_buttonRow->insertWidget(1, button);
    // Only the first button added gets default and focus, so Return presses it.
    if (m_buttons.isEmpty()) {
        button->setDefault(true);
        button->setFocus();
    }
    m_buttons.append(button);
    return button;
}

void MigrationAlert::setAccessoryView(QWidget *view)
{
    // The previous accessory is deleted later rather than at once. The new one joins the layout,
    // which reparents it to the alert.
    if (m_accessory)
        m_accessory->deleteLater();
    m_accessory = view;
    if (view) {
        m_accessoryLayout->addWidget(view);
        view->show();
    }
}

void MigrationAlert::dismiss()
{
    hide();
    deleteLater();
}

void MigrationAlert::reject()
{
    // With no buttons, Escape and the close control do nothing and the alert stays open.
    if (!m_buttons.isEmpty())
        m_buttons.last()->click();
}

} // namespace shell
