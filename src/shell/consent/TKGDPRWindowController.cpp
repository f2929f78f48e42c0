/*
 * Builds and drives the consent window. The constructor fills any empty service with the desktop
 * default, then loadWindow creates the labels and buttons in a vertical layout and wires them, and
 * windowDidLoad adds the icon, the title, the white background and the rich-text form of the two
 * texts. Accept hides the window and then runs the accept handler; Quit and the close control call
 * the terminate service; the policy button opens the address or shows the shipped text.
 */
#include "shell/consent/TKGDPRWindowController.h"

#include "platform/Log.h"
#include "shared/Localization.h"
#include "shell/consent/PrivacyPolicyTextWindow.h"
#include "shell/consent/TKGDPRAdditions.h"
#include "shell/consent/TKGDPRButton.h"
#include "shell/consent/TKGDPRTintedButton.h"
#include "shell/consent/TKGDPRView.h"
#include "shell/consent/TKGDPRWindow.h"
#include "widgets/icon/ApplicationIcon.h"
#include "widgets/views/QXDraggableImageView.h"
#include "widgets/views/ScreenFit.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr QSize kWindowSize{440, 380};
constexpr int kIconSide = 64;
constexpr QSize kButtonSize{130, 32};

const QColor kBackground(Qt::white);
const QColor kText(38, 38, 44);
const QColor kWarningText(110, 110, 118);
const QColor kAccent(47, 124, 246);
const QColor kAccentPressed(31, 95, 204);
const QColor kQuitBackground(230, 230, 232);
const QColor kQuitPressed(206, 206, 210);
const QColor kDisabledBackground(214, 214, 218);
const QColor kDisabledTitle(246, 246, 248);

// Gives both action buttons the shared look: with a height of 32 the corner radius is 32 / 2.0 =
// 16, a pill, the title keeps one colour pressed or not, and disabled and focus colours are common
// to both.
void styleButton(TKGDPRButton *button, const QColor &background, const QColor &pressed, const QColor &title)
{
    button->setCornerRadius(kButtonSize.height() / 2.0);
    button->setHorizontalContentInset(16);
    button->setBackgroundColor(background);
    button->setHighlightedBackgroundColor(pressed);
    button->setTitleColor(title);
    button->setHighlightedTitleColor(title);
    button->setDisabledBackgroundColor(kDisabledBackground);
    button->setDisabledTitleColor(kDisabledTitle);
    button->setFixedSize(kButtonSize);
    button->setFocusRingColor(kAccent);
}

// A wrapping, centred label whose text colour is set through its palette and whose font is scaled
// from the label's default, so a factor of 1.5 on a 10-point font gives 15 points.
QLabel *makeText(QWidget *parent, const QColor &colour, qreal pointSizeFactor)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * pointSizeFactor);
    label->setFont(font);
    return label;
}

} // namespace

TKGDPRWindowController::TKGDPRWindowController(const QUrl &policyURL, QObject *parent)
    : TKGDPRWindowController(policyURL, Services(), parent)
{}

// Empty services are replaced before the window is built, so later calls use them without a null
// check; loadWindow must run before windowDidLoad, which works on the labels it creates.
TKGDPRWindowController::TKGDPRWindowController(const QUrl &policyURL, Services services, QObject *parent)
    : QObject(parent)
    , m_policyURL(policyURL)
    , m_services(std::move(services))
{
    if (!m_services.openURL)
        m_services.openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_services.terminate)
        m_services.terminate = [] { QCoreApplication::quit(); };
    loadWindow();
    windowDidLoad();
}

TKGDPRWindowController::~TKGDPRWindowController() = default;

QString TKGDPRWindowController::messageText()
{
    return shared::localizedString(
        "Before you start, please read our Privacy Policy. It tells what Velmo keeps on this computer "
        "and what it may send, and only with your permission.");
}

QString TKGDPRWindowController::warningText()
{
    return shared::localizedString("Velmo can be used only once you have accepted the Privacy Policy.");
}

void TKGDPRWindowController::loadWindow()
{
    m_window = std::make_unique<TKGDPRWindow>();
    new widgets::KeepOnScreen(m_window.get());
    m_window->setObjectName(QStringLiteral("gdprWindow"));
    m_window->setWindowTitle(QStringLiteral("Velmo"));
    // Lower on a small or scaled screen: the room above the buttons gives way first.
    m_window->setMaximumSize(kWindowSize);
    m_window->setMinimumWidth(kWindowSize.width());
    m_window->resize(kWindowSize);

    auto *content = new QVBoxLayout(m_window.get());
    content->setContentsMargins(32, 24, 32, 24);
    content->setSpacing(10);

    auto *icon = new QXDraggableImageView(m_window.get());
    icon->setFixedSize(kIconSide, kIconSide);
    m_iconView = icon;
    content->addWidget(m_iconView, 0, Qt::AlignHCenter);

    m_titleField = makeText(m_window.get(), kText, 1.5);
    QFont titleFont = m_titleField->font();
    titleFont.setBold(true);
    m_titleField->setFont(titleFont);
    m_titleField->setWordWrap(false);
    content->addWidget(m_titleField);

    m_messageField = makeText(m_window.get(), kText, 1.0);
    m_messageField->setText(messageText());
    content->addWidget(m_messageField);
    m_warningField = makeText(m_window.get(), kWarningText, 0.9);
    m_warningField->setText(warningText());
    content->addWidget(m_warningField);

    m_privacyPolicyButton = new TKGDPRTintedButton(m_window.get());
    m_privacyPolicyButton->setText(shared::localizedString("Read the Privacy Policy"));
    m_privacyPolicyButton->setTintColor(kAccent);
    m_privacyPolicyButton->setFixedHeight(24);
    // Leaves 24 pixels beyond the size hint, room for the hover pill around the text.
    m_privacyPolicyButton->setMinimumWidth(m_privacyPolicyButton->sizeHint().width() + 24);
    content->addWidget(m_privacyPolicyButton, 0, Qt::AlignHCenter);
    content->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    m_quitButton = new TKGDPRButton(m_window.get());
    m_quitButton->setText(shared::localizedString("Quit"));
    styleButton(m_quitButton, kQuitBackground, kQuitPressed, kText);
    m_acceptButton = new TKGDPRButton(m_window.get());
    m_acceptButton->setText(shared::localizedString("Accept"));
    styleButton(m_acceptButton, kAccent, kAccentPressed, Qt::white);
    buttons->addStretch(1);
    buttons->addWidget(m_quitButton);
    buttons->addWidget(m_acceptButton);
    buttons->addStretch(1);
    content->addLayout(buttons);

    // Return and Enter click Accept unless another enabled, visible button has the focus.
    m_window->setDefaultButton(m_acceptButton);
    connect(m_acceptButton, &QPushButton::clicked, this, &TKGDPRWindowController::accept);
    connect(m_quitButton, &QPushButton::clicked, this, &TKGDPRWindowController::quit);
    connect(m_privacyPolicyButton, &QPushButton::clicked, this, &TKGDPRWindowController::readPrivacyPolicy);
    // The close control is handled exactly as Quit.
    connect(m_window.get(), &TKGDPRWindow::closeRequested, this, &TKGDPRWindowController::quit);
}

void TKGDPRWindowController::windowDidLoad()
{
    const QIcon windowIcon = QGuiApplication::windowIcon();
    // The application's window icon when one is set, else the program icon; with neither, the view
    // stays empty. The pixmap is requested at the window's device pixel ratio so the 64-point
    // image stays sharp.
    const QIcon icon = windowIcon.isNull() ? widgets::applicationIcon() : windowIcon;
    if (!icon.isNull())
        m_iconView->setPixmap(icon.pixmap(QSize(kIconSide, kIconSide), m_window->devicePixelRatioF()));
    m_titleField->setText(QCoreApplication::applicationName());

    // A white background under everything, from which the window is dragged.
    m_backgroundView = new TKGDPRView;
    m_backgroundView->setFillColor(kBackground);
    // Placed below the laid-out widgets so the labels and buttons are drawn over the fill.
    shell::embedView(m_window.get(), m_backgroundView, shell::ViewOrdering::Below);

    // The texts, centred, with their line spacing.
    for (QLabel *field : {m_messageField, m_warningField}) {
        // The plain texts set by loadWindow are replaced by their rich-text form; the originals
        // remain available from messageText() and warningText().
        field->setTextFormat(Qt::RichText);
        field->setText(shell::stringWithText(field->text()));
    }
}

void TKGDPRWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_acceptButton->setFocus();
}

void TKGDPRWindowController::accept()
{
    // Hidden before the handler runs; with no handler set, only the window hides.
    m_window->hide();
    if (m_acceptHandler)
        m_acceptHandler();
}

void TKGDPRWindowController::quit()
{
    // Nothing is hidden or reset here; what becomes of the window is left to the terminate
    // service.
    m_services.terminate();
}

PrivacyPolicyTextWindow *TKGDPRWindowController::policyTextWindow() const
{
    return m_policyTextWindow;
}

void TKGDPRWindowController::readPrivacyPolicy()
{
    if (!m_policyURL.isValid()) {
        // The user must be able to read what they are asked to accept: the policy shipped with the program.
        if (!m_policyTextWindow) {
            m_policyTextWindow = new PrivacyPolicyTextWindow(m_window.get());
            m_policyTextWindow->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_policyTextWindow->open();
        m_policyTextWindow->raise();
        m_policyTextWindow->activateWindow();
        return;
    }
    // A failed open is only logged; the shipped text is not shown in its place.
    if (!m_services.openURL(m_policyURL))
        VLOG_INFO(QStringLiteral("App Info: no browser took the privacy policy's address"));
}
