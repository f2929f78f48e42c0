/*
 * Builds and drives the preview panel. makePanel assembles the window with a stacked layout
 * holding the item view and the no-selection view, reloadData pulls the items from the data
 * source, and setCurrentItem and showCurrentItem fill the labels from the current item. The
 * current item is watched for hidden-state and origin-path changes, and the thumbnails service for
 * a ready thumbnail of that item, so that either redraws it. Previous and next wrap around the
 * items, key presses go to the delegate before Escape closes, and the delegate hears of every
 * accepted close through the panel's willClose signal.
 */
#include "mainwindow/preview/VQPreviewPanelController.h"

#include "mainwindow/preview/VQPreviewContainerView.h"
#include "mainwindow/preview/VQPreviewPanel.h"
#include "mainwindow/preview/VQPreviewPanelDataSource.h"
#include "platform/thumbnails/Thumbs.h"
#include "shared/Localization.h"
#include "shared/TKFileSizer.h"
#include "vault/VQItem.h"
#include "vault/thumbnails/ItemThumbnails.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Edge of the square the picture is fitted into and the size thumbnails are asked for; also the
// icon label's minimum size.
constexpr int kPictureEdge = 128;

// The icon of the item's type, from its name alone: nothing of its data is read.
QImage typeIcon(const VQPreviewItem &item, bool isFolder)
{
    // Only the title's suffix counts: "Report.pdf" gives "pdf", and a title without a dot gives an
    // empty suffix.
    return platform::typeIconImage(QFileInfo(item.title()).suffix(), isFolder);
}

} // namespace

// What the panel shows of an item: a hidden item's content never (see the class comment).
QImage VQPreviewPanelController::pictureOf(VQPreviewItem &item)
{
    // Items that are not VQItem have no thumbnail or hidden state here, so their own icon() is
    // used.
    auto *vqItem = dynamic_cast<VQItem *>(&item);
    if (!vqItem)
        return item.icon();
    // A hidden item never reaches the thumbnails service; without a stored thumbnail the type icon
    // stands in until thumbnailReady redraws the item (see setThumbnails).
    if (!item.isHidden() && m_thumbnails) {
        const QImage stored = m_thumbnails->thumbnail(*vqItem, QSize(kPictureEdge, kPictureEdge));
        if (!stored.isNull())
            return stored;
    }
    return typeIcon(item, vqItem->isFolder());
}

namespace {

QString descriptionOf(const VQPreviewItem &item)
{
    // A VQItem describes itself; any other item gets a localized size line built from size().
    if (const auto *vqItem = dynamic_cast<const VQItem *>(&item))
        return vqItem->previewDescription();
    return shared::localizedString("Size: %1").arg(TKFileSizer::displayItemSizeFromSize(item.size()));
}

QString locationOf(const VQPreviewItem &item)
{
    if (const auto *vqItem = dynamic_cast<const VQItem *>(&item))
        return vqItem->previewLocation();
    // Only a VQItem has a location; for others the label is emptied.
    return {};
}

// Centred, wrapping label whose text is white at `alpha` opacity, so the title, description and
// location lines are set at 1.0, 0.8 and 0.6.
QLabel *lightLabel(QWidget *parent, const char *name, qreal alpha)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, float(alpha)));
    label->setPalette(palette);
    return label;
}

} // namespace

VQPreviewPanelController::VQPreviewPanelController(QWidget *owner, QObject *parent)
    : QObject(parent)
{
    // The panel and its views are built at once, so the accessors return them before anything is
    // shown.
    makePanel(owner);
}

VQPreviewPanelController::~VQPreviewPanelController()
{
    // m_panel is a QPointer: when the owner window has already deleted the panel as its child, it
    // is null here and nothing is deleted twice.
    if (m_panel) {
        // Going away is no close the delegate is told of.
        disconnect(m_panel, nullptr, this, nullptr);
        delete m_panel.data();
    }
}

void VQPreviewPanelController::makePanel(QWidget *owner)
{
    // Parented to the owner, so the panel is destroyed with it; VQPreviewPanel's Qt::Tool flag
    // keeps it a separate floating window.
    m_panel = new VQPreviewPanel(owner);
    m_panel->resize(kPanelWidth, kPanelHeight);
    // Every accepted close, whether from the Close button, Escape or the window system, reaches
    // the delegate here.
    connect(m_panel, &VQPreviewPanel::willClose, this, [this] {
        if (m_delegate)
            m_delegate->previewPanelDidClose(this);
    });
    // keyDown runs synchronously inside the panel's keyPressEvent, so its accept() decides whether
    // the key still goes to QWidget's default handling.
    connect(m_panel, &VQPreviewPanel::keyPressed, this, &VQPreviewPanelController::keyDown);

    auto *outer = new QVBoxLayout(m_panel);
    outer->setContentsMargins(0, 0, 0, 0);
    m_contentView = new VQPreviewContainerView(m_panel);
    m_contentView->setObjectName(QStringLiteral("previewContainer"));
    outer->addWidget(m_contentView);
    // The stacked layout holds both views and shows one at a time; setPanelType switches between
    // them.
    m_views = new QStackedLayout(m_contentView);
    m_views->setContentsMargins(0, 0, 0, 0);

    m_regularView = new QWidget(m_contentView);
    m_regularView->setObjectName(QStringLiteral("regularView"));
    auto *column = new QVBoxLayout(m_regularView);
    column->setContentsMargins(16, 12, 16, 12);
    auto *bar = new QHBoxLayout;
    auto *closeButton = new QPushButton(shared::localizedString("Close"), m_regularView);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(closeButton, &QPushButton::clicked, this, &VQPreviewPanelController::dismissWindow);
    m_previousButton = new QPushButton(QStringLiteral("‹"), m_regularView);
    m_previousButton->setObjectName(QStringLiteral("previousButton"));
    m_previousButton->setToolTip(shared::localizedString("Previous"));
    connect(m_previousButton, &QPushButton::clicked, this, &VQPreviewPanelController::switchToPreviousItem);
    m_nextButton = new QPushButton(QStringLiteral("›"), m_regularView);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setToolTip(shared::localizedString("Next"));
    connect(m_nextButton, &QPushButton::clicked, this, &VQPreviewPanelController::switchToNextItem);
    bar->addWidget(closeButton);
    bar->addStretch(1);
    bar->addWidget(m_previousButton);
    bar->addWidget(m_nextButton);
    column->addLayout(bar);
    m_iconLabel = new QLabel(m_regularView);
    m_iconLabel->setObjectName(QStringLiteral("iconView"));
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setMinimumSize(kPictureEdge, kPictureEdge);
    // Stretch 1: the picture takes the spare height, and the text lines stay at their natural
    // size.
    column->addWidget(m_iconLabel, 1);
    m_titleLabel = lightLabel(m_regularView, "titleField", 1.0);
    QFont titleFont = m_titleLabel->font();
    titleFont.setBold(true);
    m_titleLabel->setFont(titleFont);
    column->addWidget(m_titleLabel);
    m_descriptionLabel = lightLabel(m_regularView, "descriptionField", 0.8);
    column->addWidget(m_descriptionLabel);
    m_locationLabel = lightLabel(m_regularView, "locationField", 0.6);
    column->addWidget(m_locationLabel);
    m_views->addWidget(m_regularView);

    m_noSelectionView = new QWidget(m_contentView);
    m_noSelectionView->setObjectName(QStringLiteral("noSelectionView"));
    auto *empty = new QVBoxLayout(m_noSelectionView);
    QLabel *noSelection = lightLabel(m_noSelectionView, "noSelectionField", 0.6);
    noSelection->setText(shared::localizedString("No Selection"));
    noSelection->setAlignment(Qt::AlignCenter);
    empty->addWidget(noSelection);
    m_views->addWidget(m_noSelectionView);
    // A fresh panel shows the no-selection view until reloadData finds items.
    setPanelType(NoSelectionPanel);
}

void VQPreviewPanelController::reloadData()
{
    // Without a data source the count is 0, and the panel shows the no-selection view.
    qsizetype count = m_dataSource ? m_dataSource->numberOfPreviewItemsInPreviewPanel(this) : 0;
    std::vector<std::shared_ptr<VQPreviewItem>> items;
    for (qsizetype index = 0; index < count; ++index) {
        // Null entries are dropped, so indices here can differ from the data source's: with 3
        // items of which index 1 is null, the panel holds 2.
        if (std::shared_ptr<VQPreviewItem> item = m_dataSource->previewItemAtIndex(this, index))
            items.push_back(std::move(item));
    }
    m_previewItems = std::move(items);
    if (m_previewItems.empty()) {
        // The last item stays current, out of sight.
        setPanelType(NoSelectionPanel);
        return;
    }
    setPanelType(RegularPanel);
    // Set before setCurrentItem, because its showCurrentItem shows or hides the arrows from this
    // flag.
    m_multipleItemsAvailable = m_previewItems.size() > 1;
    // Each reload restarts at the first item, even when the previous current item is still among
    // the new ones.
    setCurrentItem(m_previewItems.front());
}

void VQPreviewPanelController::setPanelType(int type)
{
    m_panelType = type;
    if (type == NoSelectionPanel)
        m_views->setCurrentWidget(m_noSelectionView);
    else if (type == RegularPanel)
        m_views->setCurrentWidget(m_regularView);
}

QWidget *VQPreviewPanelController::currentView() const
{
    return m_views->currentWidget();
}

void VQPreviewPanelController::setCurrentItem(std::shared_ptr<VQPreviewItem> item)
{
    // The previous item's observations are dropped first, so a change to an item no longer shown
    // never redraws the panel.
    for (const QMetaObject::Connection &observation : std::as_const(m_currentItemObservations))
        disconnect(observation);
    m_currentItemObservations.clear();
    m_currentItem = std::move(item);
    if (auto *vqItem = dynamic_cast<VQItem *>(m_currentItem.get())) {
        // Both are announced on the main thread.
        m_currentItemObservations = {
            connect(vqItem, &VQItem::isHiddenChanged, this, &VQPreviewPanelController::showCurrentItem),
            connect(vqItem, &VQItem::originPathChanged, this, &VQPreviewPanelController::showCurrentItem)};
    }
    showCurrentItem();
}

void VQPreviewPanelController::setThumbnails(vault::ItemThumbnails *thumbnails)
{
    // Disconnecting first keeps at most one thumbnailReady connection, so setting another service,
    // or none, stops the old one's redraws.
    disconnect(m_thumbnailObservation);
    m_thumbnails = thumbnails;
    if (!thumbnails)
        return;
    m_thumbnailObservation =
        connect(thumbnails, &vault::ItemThumbnails::thumbnailReady, this, [this](const store::ObjectId &id) {
            const auto *vqItem = dynamic_cast<const VQItem *>(m_currentItem.get());
            if (vqItem && vqItem->managedObjectID() == id)
                showCurrentItem();
        });
}

void VQPreviewPanelController::showCurrentItem()
{
    // The arrows follow m_multipleItemsAvailable even when there is no current item.
    m_previousButton->setVisible(m_multipleItemsAvailable);
    m_nextButton->setVisible(m_multipleItemsAvailable);
    // Before the first reload that finds items there is nothing to show, and the labels keep their
    // state.
    if (!m_currentItem)
        return;
    VQPreviewItem &item = *m_currentItem;
    const QImage picture = pictureOf(item);
    if (picture.isNull())
        m_iconLabel->clear();
    else
        m_iconLabel->setPixmap(QPixmap::fromImage(
            picture.scaled(kPictureEdge, kPictureEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_titleLabel->setText(item.title());
    m_descriptionLabel->setText(descriptionOf(item));
    m_locationLabel->setText(locationOf(item));
}

void VQPreviewPanelController::switchToNextItem()
{
    moveBy(1);
}

void VQPreviewPanelController::switchToPreviousItem()
{
    moveBy(-1);
}

void VQPreviewPanelController::moveBy(int step)
{
    const auto n = qsizetype(m_previewItems.size());
    if (n == 0)
        return;
    // Found by comparing the shared_ptr's pointer, so the same object counts as the same entry.
    const auto found = std::find(m_previewItems.begin(), m_previewItems.end(), m_currentItem);
    qsizetype next;
    // Absent current item: forward starts at the first, back at the last. Otherwise it wraps both
    // ways: with 3 items, +1 from index 2 gives (2+1+3)%3 = 0, and −1 from index 0 gives (0−1+3)%3
    // = 2; adding n keeps the sum non-negative.
    if (found == m_previewItems.end())
        next = step > 0 ? 0 : n - 1;
    else
        next = ((found - m_previewItems.begin()) + step + n) % n;
    setCurrentItem(m_previewItems[size_t(next)]);
}

QPointF VQPreviewPanelController::betterCenter(const QRectF &available, const QSizeF &panelSize)
{
    // Example: an available area at (0, 25) of 1440×875 and a 400×300 panel give (520, 312.5).
    return {available.x() + (available.width() - panelSize.width()) * 0.5,
            available.y() + (available.height() - panelSize.height()) * 0.5};
}

void VQPreviewPanelController::showWindow()
{
    QWidget *owner = m_panel->parentWidget();
    // The owner's screen, else the primary screen; with neither, the panel keeps its current
    // position.
    QScreen *screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Recentred on every showWindow, so a panel dragged away returns to the middle the next
        // time it is shown.
        const QPointF origin = betterCenter(screen->availableGeometry(), m_panel->size());
        m_panel->move(origin.toPoint());
    }
    m_panel->show();
    // Raised and activated so that it is in front and receives the keys that keyDown passes on.
    m_panel->raise();
    m_panel->activateWindow();
}

void VQPreviewPanelController::dismissWindow()
{
    // close() sends a close event, so the delegate hears of it through willClose like any other
    // close.
    m_panel->close();
}

void VQPreviewPanelController::keyDown(QKeyEvent *event)
{
    // A key the delegate takes is accepted and never reaches the Escape check, so a delegate can
    // take Escape itself.
    if (m_delegate && m_delegate->previewPanelHandleEvent(this, event)) {
        event->accept();
        return;
    }
    // Other keys stay ignored and go on to QWidget's handling in VQPreviewPanel::keyPressEvent.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        dismissWindow();
    }
}

bool VQPreviewPanelController::isVisible() const
{
    // False once the panel is gone, because the QPointer is null, and before it is first shown.
    return m_panel && m_panel->isVisible();
}
