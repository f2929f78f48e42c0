/*
 * Fills the cell of one item row. The constructor lays out the icon, the two elided text lines,
 * the tag dots, the switch's status text, the switch and the reveal button. setItem() then rebinds
 * all of it to a new item: it drops the previous item's connections and switch binding, cancels a
 * pending thumbnail read when the item changes, and wires the new item's change signals to
 * showItem(), which refills every widget from the item. The service's thumbnailReady and the
 * item's thumbnailStored both lead to showIcon(). The tool tip is recomputed after each refill and
 * after each resize of either text label.
 */
#include "mainwindow/lists/VQItemCellView.h"

#include "mainwindow/counters/VQTagsToImageTransformer.h"
#include "mainwindow/lists/RowLooks.h"
#include "platform/Paths.h"
#include "shared/Localization.h"
#include "vault/VQItem.h"
#include "vault/thumbnails/ItemThumbnails.h"
#include "widgets/switch/SwitchItemBinding.h"
#include "widgets/switch/VQSwitchButton.h"
#include "widgets/views/ElidedLabel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QVBoxLayout>

VQRevealButton::VQRevealButton(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    setIconSize(QSize(16, 16));
    setToolTip(shared::localizedString("Show in Folder"));
}

void VQRevealButton::paintEvent(QPaintEvent *event)
{
    // Enabled, the tool button paints as usual; only the disabled look is drawn here.
    if (isEnabled()) {
        QToolButton::paintEvent(event);
        return;
    }
    // Disabled: the image alone, faded, at a fixed height.
    QPainter painter(this);
    painter.setOpacity(0.43);
    // The icon is centred across the width and drawn 2 pixels from the top, 16 high, whatever the
    // button's height; for example, a 24-wide button with a 16-wide icon draws it at x = 4.
    const QRect target((width() - iconSize().width()) / 2, 2, iconSize().width(), 16);
    icon().paint(&painter, target);
}

// No thumbnails service, so the thumbnail signals are never connected and showIcon() passes a null
// service.
VQItemCellView::VQItemCellView(QWidget *parent)
    : VQItemCellView(nullptr, parent)
{}

VQItemCellView::VQItemCellView(vault::ItemThumbnails *thumbnails, QWidget *parent)
    : QWidget(parent)
    , m_thumbnails(thumbnails)
    , m_icon(new QLabel(this))
    , m_title(new widgets::ElidedLabel(this))
    , m_subTitle(new widgets::ElidedLabel(this))
    , m_processTitle(new QLabel(this))
    , m_tags(new QLabel(this))
    , m_processButton(new VQSwitchButton(this))
    , m_revealButton(new VQRevealButton(this))
{
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_icon->setAlignment(Qt::AlignCenter);
    // A folder keeps its start and its end: the middle gives way.
    m_subTitle->setElideMode(Qt::ElideMiddle);
    m_processTitle->setTextFormat(Qt::PlainText);
    // Both small texts take 85 % of the subtitle's point size; for example, 13 pt becomes 11.05
    // pt.
    QFont small = m_subTitle->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_subTitle->setFont(small);
    m_processTitle->setFont(small);
    // The texts in the colours every row of the lists uses, on the list's base.
    const mainwindow::RowTextColours colours = mainwindow::rowTextColours(palette());
    // Sets the WindowText role, which a label draws its text in, on a copy of the label's own
    // palette, so its other roles stay as they were.
    const auto paint = [](QWidget *label, const QColor &colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    };
    paint(m_title, colours.title);
    paint(m_subTitle, colours.detail);
    paint(m_processTitle, colours.detail);
    // The switch's track in the detail colour: the palette's button colour, its own default, hardly
    // differs from the list's base, selected or not, and the knob would show alone.
    m_processButton->setColor(VQSwitchButton::Color::BarBorder, colours.detail);
    m_tags->setObjectName(QStringLiteral("tagsView"));
    // The labels let mouse events through to the cell beneath them; only the switch and the reveal
    // button take clicks.
    for (QLabel *label : std::initializer_list<QLabel *>{m_icon, m_title, m_subTitle, m_processTitle, m_tags})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Stretches above and below keep the title and the folder centred vertically as one block.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch();
    texts->addWidget(m_title);
    texts->addWidget(m_subTitle);
    texts->addStretch();
    // Margins of 10 at the sides and 4 above and below, with 8 between widgets. The text column
    // alone has stretch factor 1, so only it widens or narrows with the row, and its labels are
    // the ones that elide.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(8);
    row->addWidget(m_icon);
    row->addLayout(texts, 1);
    row->addWidget(m_tags);
    row->addWidget(m_processTitle);
    row->addWidget(m_processButton);
    row->addWidget(m_revealButton);
    m_processButton->setStatusLabel(m_processTitle);

    // A resize can make a label start or stop eliding, so the tool tip is recomputed on each one.
    connect(m_title, &widgets::ElidedLabel::resized, this, &VQItemCellView::updateToolTip);
    connect(m_subTitle, &widgets::ElidedLabel::resized, this, &VQItemCellView::updateToolTip);

    // Clicks are forwarded only while an item is shown; m_item is a QPointer, so it also reads
    // null once the item object is destroyed.
    connect(m_processButton, &QAbstractButton::clicked, this, [this] {
        if (m_item)
            Q_EMIT switchClicked(m_item);
    });
    connect(m_revealButton, &QAbstractButton::clicked, this, [this] {
        if (m_item)
            Q_EMIT revealClicked(m_item);
    });
    // Every cell hears every thumbnailReady and refreshes only when the id is its own item's
    // managed object.
    if (m_thumbnails) {
        connect(m_thumbnails, &vault::ItemThumbnails::thumbnailReady, this,
                [this](const store::ObjectId &id) {
                    if (m_item && m_item->managedObjectID() == id)
                        showIcon();
                });
    }
}

VQItemCellView::~VQItemCellView()
{
    // A read still pending for the shown item is cancelled when the cell goes.
    cancelThumbnail();
}

void VQItemCellView::cancelThumbnail()
{
    // Cancels at iconPixelSize(), the size showIcon() asks at; with no service or no item there is
    // nothing to cancel.
    if (m_thumbnails && m_item)
        m_thumbnails->cancel(*m_item, iconPixelSize());
}

void VQItemCellView::setItem(VQItem *item)
{
    // The previous item's connections and binding go first, even when the same item is set again,
    // so each signal is connected only once.
    for (const QMetaObject::Connection &connection : std::as_const(m_itemConnections))
        disconnect(connection);
    m_itemConnections.clear();
    delete m_binding;
    m_binding = nullptr;
    // A pending read is cancelled only when the item changes; setting the same item again keeps
    // it.
    if (m_item != item)
        cancelThumbnail();
    m_item = item;
    if (item) {
        // Set up before the binding: the binding shows an operation already running or waiting.
        m_processButton->prepareForReuse();
        m_processButton->setupLayer();
        m_binding = new widgets::SwitchItemBinding(m_processButton, item);
        // Any change the row shows refills the whole row through showItem().
        m_itemConnections << connect(item, &VQItem::titleChanged, this, &VQItemCellView::showItem)
                          << connect(item, &VQItem::originPathChanged, this, &VQItemCellView::showItem)
                          << connect(item, &VQItem::isHiddenChanged, this, &VQItemCellView::showItem)
                          << connect(item, &VQItem::tagColorIndexesChanged, this, &VQItemCellView::showItem)
                          << connect(item, &VQItem::thumbnailStored, this, [this] {
                                 // The service is told to forget the item before showIcon() asks
                                 // again, so the new ask follows the newly stored thumbnail.
                                 if (m_thumbnails && m_item)
                                     m_thumbnails->forget(*m_item);
                                 showIcon();
                             });
    }
    // Also runs for a null item, which clears the row.
    showItem();
}

void VQItemCellView::showItem()
{
    // With no item, the icon and texts are cleared and reveal is disabled; m_processTitle is not
    // touched here.
    if (!m_item) {
        m_icon->clear();
        m_title->clear();
        m_subTitle->clear();
        m_tags->clear();
        m_revealButton->setEnabled(false);
        updateToolTip();
        return;
    }
    showIcon();
    m_title->setText(m_item->title());
    // The folder shown is the parent of the origin path, abbreviated against the user's home
    // folder.
    m_subTitle->setText(displayedFolder(m_item->originPath(), QDir::homePath()));
    m_tags->setPixmap(
        QPixmap::fromImage(VQTagsToImageTransformer::imageForColorIndexes(m_item->tagColorIndexes())));
    // Reveal is offered only for an item that is not hidden.
    m_revealButton->setEnabled(!m_item->isHidden());
    updateToolTip();
}

QSize VQItemCellView::iconPixelSize() const
{
    // The logical size times the device pixel ratio: on a 2x screen the 32-point icon is asked for
    // at 64 by 64 pixels.
    return QSize(kIconSize, kIconSize) * devicePixelRatioF();
}

void VQItemCellView::showIcon()
{
    if (!m_item)
        return;
    QPixmap pixmap =
        QPixmap::fromImage(vault::ItemThumbnails::picture(m_thumbnails.data(), *m_item, iconPixelSize()));
    // Tagging the pixmap with the same ratio makes the label draw it at 32 logical points, at full
    // detail on a high-density screen.
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    m_icon->setPixmap(pixmap);
}

// The whole title and folder, while the row shows either shortened. The names are the user's own words:
// escaped, never read as markup.
void VQItemCellView::updateToolTip()
{
    // An empty tool tip removes it, so rows whose texts fit show none.
    const bool shortened = m_title->isElided() || m_subTitle->isElided();
    setToolTip(shortened ? QStringLiteral("<html>%1<br>%2</html>")
                               .arg(m_title->text().toHtmlEscaped(), m_subTitle->text().toHtmlEscaped())
                         : QString());
}

QString VQItemCellView::displayedFolder(const QString &originPath, const QString &home)
{
    // Static and given `home` as an argument, so the shortening can be checked for any home
    // folder.
    return platform::paths::abbreviatingWithTilde(platform::paths::parent(originPath), home);
}
