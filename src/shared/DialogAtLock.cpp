#include "shared/DialogAtLock.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>

namespace shared {

namespace {

const char kGivesWayToLockProperty[] = "givesWayToLock";

} // namespace

void setGivesWayToLock(QDialog *dialog)
{
    dialog->setProperty(kGivesWayToLockProperty, true);
}

bool givesWayToLock(const QWidget *window)
{
    for (const QWidget *widget = window; widget; widget = widget->parentWidget()) {
        if (widget->property(kGivesWayToLockProperty).toBool())
            return true;
    }
    return false;
}

void closeDialogsGivingWayToLock()
{
    // Guarded: rejecting one may delete another (a dialog deleted on close takes its boxes along).
    QList<QPointer<QDialog>> up;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() && givesWayToLock(dialog))
            up.append(dialog);
    }
    for (const QPointer<QDialog> &dialog : std::as_const(up)) {
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
}

} // namespace shared
