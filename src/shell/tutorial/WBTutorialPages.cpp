/*
 * Shows the first-run tour as a stack of pages, with a row of dots and two buttons. load() takes
 * the bridge once, asks it how many steps to build and fills the stack: steps below
 * kPresentationPages get a title and body from kPages, and any others an empty widget. Before
 * load(), gotoPage() only remembers the page; after it, gotoPage() clamps the page, shows it,
 * updates the buttons and dots, and reports the page through the bridge. Continue goes to the next
 * step, or calls launch() on the last one, and Skip jumps to the last step.
 */
#include "shell/tutorial/WBTutorialPages.h"

#include "shared/Localization.h"
#include "shell/tutorial/WBTutorialBridge.h"
#include "widgets/controls/KeyboardButton.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// These are source strings marked for translation; makePage hands them to shared::localizedString
// when it builds a page.
struct PageText
{
    const char *title;
    const char *body;
};

// There is one entry per presentation page; load() reads it only for steps below
// kPresentationPages.
constexpr PageText kPages[WBTutorialPages::kPresentationPages] = {
    {QT_TRANSLATE_NOOP("Localizable", "Welcome to Velmo"),
     QT_TRANSLATE_NOOP("Localizable",
                       "Velmo hides your files and folders by encrypting them into a vault. A hidden item "
                       "vanishes from its folder until you unhide it.")},
    {QT_TRANSLATE_NOOP("Localizable", "Drop to Hide"),
     QT_TRANSLATE_NOOP(
         "Localizable",
         "Drop files onto the main window, or onto the panel that a click on the tray icon opens. "
         "Each one is encrypted into the vault of its drive, and its plain copy is erased.")},
    {QT_TRANSLATE_NOOP("Localizable", "One Password"),
     QT_TRANSLATE_NOOP("Localizable",
                       "All your vaults and secure notes open with one password. Velmo locks itself when you "
                       "step away, and only that password opens it again.")},
    {QT_TRANSLATE_NOOP("Localizable", "The Tray Assistant"),
     QT_TRANSLATE_NOOP(
         "Localizable",
         "The assistant in the tray lists your recent items with a switch each, so you can hide "
         "or unhide them without opening the main window.")},
    {QT_TRANSLATE_NOOP("Localizable", "Unhide on Demand"),
     QT_TRANSLATE_NOOP(
         "Localizable",
         "Flip an item's switch and it is back in the folder it came from, with its name, dates "
         "and tags, until you hide it again.")},
};

constexpr int kDotSize = 6;
constexpr int kDotGap = 10;
constexpr int kDotsFromBottom = 60;
// Keeps the page text clear of the dots, which sit 60 above the bottom, and of the buttons below
// them.
constexpr int kPagesBottomMargin = 100;

QWidget *makePage(const PageText &text)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(18);
    auto *title = new QLabel(shared::localizedString(text.title), page);
    // titleOfPage() finds the title by this name.
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *body = new QLabel(shared::localizedString(text.body), page);
    body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    body->setWordWrap(true);
    layout->addWidget(title);
    // The body's stretch takes the leftover height, so the title stays at the top.
    layout->addWidget(body, 1);
    return page;
}

} // namespace

WBTutorialPages::WBTutorialPages(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_continueButton(new QPushButton(this))
    , m_skipButton(new QPushButton(shared::localizedString("Skip"), this))
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    // White window text reaches the pages' labels through the palette.
    setPalette(colours);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    const QString buttonStyle =
        QStringLiteral("QPushButton { color: rgba(255, 255, 255, 220); background: rgba(255, 255, 255, 25);"
                       " border: 1px solid rgba(255, 255, 255, 150); border-radius: 3px; }"
                       "QPushButton:pressed { background: rgba(255, 255, 255, 70); }"
                       "QPushButton:focus { border: 2px solid white; }");
    m_continueButton->setStyleSheet(buttonStyle);
    m_skipButton->setStyleSheet(
        QStringLiteral("QPushButton { color: rgba(255, 255, 255, 160); background: transparent; border: none;"
                       " border-radius: 3px; }"
                       "QPushButton:focus { color: white; border: 2px solid rgba(255, 255, 255, 200); }"));
    // Tab moves between the two, and Space or Return presses the one with the focus.
    widgets::makeKeyboardButton(m_continueButton);
    widgets::makeKeyboardButton(m_skipButton);
    connect(m_continueButton, &QPushButton::clicked, this, &WBTutorialPages::goOn);
    connect(m_skipButton, &QPushButton::clicked, this, [this] { gotoPage(pageCount() - 1); });
    // Before load() there is no bridge, so both buttons start hidden.
    updateControls();
}

void WBTutorialPages::placeButtons(const QRect &continueArea, const QRect &skipArea)
{
    m_continueButton->setGeometry(continueArea);
    m_skipButton->setGeometry(skipArea);
    // They are raised above the stack so the pages do not cover them.
    m_continueButton->raise();
    m_skipButton->raise();
}

void WBTutorialPages::load(WBTutorialBridge *bridge)
{
    // Loads only once: later calls and a null bridge change nothing.
    if (m_bridge || !bridge)
        return;
    m_bridge = bridge;
    // There is at least one step even when the bridge offers none. With 6 steps, five presentation
    // pages and one empty page are built.
    const int steps = std::max(1, bridge->numberOfSteps());
    for (int n = 0; n < steps; ++n)
        m_stack->addWidget(n < kPresentationPages ? makePage(kPages[n]) : new QWidget);
    // The new pages get the margins for the current size.
    updateMargins();
    // gotoPage() also reports this first page to the bridge.
    gotoPage(m_pendingPage);
}

void WBTutorialPages::gotoPage(int n)
{
    if (!m_bridge) {
        // Asked before loading: the pages open there.
        m_pendingPage = n;
        return;
    }
    // After load() there is at least one page, so the range is never empty: asking for page 9 of 6
    // shows page 5.
    n = std::clamp(n, 0, pageCount() - 1);
    m_stack->setCurrentIndex(n);
    updateControls();
    // Repaints the dots.
    update();
    m_bridge->selectPage(n);
}

int WBTutorialPages::currentPage() const
{
    return m_stack->currentIndex();
}

int WBTutorialPages::pageCount() const
{
    return m_stack->count();
}

QString WBTutorialPages::titleOfPage(int n) const
{
    QWidget *page = m_stack->widget(n);
    // A step out of range, or one without a title label, gives an empty string.
    const auto *title = page ? page->findChild<QLabel *>(QStringLiteral("pageTitle")) : nullptr;
    return title ? title->text() : QString();
}

void WBTutorialPages::goOn()
{
    if (!m_bridge)
        return;
    if (currentPage() >= pageCount() - 1)
        m_bridge->launch();
    else
        gotoPage(currentPage() + 1);
}

void WBTutorialPages::updateControls()
{
    const int page = currentPage();
    const int last = pageCount() - 1;
    // A step without a presentation (the password step) has no controls of its own.
    const bool presentation = m_bridge && page >= 0 && page < kPresentationPages;
    m_continueButton->setVisible(presentation);
    m_skipButton->setVisible(presentation && page < last);
    m_continueButton->setText(page == last ? shared::localizedString("Done")
                                           : shared::localizedString("Continue"));
}

void WBTutorialPages::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMargins();
}

void WBTutorialPages::updateMargins()
{
    // 70 at the sides and 90 above in a window of 600 x 440; the bottom keeps the dots and buttons free.
    const int side = std::clamp((width() - 460) / 2, 30, 70);
    // Example: 500 x 380 gives (500 - 460) / 2 = 20, raised to 30 at the sides, and 30 above.
    const int top = std::clamp(height() - 350, 30, 90);
    for (int n = 0; n < m_stack->count(); ++n) {
        // Empty steps have no layout and are skipped.
        if (QLayout *layout = m_stack->widget(n)->layout())
            layout->setContentsMargins(side, top, side, kPagesBottomMargin);
    }
}

void WBTutorialPages::paintEvent(QPaintEvent *)
{
    const int count = pageCount();
    // There are no dots for fewer than two steps.
    if (count < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Example: 5 steps make 5 x 6 + 4 x 10 = 70 points of dots, starting at x 265 in a 600-wide
    // view.
    const int width = count * kDotSize + (count - 1) * kDotGap;
    int x = (this->width() - width) / 2;
    const int y = height() - kDotsFromBottom;
    for (int n = 0; n < count; ++n, x += kDotSize + kDotGap) {
        painter.setBrush(n == currentPage() ? QColor(255, 255, 255, 230) : QColor(255, 255, 255, 70));
        painter.drawEllipse(QRect(x, y, kDotSize, kDotSize));
    }
}
