#pragma once

// The rounded, dark password field of the gate and the tutorial: a filled rounded frame whose line widens
// while the field has the focus and turns red while it holds a rejected password. The text keeps clear of the
// field's right end, where a button may sit inside the field.

#include <QColor>
#include <QLineEdit>

class VQPasswordTextField : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(bool passwordIsWrong READ passwordIsWrong WRITE setPasswordIsWrong)

public:
    // Space kept free at the right end of the text unless a right padding is given.
    static constexpr double kDefaultRightPadding = 20;
    static constexpr qreal kCornerRadius = 3;

    explicit VQPasswordTextField(QWidget *parent = nullptr);

    bool passwordIsWrong() const { return m_passwordIsWrong; }
    // Marks the password as rejected (or not) and repaints the field.
    void setPasswordIsWrong(bool wrong);

    // The space kept free at the right end of the text, as its number text ("30"); 20 when never set.
    void setRightPaddingString(const QString &padding);
    double rightPadding() const;
    // Moves the text down by this many points (number text); 0 when never set.
    void setBaselineOffsetString(const QString &offset);
    double baselineOffsetValue() const { return m_baselineOffsetValue; }

    QColor fillColor() const { return m_fillColor; }
    // The frame's line: its colour and width for the current state.
    QColor frameStrokeColor() const;
    qreal frameLineWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateTextMargins();

    QColor m_fillColor;
    QColor m_activeStrokeColor;
    QColor m_wrongStrokeColor;
    QString m_rightPaddingString;
    double m_rightPadding = 0;
    double m_baselineOffsetValue = 0;
    bool m_passwordIsWrong = false;
};
