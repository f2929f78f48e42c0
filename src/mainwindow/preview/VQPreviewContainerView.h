#pragma once

// The preview panel's background: a dark, slightly see-through rounded rectangle over the whole view;
// the panel's window itself is transparent, so only this shape shows.

#include <QColor>
#include <QWidget>

class VQPreviewContainerView : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kCornerRadius = 7.0;
    static QColor fillColor() { return QColor::fromRgbF(0.102f, 0.102f, 0.125f, 0.85f); }

    explicit VQPreviewContainerView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
