/*
 * Builds a QVariantAnimation over integer offsets and binds its values to horizontal moves of a
 * widget around its home point.
 */
#include "widgets/views/ShakeAnimation.h"

#include <QVariantAnimation>
#include <QWidget>

namespace widgets {

namespace {
constexpr int kOffset = 10;
constexpr int kLegMs = 75;
constexpr int kLegs = 4;
} // namespace

QVariantAnimation *makeShakeAnimation(QWidget *widget, QPoint home, QObject *parent)
{
    auto *shake = new QVariantAnimation(parent);
    // With 4 legs of 75 ms the shake takes 300 ms. The offsets run -10, then +10 at 0.25, -10 at
    // 0.5, +10 at 0.75, and -10 at the end.
    shake->setDuration(kLegMs * kLegs);
    shake->setStartValue(-kOffset);
    for (int leg = 1; leg < kLegs; ++leg)
        shake->setKeyValueAt(double(leg) / kLegs, leg % 2 ? kOffset : -kOffset);
    shake->setEndValue(-kOffset);
    QObject::connect(shake, &QVariantAnimation::valueChanged, widget, [widget, home](const QVariant &offset) {
        widget->move(home + QPoint(offset.toInt(), 0));
    });
    // The last value still moves the widget 10 left, so finishing puts it back at home. Both
    // connections end when the widget is destroyed.
    QObject::connect(shake, &QVariantAnimation::finished, widget, [widget, home] { widget->move(home); });
    return shake;
}

} // namespace widgets
