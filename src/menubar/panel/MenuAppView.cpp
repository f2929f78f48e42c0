/*
 * Builds the tray panel as one fixed-size widget holding two faces laid out by hand: the locked
 * face with the password field and its Unlock and hint buttons (hidden at first), and the unlocked
 * face with the search field, gear, list title, a five-row list over two placeholders, and a
 * bottom bar split between Show All and Lock. Both faces are always built, and setLocked only
 * changes which one is visible. setRows swaps the row widgets. layOutBottomBar divides the bottom
 * bar again whenever the Show All title or the Lock button's alternate state changes.
 */
#include "menubar/panel/MenuAppView.h"

#include "menubar/panel/VQMenuAppRowView.h"
#include "menubar/panel/VQMenuLockButton.h"
#include "shared/Localization.h"
#include "widgets/controls/QXHoveredButton.h"
#include "widgets/controls/VQSearchField.h"
#include "widgets/fields/VQMenuPasswordTextField.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kMargin = 10;
constexpr int kFieldHeight = 28;
constexpr int kSmallButton = 28;
constexpr int kListTop = 64;
constexpr int kBottomBarHeight = 40;
// The show-all button's title starts this far in.
constexpr int kShowAllPadding = 15;

QLabel *placeholder(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text, so the localized message is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 120);"));
    return label;
}

} // namespace

MenuAppView::MenuAppView(QWidget *parent)
    : QWidget(parent)
{
    // The widget keeps the unlocked height in both states; the locked face only covers its top
    // strip.
    setFixedSize(kWidth, kUnlockedHeight);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(38, 38, 44));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 235));
    dark.setColor(QPalette::Highlight, QColor(58, 110, 210));
    setPalette(dark);

    // --- locked: the password row ---
    m_lockedView = new QWidget(this);
    m_lockedView->setGeometry(0, 0, kWidth, kLockedHeight);
    m_passwordField = new VQMenuPasswordTextField(m_lockedView);
    m_passwordField->setPlaceholderText(shared::localizedString("Password"));
    m_unlockButton = new QPushButton(shared::localizedString("Unlock"), m_lockedView);
    m_unlockButton->setAutoDefault(false);
    m_unlockButton->setFocusPolicy(Qt::TabFocus);
    m_unlockButton->hide();
    m_hintButton = new QPushButton(QStringLiteral("?"), m_lockedView);
    m_hintButton->setAutoDefault(false);
    m_hintButton->setFocusPolicy(Qt::TabFocus);
    m_hintButton->setToolTip(shared::localizedString("Show Password Hint"));
    m_hintButton->hide();
    // Vertically centred in the locked strip; the search row reuses the same y so the two faces
    // line up.
    const int y = (kLockedHeight - kFieldHeight) / 2;
    m_hintButton->setGeometry(kWidth - kMargin - kSmallButton, y, kSmallButton, kFieldHeight);
    // 64 wide and 6 pixels left of the hint button, so it starts at kWidth - 108.
    m_unlockButton->setGeometry(kWidth - kMargin - kSmallButton - 6 - 64, y, 64, kFieldHeight);
    // Width kWidth - 30 - 28 - 64 = kWidth - 122, so the field ends at kWidth - 112, 4 pixels
    // before the Unlock button.
    m_passwordField->setGeometry(kMargin, y, kWidth - 3 * kMargin - kSmallButton - 64, kFieldHeight);

    // --- unlocked: search, list and buttons ---
    m_unlockedView = new QWidget(this);
    m_unlockedView->setGeometry(0, 0, kWidth, kUnlockedHeight);
    m_searchField = new VQSearchField(m_unlockedView);
    m_searchField->setPlaceholderText(shared::localizedString("Search"));
    // Width kWidth - 54 ends the field at kWidth - 44, 6 pixels before the gear button at kWidth -
    // 38.
    m_searchField->setGeometry(kMargin, y, kWidth - 3 * kMargin - kSmallButton + 4, kFieldHeight);
    m_gearButton = new QToolButton(m_unlockedView);
    m_gearButton->setText(QStringLiteral("⚙"));
    m_gearButton->setToolTip(shared::localizedString("Actions"));
    m_gearButton->setAutoRaise(true);
    m_gearButton->setStyleSheet(
        QStringLiteral("QToolButton { color: rgb(200, 200, 205); font-size: 16px; }"));
    m_gearButton->setFocusPolicy(Qt::TabFocus);
    m_gearButton->setGeometry(kWidth - kMargin - kSmallButton, y, kSmallButton, kFieldHeight);

    m_tableNameLabel = new QLabel(shared::localizedString("Recently Used"), m_unlockedView);
    m_tableNameLabel->setTextFormat(Qt::PlainText);
    m_tableNameLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 150); font-weight: bold;"));
    // Fills the strip between the locked height and the list's top.
    m_tableNameLabel->setGeometry(kMargin + 2, kLockedHeight, kWidth - 2 * kMargin, kListTop - kLockedHeight);

    // Exactly five rows high; no more rows fit.
    const QRect listRect(0, kListTop, kWidth, VQMenuAppRowView::kHeight * 5);
    m_rowsArea = new QWidget(m_unlockedView);
    m_rowsArea->setGeometry(listRect);
    m_rowsLayout = new QVBoxLayout(m_rowsArea);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // The trailing stretch keeps the rows packed at the top; setRows inserts every row before it.
    m_rowsLayout->addStretch(1);
    m_noFilesView = placeholder(
        shared::localizedString("No files in Velmo yet. Drop files here to hide them."), m_unlockedView);
    // Both placeholders lie over the rows area, inset by the margin; the controller shows at most
    // one of them.
    m_noFilesView->setGeometry(listRect.adjusted(kMargin, 0, -kMargin, 0));
    m_noFilesView->hide();
    m_noResultsView = placeholder(shared::localizedString("No Results"), m_unlockedView);
    m_noResultsView->setGeometry(listRect.adjusted(kMargin, 0, -kMargin, 0));
    m_noResultsView->hide();

    auto *separator = new QWidget(m_unlockedView);
    // One pixel high, directly above the bottom bar.
    separator->setGeometry(0, kUnlockedHeight - kBottomBarHeight - 1, kWidth, 1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, QColor(255, 255, 255, 30));
    separator->setPalette(line);

    m_showAllButton = new QXHoveredButton(m_unlockedView);
    m_showAllButton->setFlat(true);
    m_showAllButton->setAutoDefault(false);
    m_showAllButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgb(230, 230, 235); border: none; text-align: left; padding-left: 15px; }"
        "QPushButton:hover { background: rgb(58, 110, 210); color: white; }"));
    m_lockButton = new VQMenuLockButton(m_unlockedView);
    connect(m_lockButton, &VQMenuLockButton::alternateStateChanged, this, &MenuAppView::layOutBottomBar);
    setShowAllTitle(shared::localizedString("Show All in Velmo..."));

    // The panel starts on the locked face.
    setLocked(true);
}

void MenuAppView::setShowAllTitle(const QString &title)
{
    m_showAllTitle = title;
    layOutBottomBar();
}

void MenuAppView::layOutBottomBar()
{
    const int barTop = kUnlockedHeight - kBottomBarHeight;
    // The Lock button keeps its whole title (its own padding included); the show-all button has the rest.
    const int lockWidth = std::min(m_lockButton->sizeHint().width(), kWidth - kWidth / 4);
    m_lockButton->setGeometry(kWidth - lockWidth, barTop, lockWidth, kBottomBarHeight);
    m_showAllButton->setGeometry(0, barTop, kWidth - lockWidth, kBottomBarHeight);
    // The style sheet's left padding; on the right the Lock button's own padding keeps the titles apart.
    const int room = m_showAllButton->width() - kShowAllPadding - 4;
    const QString shown = m_showAllButton->fontMetrics().elidedText(m_showAllTitle, Qt::ElideRight, room);
    m_showAllButton->setText(shown);
    // The full title appears as a tooltip only when the elided text differs from it.
    m_showAllButton->setToolTip(shown == m_showAllTitle ? QString() : m_showAllTitle);
}

void MenuAppView::setLocked(bool locked)
{
    m_lockedView->setVisible(locked);
    m_unlockedView->setVisible(!locked);
}

void MenuAppView::setRows(const QList<VQMenuAppRowView *> &rows)
{
    // Each old row is hidden and taken out of the layout at once but deleted only after control
    // returns to the event loop.
    for (VQMenuAppRowView *row : std::as_const(m_rows)) {
        row->hide();
        m_rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    m_rows = rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The new rows move into the rows area at indexes 0.., always ahead of the stretch.
        rows[i]->setParent(m_rowsArea);
        m_rowsLayout->insertWidget(int(i), rows[i]);
        rows[i]->show();
    }
}
