#pragma once

// The shake that tells the user a password was refused: a widget moves 10 points left and right, twice,
// 75 ms a leg, and ends where it was.

#include <QPoint>

class QObject;
class QVariantAnimation;
class QWidget;

namespace widgets {

// A stopped animation that moves `widget` around `home` when started, owned by `parent`.
QVariantAnimation *makeShakeAnimation(QWidget *widget, QPoint home, QObject *parent);

} // namespace widgets
