#pragma once

// The import's alert: a window that does not block the application (the offer, which becomes the
// progress alert, then the results alert), with a bold title, an informative text, an optional
// accessory view under them, and its buttons from right to left, the first being the default.
// Escape and the close control press the last button, the safe answer.

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace shell {

class MigrationAlert : public QDialog
{
    Q_OBJECT

public:
    explicit MigrationAlert(QWidget *parent = nullptr);

    void setMessageText(const QString &text);
    QString messageText() const;
    void setInformativeText(const QString &text);
    QString informativeText() const;
    // Added after the existing ones; the first is the default button.
    QPushButton *addButton(const QString &title);
    QList<QPushButton *> buttons() const { return m_buttons; }
    // Shown under the texts; the alert takes it over (null removes the current one).
    void setAccessoryView(QWidget *view);
    QWidget *accessoryView() const { return m_accessory; }

    // Takes the alert off the screen for good (deleted later), pressing no button.
    void dismiss();

    // Escape and the close control: the last button.
    void reject() override;

private:
    QLabel *m_message;
    QLabel *m_informative;
    QVBoxLayout *m_accessoryLayout;
    QHBoxLayout *m_buttonRow;
    QWidget *m_accessory = nullptr;
    QList<QPushButton *> m_buttons;
};

} // namespace shell
