#pragma once

// The consent window's frame: a fixed-size window that the user moves by dragging its background and
// whose default button answers Return and Enter wherever the focus is. Its close control does not close
// it: it asks its controller (closeRequested), which treats it as Quit.

#include <QPointer>
#include <QWidget>

class QAbstractButton;

class TKGDPRWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TKGDPRWindow(QWidget *parent = nullptr);

    QAbstractButton *defaultButton() const;
    void setDefaultButton(QAbstractButton *button);

Q_SIGNALS:
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QAbstractButton> m_defaultButton;
};
