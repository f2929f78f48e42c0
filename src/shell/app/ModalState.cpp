#include "shell/app/ModalState.h"

#include <QApplication>
#include <QWidget>

namespace shell {

bool hasAttachedSheet(const QWidget *window)
{
    if (!window)
        return false;
    for (const QWidget *candidate : QApplication::topLevelWidgets()) {
        if (candidate != window && candidate->isVisible() && candidate->windowModality() != Qt::NonModal &&
            candidate->parentWidget() && candidate->parentWidget()->window() == window)
            return true;
    }
    return false;
}

} // namespace shell
