#include "shell/tutorial/VQTutorialBackupButton.h"

VQTutorialBackupButton::VQTutorialBackupButton(const QString &title, QWidget *parent)
    : QCheckBox(title, parent)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, titleColor());
    colours.setColor(QPalette::ButtonText, titleColor());
    // The page's text colour is white: the tick, drawn in the text colour, would be pale on the box's
    // white. Dark on white, as the check boxes of other windows.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, Qt::white);
        colours.setColor(group, QPalette::Text, tickColor());
    }
    setPalette(colours);
}

QColor VQTutorialBackupButton::titleColor()
{
    return QColor::fromRgbF(0.725f, 0.725f, 0.725f);
}

QColor VQTutorialBackupButton::tickColor()
{
    return QColor(0x20, 0x20, 0x24);
}
