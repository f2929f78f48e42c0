#pragma once

// A view filled with a background colour that the window sets; without a colour it draws nothing.

#include <QColor>
#include <QWidget>

class VQColorableBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit VQColorableBackgroundView(QWidget *parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
};
