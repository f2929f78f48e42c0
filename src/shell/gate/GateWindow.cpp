#include "shell/gate/GateWindow.h"

#include "shared/Localization.h"
#include "shell/gate/GatePopover.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/spinners/VQSpinnerView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int kDialSide = 220;
constexpr QSize kFieldSize{260, 32};
constexpr int kHintButtonSide = 20;
constexpr QSize kUnlockButtonSize{120, 32};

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
    setFixedSize(kSize);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(38, 38, 44));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);

    const int centreX = kSize.width() / 2;
    m_spinnerView->setParent(this);
    m_spinnerView->setGeometry(centreX - kDialSide / 2, 36, kDialSide, kDialSide);

    m_fieldContainerHome = QPoint(centreX - kFieldSize.width() / 2, 290);
    m_fieldContainer = new QWidget(this);
    m_fieldContainer->setGeometry(QRect(m_fieldContainerHome, kFieldSize));
    m_passwordField = new VQPasswordTextField(m_fieldContainer);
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
    m_hintButton->setGeometry(kFieldSize.width() - kHintButtonSide - 6,
                              (kFieldSize.height() - kHintButtonSide) / 2, kHintButtonSide, kHintButtonSide);

    const QRect unlockRect(QPoint(centreX - kUnlockButtonSize.width() / 2, 344), kUnlockButtonSize);
    m_unlockButton = new QPushButton(shared::localizedString("Unlock"), this);
    m_unlockButton->setGeometry(unlockRect);
    m_unlockButton->setAutoDefault(false);
    m_unlockButton->setFocusPolicy(Qt::NoFocus);
    m_unlockButton->setStyleSheet(
        QStringLiteral("QPushButton { color: rgba(255, 255, 255, 200); background: rgba(0, 0, 0, 33);"
                       " border: 1px solid rgba(255, 255, 255, 90); border-radius: 4px; }"
                       "QPushButton:pressed { background: rgba(255, 255, 255, 40); }"));
    m_unlockProgressIndicator = new QProgressBar(this);
    m_unlockProgressIndicator->setRange(0, 0);
    m_unlockProgressIndicator->setTextVisible(false);
    m_unlockProgressIndicator->setGeometry(unlockRect.adjusted(0, 12, 0, -12));
    m_unlockProgressIndicator->hide();

    m_hintTextField = popoverLabel(QString());
    m_hintPopover = new GatePopover(m_hintTextField, this);
    m_keychainPopover = new GatePopover(
        popoverLabel(shared::localizedString(
            "Your password is backed up in your keyring. Look it up there under the name “Velmo 2”.")),
        this);
}
