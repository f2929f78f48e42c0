#pragma once

// The privacy-policy consent window: the application's icon and name, a message, a warning, a button
// that opens the privacy policy, and "Accept" (the default button: Return accepts) and "Quit". Tab moves
// the focus through the three buttons, each shows it, and Space or Return presses the focused one. The
// application controller shows it before anything else of the launch while the policy has not been
// accepted, runs it modally and goes on when the accept handler runs (see
// VQAppDelegate::askForAcceptanceIfNeeded).
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class PrivacyPolicyTextWindow;
class QLabel;
class TKGDPRButton;
class TKGDPRTintedButton;
class TKGDPRView;
class TKGDPRWindow;

class TKGDPRWindowController : public QObject
{
    Q_OBJECT

public:
    // What the controller works with; a member left empty is the program's own.
    struct Services
    {
        // Opens an address in the browser (QDesktopServices::openUrl); false when nothing took it.
        std::function<bool(const QUrl &url)> openURL;
        // Asks the application to quit (QCoreApplication::quit).
        std::function<void()> terminate;
    };

    explicit TKGDPRWindowController(const QUrl &policyURL, QObject *parent = nullptr);
    TKGDPRWindowController(const QUrl &policyURL, Services services, QObject *parent = nullptr);
    ~TKGDPRWindowController() override;

    QUrl policyURL() const { return m_policyURL; }
    // Run when the user accepts, after the window has gone.
    std::function<void()> acceptHandler() const { return m_acceptHandler; }
    void setAcceptHandler(std::function<void()> handler) { m_acceptHandler = std::move(handler); }

    TKGDPRWindow *window() const { return m_window.get(); }
    // Shows the window and brings it to the front.
    void showWindow();

    // "Accept": hides the window, then runs the accept handler.
    void accept();
    // "Quit" (and the window's close control): asks the application to quit.
    void quit();
    // Opens the privacy policy in the browser; without a valid address (none configured) it shows the
    // policy shipped with the program instead.
    void readPrivacyPolicy();
    // The window of the shipped policy while it is up; null otherwise.
    PrivacyPolicyTextWindow *policyTextWindow() const;

    // The window's parts.
    QLabel *iconView() const { return m_iconView; }
    QLabel *titleField() const { return m_titleField; }
    QLabel *messageField() const { return m_messageField; }
    QLabel *warningField() const { return m_warningField; }
    TKGDPRView *backgroundView() const { return m_backgroundView; }
    TKGDPRButton *acceptButton() const { return m_acceptButton; }
    TKGDPRButton *quitButton() const { return m_quitButton; }
    TKGDPRTintedButton *privacyPolicyButton() const { return m_privacyPolicyButton; }

    // The texts of the message and the warning, as written (before their centring and spacing).
    static QString messageText();
    static QString warningText();

private:
    void loadWindow();
    void windowDidLoad();

    QUrl m_policyURL;
    Services m_services;
    std::function<void()> m_acceptHandler;
    std::unique_ptr<TKGDPRWindow> m_window;
    QLabel *m_iconView = nullptr;
    QLabel *m_titleField = nullptr;
    QLabel *m_messageField = nullptr;
    QLabel *m_warningField = nullptr;
    TKGDPRView *m_backgroundView = nullptr;
    TKGDPRButton *m_acceptButton = nullptr;
    TKGDPRButton *m_quitButton = nullptr;
    TKGDPRTintedButton *m_privacyPolicyButton = nullptr;
    QPointer<PrivacyPolicyTextWindow> m_policyTextWindow;
};
