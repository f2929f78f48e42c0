#pragma once

// Keeps the XEmbed tray icon answering clicks while a modal window (an alert) runs. Qt blocks the input
// of every window of the application but the modal window and its own (transient) children, and the
// XEmbed icon is a window of the application, where a StatusNotifierItem host's clicks come over the
// bus: without this a click on the XEmbed icon was dropped, and an alert hidden behind another window
// could not be brought forward from the tray. While a modal window blocks an icon window, the icon
// window is made that modal window's transient child (a link Qt alone keeps: the X window is not
// touched); the link goes when the modal window hides. Main thread only.

#include <QObject>

class QWidget;

namespace platform {

class TrayIconModalExemption : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Takes in the icon windows that Qt's tray icons have now. Qt makes an icon's window when the icon
    // is shown, anew at each show: called after every show.
    void takeInIconWindows();
    // Whether Qt has docked a tray icon of the program into an XEmbed tray (it makes no window for a
    // StatusNotifierItem).
    static bool hasIconWindows();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void exempt(QWidget *icon);
};

} // namespace platform
