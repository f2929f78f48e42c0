#pragma once

// A push button that tells whether it has the keyboard focus, for windows that draw the focus themselves.

#include <QPushButton>

class VQResponderFeedbackButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool isFirstResponder READ isFirstResponder NOTIFY isFirstResponderChanged)

public:
    explicit VQResponderFeedbackButton(QWidget *parent = nullptr);

    bool isFirstResponder() const { return m_isFirstResponder; }

Q_SIGNALS:
    void isFirstResponderChanged(bool firstResponder);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setIsFirstResponder(bool firstResponder);

    bool m_isFirstResponder = false;
};
