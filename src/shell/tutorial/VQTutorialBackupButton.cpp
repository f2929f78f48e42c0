#include "shell/tutorial/VQTutorialBackupButton.h"

VQTutorialBackupButton::VQTutorialBackupButton(const QString &title, QWidget *parent)
    : QCheckBox(title, parent)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, titleColor());
    colours.setColor(QPalette::ButtonText, titleColor());
    setPalette(colours);
}

QColor VQTutorialBackupButton::titleColor()
{
    return QColor::fromRgbF(0.725f, 0.725f, 0.725f);
}
