#pragma once

// The first-run window: a few pages that present the application, then the page on which the user
// chooses the one password and where the primary vault is saved. The same window shows the pages alone
// (from the Help menu) or the password page alone (when the primary vault was lost).
//
// Main thread only. A new controller is made for each opening; the owner deletes it later
// (deleteLater), never inside one of its callbacks.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class QXAnalyticsTracker;
class VQPasswordLockManager;
namespace platform {
class Settings;
}

class WBTutorialWindowController : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        VQPasswordLockManager *lockManager = nullptr; // creates the primary vault and unlocks
        platform::Settings *settings = nullptr;
        QXAnalyticsTracker *tracker = nullptr;
        // Installs the tray icon when the preferences allow it (once the primary vault exists).
        std::function<void()> addStatusBarIconIfEnabled;
    };

    explicit WBTutorialWindowController(Services services, QObject *parent = nullptr);
    ~WBTutorialWindowController() override;

    QWidget *window();
    void showWindow();
    void close();

    bool isInTutorialOnlyMode() const { return m_tutorialOnly; }
    void setIsInTutorialOnlyMode(bool only) { m_tutorialOnly = only; }
    bool isInCreateVaultOnlyMode() const { return m_createVaultOnly; }
    void setIsInCreateVaultOnlyMode(bool only) { m_createVaultOnly = only; }
    // Moves the pages to the password page.
    void movePagerToLastStep();

private:
    Services m_services;
    QPointer<QWidget> m_window;
    bool m_tutorialOnly = false;
    bool m_createVaultOnly = false;
};
