#pragma once

// Runs the preview panel: a small dark floating panel, centred on the screen, that shows one item of
// those its data source gives (picture, title, size, where it is or was) or a no-selection view, and
// moves through them with wrapping. It knows nothing of vaults: the data source supplies the items and
// the delegate hears of key presses and of the panel's closing.
//
// A hidden item's content is never shown: its picture is the icon of its type, never a stored
// thumbnail or a preview of its data; only its name, size and former folder are shown. A visible
// item's picture is its stored thumbnail at the panel's size, asked of the thumbnails service (the
// type icon stands in until it arrives); nothing is read on the main thread. The panel
// follows the shown item: when it is hidden or unhidden (by any command, while the panel is open or
// not) or moves, what is shown is made again from its new state.
//
// Main thread only.

#include "mainwindow/preview/VQPreviewPanel.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <vector>

class QKeyEvent;
class QLabel;
class QPushButton;
class QStackedLayout;
class QWidget;
class VQPreviewContainerView;
class VQPreviewItem;
class VQPreviewPanelDataSource;
class VQPreviewPanelDelegate;
namespace vault {
class ItemThumbnails;
}

class VQPreviewPanelController : public QObject
{
    Q_OBJECT

public:
    enum PanelType { RegularPanel = 1, NoSelectionPanel = 2 };
    static constexpr int kPanelWidth = 400;
    static constexpr int kPanelHeight = 300;

    // `owner`: the window the panel floats over (its screen is the one the panel centres on); the
    // panel goes with it.
    explicit VQPreviewPanelController(QWidget *owner = nullptr, QObject *parent = nullptr);
    ~VQPreviewPanelController() override;

    // Neither is owned.
    void setDataSource(VQPreviewPanelDataSource *dataSource) { m_dataSource = dataSource; }
    void setDelegate(VQPreviewPanelDelegate *delegate) { m_delegate = delegate; }
    // Where visible items' thumbnails come from (not owned); none: the type icons only.
    void setThumbnails(vault::ItemThumbnails *thumbnails);

    // Re-reads the items from the data source and shows the first (no items: the no-selection view).
    void reloadData();
    // Centres the panel on the available area of its screen, then shows it.
    void showWindow();
    void switchToNextItem();
    void switchToPreviousItem();
    void dismissWindow();
    // A key press on the panel: the delegate's first; Escape closes the panel when it did not take it.
    void keyDown(QKeyEvent *event);
    bool isVisible() const;

    const std::vector<std::shared_ptr<VQPreviewItem>> &previewItems() const { return m_previewItems; }
    VQPreviewItem *currentItem() const { return m_currentItem.get(); }
    bool multipleItemsAvailable() const { return m_multipleItemsAvailable; }
    int panelType() const { return m_panelType; }
    // 1 shows the regular view, 2 the no-selection view; other values are only stored.
    void setPanelType(int type);

    // The origin that puts a panel of `panelSize` in the middle of `available`.
    static QPointF betterCenter(const QRectF &available, const QSizeF &panelSize);

    // The panel and its views, for tests.
    VQPreviewPanel *window() const { return m_panel; }
    QWidget *regularView() const { return m_regularView; }
    QWidget *noSelectionView() const { return m_noSelectionView; }
    QWidget *currentView() const;
    QLabel *iconLabel() const { return m_iconLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    QLabel *locationLabel() const { return m_locationLabel; }

private:
    void makePanel(QWidget *owner);
    void setCurrentItem(std::shared_ptr<VQPreviewItem> item);
    void showCurrentItem();
    QImage pictureOf(VQPreviewItem &item);
    void moveBy(int step);

    VQPreviewPanelDataSource *m_dataSource = nullptr;
    VQPreviewPanelDelegate *m_delegate = nullptr;
    QPointer<vault::ItemThumbnails> m_thumbnails;
    QMetaObject::Connection m_thumbnailObservation;
    std::vector<std::shared_ptr<VQPreviewItem>> m_previewItems;
    std::shared_ptr<VQPreviewItem> m_currentItem;
    bool m_multipleItemsAvailable = false;
    int m_panelType = 0;

    QPointer<VQPreviewPanel> m_panel;
    VQPreviewContainerView *m_contentView = nullptr;
    QStackedLayout *m_views = nullptr;
    QWidget *m_regularView = nullptr;
    QWidget *m_noSelectionView = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QLabel *m_locationLabel = nullptr;
    QPushButton *m_previousButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    // The shown item's announcements of its hidden state and place.
    QList<QMetaObject::Connection> m_currentItemObservations;
};
