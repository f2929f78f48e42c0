/*
 * Keeps each window's lock behaviour in dynamic Qt properties: one marks dialogs that a lock
 * rejects, one marks progress windows that a lock hides, and one records which of those the lock
 * hid. Windows are marked before the lock. At the lock, the close and hide functions scan the
 * top-level widgets. After the unlock, the show function brings back only the windows that still
 * carry both the step-aside mark and the hidden flag.
 */
#include "shared/DialogAtLock.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>

namespace shared {

namespace {

const char kGivesWayToLockProperty[] = "givesWayToLock";
const char kStepsAsideAtLockProperty[] = "stepsAsideAtLock";
const char kHiddenForLockProperty[] = "hiddenForLock";

} // namespace

void setGivesWayToLock(QDialog *dialog)
{
    dialog->setProperty(kGivesWayToLockProperty, true);
}

bool givesWayToLock(const QWidget *window)
{
    // Walks up the parent chain, so a box whose parent is a marked dialog counts as marked too.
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

void setStepsAsideAtLock(QWidget *window, bool steps)
{
    window->setProperty(kStepsAsideAtLockProperty, steps);
    // Clearing the hidden flag as well keeps an unmarked window from being shown again after the
    // unlock.
    if (!steps)
        window->setProperty(kHiddenForLockProperty, false);
}

bool stepsAsideAtLock(const QWidget *window)
{
    for (const QWidget *widget = window; widget; widget = widget->parentWidget()) {
        if (widget->property(kStepsAsideAtLockProperty).toBool())
            return true;
    }
    return false;
}

void hideProgressWindowsForLock()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Only windows already visible are flagged and hidden, so a window the user had hidden
        // stays hidden at the unlock.
        if (!window->isWindow() || !window->isVisible() ||
            !window->property(kStepsAsideAtLockProperty).toBool())
            continue;
        window->setProperty(kHiddenForLockProperty, true);
        window->hide();
        // The window it stood over may go with the lock; it must not take this one along.
        if (window->parentWidget())
            window->setParent(nullptr, window->windowFlags());
    }
}

void showProgressWindowsAfterUnlock()
{
    QList<QPointer<QWidget>> hidden;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Also requiring the step-aside mark skips any window whose work ended while the lock kept
        // it hidden.
        if (window->property(kHiddenForLockProperty).toBool() &&
            window->property(kStepsAsideAtLockProperty).toBool())
            hidden.append(window);
    }
    for (const QPointer<QWidget> &window : std::as_const(hidden)) {
        if (!window)
            continue;
        window->setProperty(kHiddenForLockProperty, false);
        window->show();
        window->raise();
    }
}

} // namespace shared
