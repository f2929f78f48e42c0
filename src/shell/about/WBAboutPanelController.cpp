/*
 * Builds and drives the About panel: a dialog made on first use with the icon, name, version,
 * credits and link buttons, and a popup of acknowledgements. The Services bundle supplies URL
 * opening, link lookup and analytics; the constructor fills every unset member with the
 * application's default, so the rest of the class calls them without checks. Whether links are
 * offered depends on whether the product-page action yields a valid URL, and this is checked again
 * on each show. A link click looks up its action's URL, opens it, and records an About view and a
 * Visit Site event labelled with the button used.
 */
#include "shell/about/WBAboutPanelController.h"

#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/QXLinkBuilder.h"
#include "shared/VQAlertManager.h"
#include "widgets/icon/ApplicationIcon.h"
#include "widgets/views/PopoverPlacement.h"
#include "widgets/views/WindowAdditions.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Size asked for the acknowledgements popover, the least height it may be shortened to, and the
// gap handed with them to popoverRequest().
constexpr QSize kAcknowledgementsSize{380, 260};
constexpr int kAcknowledgementsMinimumHeight = 80;
constexpr int kPopoverGap = 2;

// A missing text is an empty one; nothing is reported.
QString readText(const QString &path)
{
    // A file that opens gives its whole content, read as UTF-8.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

WBAboutPanelController::WBAboutPanelController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Each member left empty by the caller is replaced here; members the caller set are kept as
    // given.
    if (!m_services.openURL)
        m_services.openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_services.linkForAction)
        m_services.linkForAction = [](const QString &action) {
            return QXLinkBuilder::tdsURLWithAction(action);
        };
    if (!m_services.trackViewIfNeeded)
        m_services.trackViewIfNeeded = [](const QString &screen) {
            QXAnalyticsTracker::defaultTracker()->trackViewIfNeeded(screen);
        };
    if (!m_services.trackEvent)
        m_services.trackEvent = [](const QVariantMap &parameters) {
            QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(parameters);
        };
    // An empty version falls back to the application's version, which currentAppVersion() then
    // shows.
    if (m_services.version.isEmpty())
        m_services.version = QCoreApplication::applicationVersion();
    // Empty paths fall back to the documents compiled into the program.
    if (m_services.creditsPath.isEmpty())
        m_services.creditsPath = QStringLiteral(":/about/credits.html");
    if (m_services.acknowledgementsPath.isEmpty())
        m_services.acknowledgementsPath = QStringLiteral(":/about/acknowledgements.html");
}

WBAboutPanelController::~WBAboutPanelController() = default;

QWidget *WBAboutPanelController::window()
{
    if (!m_window)
        makeWindow();
    return m_window.get();
}

QString WBAboutPanelController::currentAppVersion() const
{
    // Replaces each %@ in the localized template with the version: with version 2.3 and the
    // template "Version: %@", the label reads "Version: 2.3".
    return shared::localizedString("Version: %@").replace(QStringLiteral("%@"), m_services.version);
}

void WBAboutPanelController::makeWindow()
{
    // Owned by the unique_ptr; with WA_DeleteOnClose off, Escape's close() hides the panel instead
    // of deleting it, so later shows reuse it.
    m_window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    m_window->setObjectName(QStringLiteral("aboutPanel"));
    m_window->setWindowTitle(shared::localizedString("About Velmo"));
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);

    m_logoButton = new QPushButton(m_window.get());
    m_logoButton->setObjectName(QStringLiteral("logoButton"));
    m_logoButton->setIcon(widgets::applicationIcon());
    m_logoButton->setIconSize(QSize(96, 96));
    m_logoButton->setFlat(true);
    // The logo opens velmo2visitSite, an action other than the Visit Site button's
    // velmo2productPage.
    connect(m_logoButton, &QPushButton::clicked, this, &WBAboutPanelController::visitSite);

    auto *name = new QLabel(QStringLiteral("Velmo"), m_window.get());
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignHCenter);
    m_versionLabel = new QLabel(currentAppVersion(), m_window.get());
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setAlignment(Qt::AlignHCenter);
    m_versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_creditsTextView = new QTextBrowser(m_window.get());
    m_creditsTextView->setObjectName(QStringLiteral("creditsTextView"));
    m_creditsTextView->setOpenLinks(false);
    // Credits are read only here, when the window is made; a missing file leaves the view empty.
    m_creditsTextView->setHtml(readText(m_services.creditsPath));
    m_creditsTextView->setMinimumHeight(120);

    m_acknowledgementsButton = new QPushButton(shared::localizedString("Acknowledgements"), m_window.get());
    m_acknowledgementsButton->setObjectName(QStringLiteral("acknowledgementsButton"));
    connect(m_acknowledgementsButton, &QPushButton::clicked, this,
            &WBAboutPanelController::showAcknowledgementsPanel);
    m_siteButton = new QPushButton(shared::localizedString("Visit Site"), m_window.get());
    m_siteButton->setObjectName(QStringLiteral("siteButton"));
    connect(m_siteButton, &QPushButton::clicked, this, &WBAboutPanelController::visitVelmoSite);
    m_ukraineButton = new QPushButton(shared::localizedString("Made in Ukraine"), m_window.get());
    m_ukraineButton->setObjectName(QStringLiteral("ukraineButton"));
    connect(m_ukraineButton, &QPushButton::clicked, this, &WBAboutPanelController::visitMadeInUkraine);
    // Return and Enter press the focused button, as Space does.
    for (QPushButton *button : {m_logoButton, m_acknowledgementsButton, m_siteButton, m_ukraineButton})
        button->setAutoDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_acknowledgementsButton);
    buttons->addStretch(1);
    buttons->addWidget(m_siteButton);
    buttons->addWidget(m_ukraineButton);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->addWidget(m_logoButton, 0, Qt::AlignHCenter);
    layout->addWidget(name);
    layout->addWidget(m_versionLabel);
    layout->addWidget(m_creditsTextView, 1);
    layout->addLayout(buttons);
    m_window->resize(460, 420);
    // Sets the links' state before the first show; showAboutPanel() sets it again each time.
    offerLinks();

    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), m_window.get());
    // Escape closes the panel window directly, not through a controller method.
    connect(close, &QShortcut::activated, m_window.get(), &QWidget::close);
}

bool WBAboutPanelController::linksOffered() const
{
    // Only the product-page action's URL is checked; the logo and Made in Ukraine buttons follow
    // its answer, while openTrackedLink() still checks each action's own URL before opening.
    return m_services.linkForAction(QStringLiteral("velmo2productPage")).isValid();
}

// Without an address the links are not offered: no buttons, and the icon is only a picture.
void WBAboutPanelController::offerLinks()
{
    const bool offered = linksOffered();
    m_siteButton->setVisible(offered);
    m_ukraineButton->setVisible(offered);
    // Transparent to the mouse and without focus, the logo button can be neither clicked nor
    // tabbed to when links are not offered.
    m_logoButton->setAttribute(Qt::WA_TransparentForMouseEvents, !offered);
    m_logoButton->setFocusPolicy(offered ? Qt::StrongFocus : Qt::NoFocus);
    m_logoButton->setCursor(offered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_logoButton->setToolTip(offered ? shared::localizedString("Visit Site") : QString());
}

// offerLinks() runs on every show, not only when the window is made, so the buttons follow the
// link service's current answer.
void WBAboutPanelController::showAboutPanel(const QWidget *over)
{
    QWidget *panel = window();
    offerLinks();
    widgets::placeCentred(panel, over);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void WBAboutPanelController::showAcknowledgementsPanel()
{
    window();
    // The popup is made once, as a child of the panel window, and reused; its text is loaded again
    // on every show.
    if (!m_acknowledgementsPopover) {
        m_acknowledgementsPopover = new QFrame(m_window.get(), Qt::Popup);
        m_acknowledgementsPopover->setObjectName(QStringLiteral("acknowledgementsPopover"));
        m_acknowledgementsPopover->setFrameShape(QFrame::StyledPanel);
        m_acknowledgementsTextView = new QTextBrowser(m_acknowledgementsPopover);
        m_acknowledgementsTextView->setObjectName(QStringLiteral("acknowledgementsTextView"));
        auto *layout = new QVBoxLayout(m_acknowledgementsPopover);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(m_acknowledgementsTextView);
    }
    // The document's own styling is dropped: plain text in the palette's text colour, so that it reads
    // in light and dark appearances alike.
    QTextDocument document;
    document.setHtml(readText(m_services.acknowledgementsPath));
    m_acknowledgementsTextView->setPlainText(document.toPlainText());
    QPalette palette = m_acknowledgementsTextView->palette();
    // Text and background take the panel's window colours instead of the text view's own base
    // colour, so the popup matches the panel.
    palette.setColor(QPalette::Text, m_window->palette().color(QPalette::WindowText));
    palette.setColor(QPalette::Base, m_window->palette().color(QPalette::Window));
    m_acknowledgementsTextView->setPalette(palette);

    // Beside the button, whole inside the screen's available area: cut to the room there, it scrolls.
    widgets::PopoverRequest request =
        widgets::popoverRequest(m_acknowledgementsButton, kAcknowledgementsSize, {}, kPopoverGap);
    request.minimumHeight = kAcknowledgementsMinimumHeight;
    m_acknowledgementsPopover->setGeometry(widgets::popoverFrame(request));
    m_acknowledgementsPopover->show();
    // Focus goes to the text inside the popup rather than staying on the button.
    m_acknowledgementsTextView->setFocus(Qt::PopupFocusReason);
}

void WBAboutPanelController::visitSite()
{
    openTrackedLink(QStringLiteral("velmo2visitSite"), QStringLiteral("Logo"));
}

void WBAboutPanelController::visitVelmoSite()
{
    openTrackedLink(QStringLiteral("velmo2productPage"), QStringLiteral("Visit Site"));
}

void WBAboutPanelController::visitMadeInUkraine()
{
    openTrackedLink(QStringLiteral("velmoaboutukraine"), QStringLiteral("Made in Ukraine"));
}

void WBAboutPanelController::openTrackedLink(const QString &action, const QString &label)
{
    // Without a configured link service the address is invalid: nothing is offered, nothing opens.
    const QUrl url = m_services.linkForAction(action);
    if (!url.isValid())
        return;
    // A failed open shows the no-browser alert for the URL, yet the visit is still tracked below;
    // only an invalid URL skips tracking.
    if (!m_services.openURL(url))
        VQAlertManager::showNoBrowserAlert(url);
    m_services.trackViewIfNeeded(QStringLiteral("About"));
    // Every link button records the same category and action with value 1; only the label tells
    // which button was used.
    m_services.trackEvent({{kQXAnalyticsEventCategoryKey, QStringLiteral("About")},
                           {kQXAnalyticsEventActionKey, QStringLiteral("Visit Site")},
                           {kQXAnalyticsEventLabelKey, label},
                           {kQXAnalyticsEventValueKey, 1}});
}
