#pragma once

// The password field of the menu-bar panel: a plain password field.

#include <QLineEdit>

class VQMenuPasswordTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit VQMenuPasswordTextField(QWidget *parent = nullptr)
        : QLineEdit(parent)
    {
        setEchoMode(QLineEdit::Password);
    }
};
