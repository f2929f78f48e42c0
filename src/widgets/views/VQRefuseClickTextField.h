#pragma once

// A label that takes no clicks: a press on it goes to whatever lies behind it.

#include <QLabel>

class VQRefuseClickTextField : public QLabel
{
    Q_OBJECT

public:
    explicit VQRefuseClickTextField(QWidget *parent = nullptr);
};
