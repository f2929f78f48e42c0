/*
 * Builds the fixed-size consent panel: a title, a centred message, two pill-shaped buttons, and a
 * white background view stacked under them that is also the handle for moving the window. Both
 * buttons, Escape and any close end in closeRequested. Only agree() writes to the settings, and it
 * does so before asking to be closed. The owner decides what closing means.
 */
#include "shell/consent/RZAnalyticsApprovalPanel.h"

#include "platform/Settings.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"
#include "shell/consent/TKGDPRAdditions.h"
#include "shell/consent/TKGDPRButton.h"
#include "shell/consent/TKGDPRView.h"
#include "widgets/controls/KeyboardButton.h"
#include "widgets/views/WindowAdditions.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

constexpr QSize kButtonSize{150, 30};
const QColor kText(38, 38, 44);
const QColor kAccent(47, 124, 246);
const QColor kAccentPressed(31, 95, 204);
const QColor kPlain(230, 230, 232);
const QColor kPlainPressed(206, 206, 210);

TKGDPRButton *makeButton(QWidget *parent, const QString &title, const QColor &background,
                         const QColor &pressed, const QColor &titleColour)
{
    auto *button = new TKGDPRButton(parent);
    button->setText(title);
    // With the 30-point height the radius is 15, so the short sides of each button are full half
    // circles.
    button->setCornerRadius(kButtonSize.height() / 2.0);
    button->setBackgroundColor(background);
    button->setHighlightedBackgroundColor(pressed);
    button->setTitleColor(titleColour);
    // Pressing changes only the background; the title keeps its colour.
    button->setHighlightedTitleColor(titleColour);
    button->setFixedSize(kButtonSize);
    button->setFocusRingColor(kAccent);
    widgets::makeKeyboardButton(button);
    return button;
}

} // namespace

RZAnalyticsApprovalPanel::RZAnalyticsApprovalPanel(platform::Settings &settings, QWidget *parent)
    : QWidget(parent, Qt::Dialog)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("analyticsApprovalPanel"));
    setWindowTitle(QStringLiteral("Velmo"));
    setFixedSize(420, 210);

    auto *content = new QVBoxLayout(this);
    content->setContentsMargins(28, 22, 28, 20);
    content->setSpacing(10);
    QPalette colours = palette();
    // The labels take their text colour from this palette.
    colours.setColor(QPalette::WindowText, kText);
    setPalette(colours);

    auto *title = new QLabel(shared::localizedString("Help us improve Velmo"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // The title is bold and one fifth larger than the default font.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    content->addWidget(title);
    auto *message = new QLabel(this);
    message->setWordWrap(true);
    // Rich text is needed because stringWithText returns HTML paragraphs.
    message->setTextFormat(Qt::RichText);
    message->setText(shell::stringWithText(
        shared::localizedString("May Velmo send anonymous usage statistics? They never name your files "
                                "or folders, and you will not be asked again.")));
    content->addWidget(message);
    content->addStretch(1);

    m_closeButton = makeButton(this, shared::localizedString("Don't Send"), kPlain, kPlainPressed, kText);
    m_agreeButton =
        makeButton(this, shared::localizedString("Send Statistics"), kAccent, kAccentPressed, Qt::white);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_agreeButton);
    buttons->addStretch(1);
    content->addLayout(buttons);

    // The panel draws its whole surface; the user moves it by its background.
    auto *background = new TKGDPRView;
    background->setFillColor(Qt::white);
    // Below with no reference view puts the background under every other child, and embedView
    // keeps it the panel's size.
    shell::embedView(this, background, shell::ViewOrdering::Below);

    connect(m_agreeButton, &QPushButton::clicked, this, &RZAnalyticsApprovalPanel::agree);
    connect(m_closeButton, &QPushButton::clicked, this, &RZAnalyticsApprovalPanel::closeRequested);
}

void RZAnalyticsApprovalPanel::agree()
{
    // The choice is stored before closeRequested, so whoever handles the close already sees it.
    m_settings.setValue(kQXAnalyticsEnabledKey, true);
    Q_EMIT closeRequested();
}

void RZAnalyticsApprovalPanel::mousePressEvent(QMouseEvent *event)
{
    // Only a left press that starts a window move is consumed; any other press goes to the base
    // handler.
    if (event->button() == Qt::LeftButton && widgets::beginWindowMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RZAnalyticsApprovalPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape is the safe answer: nothing is sent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT closeRequested();
        return;
    }
    // Escape with a modifier, and every other key, takes the usual route.
    QWidget::keyPressEvent(event);
}

// The focus starts on the answer that sends nothing, so that a stray Return sends nothing either.
void RZAnalyticsApprovalPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs after the base handling on every show, so each showing starts on "Don't Send".
    m_closeButton->setFocus(Qt::OtherFocusReason);
}

void RZAnalyticsApprovalPanel::closeEvent(QCloseEvent *event)
{
    // A close from the title bar or from close() is also reported as closeRequested, after the
    // base handling.
    QWidget::closeEvent(event);
    Q_EMIT closeRequested();
}
