#pragma once

// The keychain check box of the first-run window's password page, its title in a subdued grey.

#include <QCheckBox>

class VQTutorialBackupButton : public QCheckBox
{
    Q_OBJECT

public:
    explicit VQTutorialBackupButton(const QString &title, QWidget *parent = nullptr);

    static QColor titleColor();
};
