#include "shell/tutorial/WBTutorialWindow.h"

#include "shared/Localization.h"
#include "shell/tutorial/VQCreateVaultButton.h"
#include "shell/tutorial/VQTutorialBackupButton.h"
#include "shell/tutorial/WBSmartMovableView.h"
#include "shell/tutorial/WBTutorialPages.h"
#include "widgets/controls/KeyboardButton.h"
#include "widgets/fields/VQHintTextField.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/spinners/VQSpinnerView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

const QColor kBackground(38, 38, 44);
constexpr int kDialSide = 200;
constexpr int kFieldsX = 290;
constexpr QSize kFieldSize{260, 30};
constexpr int kCloseSide = 22;

} // namespace

WBTutorialWindow::WBTutorialWindow(VQSpinnerView *spinner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_spinnerView(spinner)
{
    setObjectName(QStringLiteral("tutorialWindow"));
    setWindowTitle(QStringLiteral("Velmo"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kSize);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    colours.setColor(QPalette::Text, Qt::white);
    setPalette(colours);

    m_contentView = new QWidget(this);
    m_contentView->setGeometry(rect());

    m_tutorialView = new WBTutorialPages(m_contentView);
    m_tutorialView->setGeometry(m_contentView->rect());
    m_tutorialView->placeButtons(mousePassArea1(), mousePassArea2());

    m_movableView = new WBSmartMovableView(m_contentView);
    m_movableView->setGeometry(m_contentView->rect());
    m_movableView->setMousePassArea1(mousePassArea1());
    m_movableView->setMousePassArea2(mousePassArea2());

    buildSetupView();

    m_createVaultButton = new VQCreateVaultButton(m_contentView);
    m_createVaultButton->setText(shared::localizedString("Create Vault"));
    m_createVaultButton->setGeometry(mousePassArea1());
    widgets::makeKeyboardButton(m_createVaultButton);
    m_createVaultButton->hide();

    m_closeButton = new QToolButton(m_contentView);
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setToolTip(shared::localizedString("Close"));
    m_closeButton->setStyleSheet(QStringLiteral(
        "QToolButton { color: rgba(255, 255, 255, 150); border: none; background: transparent; }"
        "QToolButton:hover { color: white; }"));
    m_closeButton->setGeometry(kSize.width() - kCloseSide - 10, 10, kCloseSide, kCloseSide);
}

QRect WBTutorialWindow::mousePassArea1()
{
    // 120 x 24, 20 points above the bottom edge.
    return QRect(237, kSize.height() - 20 - 24, 120, 24);
}

QRect WBTutorialWindow::mousePassArea2()
{
    return QRect(501, kSize.height() - 20 - 25, 68, 25);
}

void WBTutorialWindow::buildSetupView()
{
    m_setupView = new QWidget(m_contentView);
    m_setupView->setObjectName(QStringLiteral("setupView"));
    m_setupView->resize(kSetupViewSize);
    m_setupView->move(kSetupViewSize.width(), setupViewY());
    m_setupView->setAutoFillBackground(true);
    QPalette colours = m_setupView->palette();
    colours.setColor(QPalette::Window, kBackground);
    m_setupView->setPalette(colours);
    m_setupView->hide();

    m_spinnerView->setParent(m_setupView);
    m_spinnerView->setGeometry(50, (kSetupViewSize.height() - kDialSide) / 2, kDialSide, kDialSide);

    auto *title = new QLabel(shared::localizedString("Choose Your Password"), m_setupView);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setGeometry(kFieldsX, 20, kFieldSize.width(), 28);
    auto *note = new QLabel(
        shared::localizedString("It opens all your vaults and cannot be recovered if you forget it."),
        m_setupView);
    note->setWordWrap(true);
    note->setGeometry(kFieldsX, 50, kFieldSize.width(), 36);

    m_setupPasswordTextField = new VQPasswordTextField(m_setupView);
    m_setupPasswordTextField->setPlaceholderText(shared::localizedString("Password"));
    m_setupPasswordTextField->setGeometry(QRect(QPoint(kFieldsX, 96), kFieldSize));
    m_strengthTextField = new QLabel(m_setupView);
    m_strengthTextField->setGeometry(kFieldsX, 96 + kFieldSize.height() + 2, kFieldSize.width(), 16);
    m_strengthTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_strengthTextField->hide();
    m_verifyPasswordTextField = new VQPasswordTextField(m_setupView);
    m_verifyPasswordTextField->setPlaceholderText(shared::localizedString("Verify Password"));
    m_verifyPasswordTextField->setGeometry(QRect(QPoint(kFieldsX, 148), kFieldSize));
    m_mismatchTextField = new QLabel(shared::localizedString("The passwords do not match."), m_setupView);
    m_mismatchTextField->setObjectName(QStringLiteral("mismatchTextField"));
    m_mismatchTextField->setGeometry(kFieldsX, 148 + kFieldSize.height() + 2, kFieldSize.width(), 16);
    m_mismatchTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette warning = m_mismatchTextField->palette();
    warning.setColor(QPalette::WindowText, QColor::fromRgbF(0.99f, 0.49f, 0.49f));
    m_mismatchTextField->setPalette(warning);
    m_mismatchTextField->hide();
    m_hintTextField = new VQHintTextField(m_setupView);
    m_hintTextField->setPlaceholderText(shared::localizedString("Password Hint (optional)"));
    m_hintTextField->setGeometry(QRect(QPoint(kFieldsX, 198), kFieldSize));
    m_backupInKeychain = new VQTutorialBackupButton(
        shared::localizedString("Back up my password in the keyring"), m_setupView);
    m_backupInKeychain->setGeometry(kFieldsX, 240, kFieldSize.width(), 24);
}

void WBTutorialWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, kBackground);
}
