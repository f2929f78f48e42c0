#pragma once

// The About panel: the product's icon (a link to the maker's site), its version, the credits, the
// acknowledgements in a popup beside their button (below it, or above where the screen has no room
// below; cut to the room there, scrolling inside), and two more links (the product page and "Made in
// Ukraine"). Every link opens in the browser through the link builder and is recorded in the
// analytics; without a configured link service the links are not offered (the buttons are hidden, the
// icon is a plain picture), and a link no browser took says so in an alert. The texts are compiled into
// the program (":/about"). Escape closes the panel.
//
// The application controller makes it once and shows it for each About command. Main thread only.

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTextBrowser;
class QWidget;

class WBAboutPanelController : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        // Opens an address in the browser; QDesktopServices::openUrl when left empty.
        std::function<bool(const QUrl &url)> openURL;
        // The tracked link of an action word; QXLinkBuilder::tdsURLWithAction when left empty.
        std::function<QUrl(const QString &action)> linkForAction;
        // Analytics: a screen view unless it is the current one, and an event; the shared tracker's
        // when left empty.
        std::function<void(const QString &screen)> trackViewIfNeeded;
        std::function<void(const QVariantMap &parameters)> trackEvent;
        // The program's version; the application's when left empty.
        QString version;
        // Where the texts are read; ":/about/credits.html" and ":/about/acknowledgements.html" when empty.
        QString creditsPath;
        QString acknowledgementsPath;
    };

    explicit WBAboutPanelController(Services services = {}, QObject *parent = nullptr);
    ~WBAboutPanelController() override;

    // The panel, made on first use with the credits in it.
    QWidget *window();
    // Centres the panel over `over` (a shown window), else on the screen, and brings it to the front.
    void showAboutPanel(const QWidget *over = nullptr);
    // Whether the links are offered: the link service gives addresses.
    bool linksOffered() const;

    // "Version: <version>".
    QString currentAppVersion() const;

    // The acknowledgements, read again, as plain text in the palette's text colour, in a popup beside
    // the button, inside the screen's available area.
    void showAcknowledgementsPanel();
    // The links: the icon, the product page and "Made in Ukraine".
    void visitSite();
    void visitVelmoSite();
    void visitMadeInUkraine();

    // The parts, for tests.
    QLabel *versionLabel() const { return m_versionLabel; }
    QTextBrowser *creditsTextView() const { return m_creditsTextView; }
    QTextBrowser *acknowledgementsTextView() const { return m_acknowledgementsTextView; }
    QFrame *acknowledgementsPopover() const { return m_acknowledgementsPopover; }
    QPushButton *logoButton() const { return m_logoButton; }
    QPushButton *acknowledgementsButton() const { return m_acknowledgementsButton; }
    QPushButton *siteButton() const { return m_siteButton; }
    QPushButton *ukraineButton() const { return m_ukraineButton; }

private:
    void makeWindow();
    void offerLinks();
    void openTrackedLink(const QString &action, const QString &label);

    Services m_services;
    std::unique_ptr<QWidget> m_window;
    QLabel *m_versionLabel = nullptr;
    QTextBrowser *m_creditsTextView = nullptr;
    QPushButton *m_logoButton = nullptr;
    QPushButton *m_acknowledgementsButton = nullptr;
    QPushButton *m_siteButton = nullptr;
    QPushButton *m_ukraineButton = nullptr;
    QPointer<QFrame> m_acknowledgementsPopover;
    QTextBrowser *m_acknowledgementsTextView = nullptr;
};
