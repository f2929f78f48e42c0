/*
 * Builds the frameless first-run window from the tour pages, a drag layer over them, a password
 * page that slides in sideways, a Create Vault button and a close control, and lays them all out
 * again on each resize. Two rectangles near the bottom are shared: the drag layer leaves them out
 * of its mask, and the tour's buttons and the Create Vault button sit in them, so clicks there
 * press a button instead of moving the window. The password page's horizontal place is an offset
 * in page widths kept in m_setupViewOffset, so a resize keeps it where it was. Its height and top
 * follow the window's height, and its fields keep their width at the right while the dial takes
 * what is left.
 */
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
#include <algorithm>

namespace {

// Fills both the window's rounded shape and the password page, so the page hides the tour wherever
// it lies.
const QColor kBackground(38, 38, 44);
constexpr int kLargestDialSide = 200;
constexpr int kSmallestDialSide = 120;
constexpr QSize kFieldSize{260, 30};
constexpr int kCloseSide = 22;
// The password page: at most 300 high, its contents need 270; at least 36 above it (the close control)
// and 50 below it (the buttons).
constexpr int kSetupViewHeight = 300;
constexpr int kSetupViewSmallestTop = 36;
constexpr int kSetupViewSmallestBottom = 50;

} // namespace

// The spinner is moved into the password page as its dial, so the page's widget tree owns it from
// then on.
WBTutorialWindow::WBTutorialWindow(VQSpinnerView *spinner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_spinnerView(spinner)
{
    setObjectName(QStringLiteral("tutorialWindow"));
    setWindowTitle(QStringLiteral("Velmo"));
    // The corners outside paintEvent()'s rounded shape stay transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(kMinimumSize);
    setMaximumSize(kSize);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    colours.setColor(QPalette::Text, Qt::white);
    setPalette(colours);

    m_contentView = new QWidget(this);
    m_tutorialView = new WBTutorialPages(m_contentView);
    // Created after the pages, the drag layer lies over them, tour buttons included, which are
    // reached only through the layer's pass-through holes. The password page, the Create Vault
    // button and the close control are created later and lie over the layer.
    m_movableView = new WBSmartMovableView(m_contentView);

    buildSetupView();

    m_createVaultButton = new VQCreateVaultButton(m_contentView);
    m_createVaultButton->setText(shared::localizedString("Create Vault"));
    widgets::makeKeyboardButton(m_createVaultButton);
    m_createVaultButton->hide();

    m_closeButton = new QToolButton(m_contentView);
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setAutoRaise(true);
    // Tab reaches it (a click leaves the focus where it is); the ring shows the keyboard focus.
    widgets::makeKeyboardButton(m_closeButton, Qt::TabFocus);
    m_closeButton->setToolTip(shared::localizedString("Close"));
    m_closeButton->setStyleSheet(
        QStringLiteral("QToolButton { color: rgba(255, 255, 255, 150); border: none; background: transparent;"
                       " border-radius: 4px; }"
                       "QToolButton:hover { color: white; }"
                       "QToolButton:focus { color: white; border: 2px solid rgba(255, 255, 255, 200); }"));

    // layOut() places the children for kSize now, rather than waiting for a resize event.
    resize(kSize);
    layOut();
}

// Holds the tour's Continue button and the Create Vault button, and the drag layer leaves it out
// of its mask. In a 600 x 440 window it spans 237 to 357 across and 396 to 420 down.
QRect WBTutorialWindow::mousePassArea1() const
{
    // 120 x 24, 20 points above the bottom edge, near the middle (x 237 in the widest window).
    return QRect(width() / 2 - 63, height() - 20 - 24, 120, 24);
}

// Holds the tour's Skip button. In a 600 x 440 window it spans 501 to 569 across and 395 to 420
// down.
QRect WBTutorialWindow::mousePassArea2() const
{
    // 68 x 25, 31 points from the right edge.
    return QRect(width() - 99, height() - 20 - 25, 68, 25);
}

int WBTutorialWindow::setupViewY() const
{
    // The room left beside the page goes above and below it as 70 and 70 do in the widest window.
    const int height =
        std::min(kSetupViewHeight, this->height() - kSetupViewSmallestTop - kSetupViewSmallestBottom);
    // Example: a window 440 high gives a page 300 high and 54 of room, so y = 36 + 54 x 34 / 54 =
    // 70, leaving 70 below. At 350 high the page shrinks to 264 and sits at 36.
    const int room = this->height() - height - kSetupViewSmallestTop - kSetupViewSmallestBottom;
    return kSetupViewSmallestTop + std::max(0, room) * 34 / 54;
}

void WBTutorialWindow::setSetupViewOffset(qreal offset)
{
    m_setupViewOffset = offset;
    // The offset counts page widths: 0 lines the page up with the window's left edge, 1 puts it
    // just past the right edge, and 0.5 in a 600-wide window puts it at x 300.
    m_setupView->move(qRound(offset * m_setupView->width()), setupViewY());
}

void WBTutorialWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void WBTutorialWindow::layOut()
{
    m_contentView->setGeometry(rect());
    m_tutorialView->setGeometry(m_contentView->rect());
    m_tutorialView->placeButtons(mousePassArea1(), mousePassArea2());
    m_movableView->setGeometry(m_contentView->rect());
    m_movableView->setMousePassArea1(mousePassArea1());
    m_movableView->setMousePassArea2(mousePassArea2());
    m_createVaultButton->setGeometry(mousePassArea1());
    // A 22-point square, 10 from the top and right edges.
    m_closeButton->setGeometry(width() - kCloseSide - 10, 10, kCloseSide, kCloseSide);
    const int setupHeight =
        std::min(kSetupViewHeight, height() - kSetupViewSmallestTop - kSetupViewSmallestBottom);
    // The page spans the window's width, and its height is found as in setupViewY().
    m_setupView->resize(width(), setupHeight);
    // Keeps the slide where it was through a resize.
    setSetupViewOffset(m_setupViewOffset);
    layOutSetupView();
}

// The fields keep their width at the right; the dial takes what is left beside them.
void WBTutorialWindow::layOutSetupView()
{
    // Example: 600 wide gives a margin of 50, the fields at x 290 and a dial 200 wide at x 50. 500
    // wide gives a margin of 30, the fields at x 210 and a dial 120 wide, again at x 50; the dial
    // is centred vertically.
    const int rightMargin = std::clamp(width() - 550, 30, 50);
    const int fieldsX = width() - kFieldSize.width() - rightMargin;
    const int dialSide = std::clamp(fieldsX - 90, kSmallestDialSide, kLargestDialSide);
    m_spinnerView->setGeometry(fieldsX - 40 - dialSide, (m_setupView->height() - dialSide) / 2, dialSide,
                               dialSide);
    m_setupTitle->setGeometry(fieldsX, 20, kFieldSize.width(), 28);
    m_setupNote->setGeometry(fieldsX, 50, kFieldSize.width(), 36);
    m_setupPasswordTextField->setGeometry(QRect(QPoint(fieldsX, 96), kFieldSize));
    // The strength and mismatch labels each sit 2 below the field they answer.
    m_strengthTextField->setGeometry(fieldsX, 96 + kFieldSize.height() + 2, kFieldSize.width(), 16);
    m_verifyPasswordTextField->setGeometry(QRect(QPoint(fieldsX, 148), kFieldSize));
    m_mismatchTextField->setGeometry(fieldsX, 148 + kFieldSize.height() + 2, kFieldSize.width(), 16);
    m_hintTextField->setGeometry(QRect(QPoint(fieldsX, 198), kFieldSize));
    m_backupInKeychain->setGeometry(fieldsX, 240, kFieldSize.width(), 24);
}

void WBTutorialWindow::buildSetupView()
{
    m_setupView = new QWidget(m_contentView);
    m_setupView->setObjectName(QStringLiteral("setupView"));
    m_setupView->setAutoFillBackground(true);
    QPalette colours = m_setupView->palette();
    colours.setColor(QPalette::Window, kBackground);
    m_setupView->setPalette(colours);
    m_setupView->hide();

    m_spinnerView->setParent(m_setupView);

    auto *title = new QLabel(shared::localizedString("Choose Your Password"), m_setupView);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    m_setupTitle = title;
    auto *note = new QLabel(
        shared::localizedString("It opens all your vaults and cannot be recovered if you forget it."),
        m_setupView);
    note->setWordWrap(true);
    m_setupNote = note;

    m_setupPasswordTextField = new VQPasswordTextField(m_setupView);
    m_setupPasswordTextField->setPlaceholderText(shared::localizedString("Password"));
    m_strengthTextField = new QLabel(m_setupView);
    m_strengthTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_strengthTextField->hide();
    m_verifyPasswordTextField = new VQPasswordTextField(m_setupView);
    m_verifyPasswordTextField->setPlaceholderText(shared::localizedString("Verify Password"));
    m_mismatchTextField = new QLabel(shared::localizedString("The passwords do not match."), m_setupView);
    m_mismatchTextField->setObjectName(QStringLiteral("mismatchTextField"));
    m_mismatchTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette warning = m_mismatchTextField->palette();
    warning.setColor(QPalette::WindowText, QColor::fromRgbF(0.99f, 0.49f, 0.49f));
    m_mismatchTextField->setPalette(warning);
    m_mismatchTextField->hide();
    m_hintTextField = new VQHintTextField(m_setupView);
    m_hintTextField->setPlaceholderText(shared::localizedString("Password Hint (optional)"));
    m_backupInKeychain = new VQTutorialBackupButton(
        shared::localizedString("Back up my password in the keyring"), m_setupView);
    // Return on the focused box ticks it as Space does (Return in a field creates the vault).
    widgets::makeKeyboardButton(m_backupInKeychain);
}

void WBTutorialWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // kCornerRadius rounds the window's shape, and what lies outside it is left transparent.
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, kBackground);
}
