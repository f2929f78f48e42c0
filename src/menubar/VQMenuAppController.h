#pragma once

// The assistant's icon in the desktop's tray. For now it only brings the application's window forward
// when clicked.
//
// Main thread only.

#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

class VQMenuAppController : public QObject
{
    Q_OBJECT

public:
    explicit VQMenuAppController(QObject *parent = nullptr);
    ~VQMenuAppController() override;

    // Whether the desktop has a tray to put the icon in.
    static bool isTrayAvailable();

    void addMenuAppToStatusBar();
    void removeMenuAppFromStatusBar();
    bool isInStatusBar() const;

Q_SIGNALS:
    // The user clicked the icon.
    void showApplicationRequested();

private:
    QPointer<QSystemTrayIcon> m_icon;
};
