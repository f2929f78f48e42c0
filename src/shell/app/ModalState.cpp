/*
 * Looks through Qt's top-level widgets for shown modal windows: one held inside a given window, or
 * the one in front.
 */
#include "shell/app/ModalState.h"

#include <QApplication>
#include <QWidget>

namespace shell {

bool hasAttachedSheet(const QWidget *window)
{
    if (!window)
        return false;
    // A candidate counts when it is shown, not NonModal, and its parent's top-level window is
    // `window`. The window itself is skipped.
    for (const QWidget *candidate : QApplication::topLevelWidgets()) {
        if (candidate != window && candidate->isVisible() && candidate->windowModality() != Qt::NonModal &&
            candidate->parentWidget() && candidate->parentWidget()->window() == window)
            return true;
    }
    return false;
}

QWidget *frontModalWidget()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (candidate->isVisible() && candidate->windowModality() != Qt::NonModal)
            return candidate;
    }
    return nullptr;
}

} // namespace shell
