#pragma once

// Shows a top-level widget and makes it the active window, as a click on it would.

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace widgetstest {

inline bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 30000);
}

} // namespace widgetstest
