#pragma once

// The rounded, dark field in which the user types a password hint: a filled rounded frame whose light
// line widens while the field has the focus, as the password fields' does.

#include <QColor>
#include <QLineEdit>

class VQHintTextField : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr qreal kCornerRadius = 5;

    explicit VQHintTextField(QWidget *parent = nullptr);

    QColor fillColor() const { return m_fillColor; }
    QColor frameStrokeColor() const { return m_activeStrokeColor; }
    qreal frameLineWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fillColor;
    QColor m_activeStrokeColor;
};
