#pragma once

// The keychain check box of the first-run window's password page, its title in a subdued grey and its
// tick dark on the box's white, whatever the page's own text colour.

#include <QCheckBox>

class VQTutorialBackupButton : public QCheckBox
{
    Q_OBJECT

public:
    explicit VQTutorialBackupButton(const QString &title, QWidget *parent = nullptr);

    static QColor titleColor();
    static QColor tickColor();
};
