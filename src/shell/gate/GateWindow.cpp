/*
 * Builds the gate window's widgets in code and places them by hand instead of with a layout. The
 * constructor creates the controls, hides the opening text and the busy bar, fills the two
 * popovers with their labels and calls layOut. resizeEvent calls layOut again for every new size,
 * measuring from the bottom edge and centring horizontally. Since the minimum and maximum widths
 * are both 400, only the height varies.
 */
#include "shell/gate/GateWindow.h"

#include "shared/Localization.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/spinners/VQSpinnerView.h"
#include "widgets/views/GatePopover.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr int kDialSide = 220;
constexpr int kDialTop = 36;
constexpr QSize kFieldSize{260, 32};
constexpr int kHintButtonSide = 20;
constexpr QSize kUnlockButtonSize{120, 32};

// Builds a popover's content label without a parent and hands it to a GatePopover; its text is
// white at alpha 220.
QLabel *popoverLabel(const QString &text)
{
    auto *label = new QLabel(text);
    // The user's own words: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The popover is as wide as the field it hangs under.
    label->setFixedWidth(kFieldSize.width() - 2 * GatePopover::kHorizontalMargin);
    label->setFocusPolicy(Qt::NoFocus);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, QColor(255, 255, 255, 220));
    label->setPalette(colours);
    return label;
}

} // namespace

GateWindow::GateWindow(VQSpinnerView *spinner)
    : m_spinnerView(spinner)
{
    setObjectName(QStringLiteral("gateWindow"));
    setWindowTitle(QStringLiteral("Velmo"));
    setMinimumSize(kMinimumSize);
    setMaximumSize(kSize);
    resize(kSize);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(38, 38, 44));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    // Without autofill the palette's Window colour would not be painted behind the children.
    setAutoFillBackground(true);

    // The spinner passed in becomes a child of the window, which then owns and deletes it.
    m_spinnerView->setParent(this);

    m_fieldContainer = new QWidget(this);
    m_fieldContainer->resize(kFieldSize);
    m_passwordField = new VQPasswordTextField(m_fieldContainer);
    // The field fills the whole container, so shaking the container moves the field and the hint
    // button together.
    m_passwordField->setGeometry(QRect(QPoint(0, 0), kFieldSize));
    m_passwordField->setPlaceholderText(shared::localizedString("Password"));
    m_hintButton = new QToolButton(m_fieldContainer);
    m_hintButton->setText(QStringLiteral("?"));
    m_hintButton->setAutoRaise(true);
    m_hintButton->setToolTip(shared::localizedString("Show Password Hint"));
    // The ring shows the keyboard focus (the controller lets Tab reach the button).
    m_hintButton->setStyleSheet(
        QStringLiteral("QToolButton { color: rgba(255, 255, 255, 180); background: transparent; border: none;"
                       " border-radius: 10px; font-weight: bold; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 30); }"
                       "QToolButton:focus { border: 2px solid rgba(255, 255, 255, 200); }"));
    // 6 pixels in from the field's right end and centred in its height: x = 260 - 20 - 6 = 234, y
    // = (32 - 20) / 2 = 6.
    m_hintButton->setGeometry(kFieldSize.width() - kHintButtonSide - 6,
                              (kFieldSize.height() - kHintButtonSide) / 2, kHintButtonSide, kHintButtonSide);

    m_unlockButton = new QPushButton(shared::localizedString("Unlock"), this);
    m_unlockButton->setAutoDefault(false);
    // The ring shows the keyboard focus (the controller lets Tab reach the button).
    m_unlockButton->setStyleSheet(
        QStringLiteral("QPushButton { color: rgba(255, 255, 255, 200); background: rgba(0, 0, 0, 33);"
                       " border: 1px solid rgba(255, 255, 255, 90); border-radius: 4px; }"
                       "QPushButton:pressed { background: rgba(255, 255, 255, 40); }"
                       "QPushButton:focus { color: white; border: 2px solid rgba(255, 255, 255, 200); }"));
    m_unlockProgressIndicator = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into an indefinite busy indicator.
    m_unlockProgressIndicator->setRange(0, 0);
    m_unlockProgressIndicator->setTextVisible(false);
    m_unlockProgressIndicator->hide();
    m_openingLabel = new QLabel(shared::localizedString("Unlocking…"), this);
    m_openingLabel->setObjectName(QStringLiteral("openingLabel"));
    m_openingLabel->setAlignment(Qt::AlignCenter);
    QPalette openingColours = m_openingLabel->palette();
    openingColours.setColor(QPalette::WindowText, QColor(255, 255, 255, 200));
    m_openingLabel->setPalette(openingColours);
    m_openingLabel->hide();

    // Empty until the controller sets the hint's text into it before the popover shows.
    m_hintTextField = popoverLabel(QString());
    m_hintPopover = new GatePopover(m_hintTextField, this);
    m_keychainPopover = new GatePopover(
        popoverLabel(shared::localizedString(
            "Your password is backed up in your keyring. Look it up there under the name “Velmo 2”.")),
        this);
    layOut();
}

void GateWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// From the bottom edge: the button 64 above it, the field 22 above the button, the dial in what is left
// above the field (220 high in the tallest window).
void GateWindow::layOut()
{
    const int centreX = width() / 2;
    const QRect unlockRect(
        QPoint(centreX - kUnlockButtonSize.width() / 2, height() - 64 - kUnlockButtonSize.height()),
        kUnlockButtonSize);
    m_unlockButton->setGeometry(unlockRect);
    // The text where the button was, the indicator in the lower half of the button's place.
    m_openingLabel->setGeometry(unlockRect.adjusted(-40, 0, 40, -12));
    m_unlockProgressIndicator->setGeometry(unlockRect.adjusted(0, 22, 0, 0));
    m_fieldContainerHome =
        QPoint(centreX - kFieldSize.width() / 2, unlockRect.top() - 22 - kFieldSize.height());
    m_fieldContainer->move(m_fieldContainerHome);
    // At the full 440 height the button's top is 344, the field's 290, and the dial sits 36 from
    // the top at 220 wide. At the minimum 320 the field is at 170, the dial's top is min(36, 170 /
    // 6 = 28) = 28 and its side is min(220, 170 - 34 - 28) = 108.
    const int dialTop = std::min(kDialTop, m_fieldContainerHome.y() / 6);
    const int dialSide = std::min(kDialSide, m_fieldContainerHome.y() - 34 - dialTop);
    m_spinnerView->setGeometry(centreX - dialSide / 2, dialTop, dialSide, dialSide);
}
