#pragma once

// The cell of an item row of the main window's list: the item's icon, its title over the folder it
// came from, the dots of its tags, the status text of its switch, the hide/unhide switch and a reveal button
// (enabled while the item is visible). The switch follows the item and whichever operation it holds; a press
// on the switch or on the reveal button is reported with the item, and the window acts on it. A title or
// folder too long for the row is shortened with "…", and the row's tool tip then gives both in full.
//
// The icon is the item's stored thumbnail, asked of the thumbnails service when the cell shows the item
// (the icon of its type stands in until it arrives); a cell that goes before it came cancels the read.
//
// Main thread only; one cell per item on screen (see widgets::RowWidgetListView).

#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QLabel;
class VQItem;
namespace widgets {
class ElidedLabel;
}
class VQSwitchButton;
namespace vault {
class ItemThumbnails;
}

// The reveal button: its image is drawn faded while it is disabled.
class VQRevealButton : public QToolButton
{
    Q_OBJECT

public:
    explicit VQRevealButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class VQItemCellView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 32;

    // `thumbnails` (not owned, may be null: the type icon only) gives the stored thumbnails.
    explicit VQItemCellView(vault::ItemThumbnails *thumbnails, QWidget *parent = nullptr);
    explicit VQItemCellView(QWidget *parent = nullptr);
    ~VQItemCellView() override;

    // Shows `item` and binds the switch to it; null shows nothing.
    void setItem(VQItem *item);
    VQItem *item() const { return m_item; }

    VQSwitchButton *processButton() const { return m_processButton; }
    QLabel *icon() const { return m_icon; }
    widgets::ElidedLabel *title() const { return m_title; }
    widgets::ElidedLabel *subTitle() const { return m_subTitle; }
    QLabel *processTitle() const { return m_processTitle; }
    // The item's tag colours as dots (VQTagsToImageTransformer); empty without tags.
    QLabel *tagsView() const { return m_tags; }
    VQRevealButton *revealButton() const { return m_revealButton; }

    // The folder the item came from as the row shows it ("~/Documents" below the home folder).
    static QString displayedFolder(const QString &originPath, const QString &home);

Q_SIGNALS:
    void switchClicked(VQItem *item);
    void revealClicked(VQItem *item);

private:
    void showItem();
    void showIcon();
    // The size in pixels the icon is asked at.
    QSize iconPixelSize() const;
    void cancelThumbnail();
    void updateToolTip();

    QPointer<vault::ItemThumbnails> m_thumbnails;
    QPointer<VQItem> m_item;
    QLabel *m_icon;
    widgets::ElidedLabel *m_title;
    widgets::ElidedLabel *m_subTitle;
    QLabel *m_processTitle;
    QLabel *m_tags;
    VQSwitchButton *m_processButton;
    VQRevealButton *m_revealButton;
    QObject *m_binding = nullptr;
    QList<QMetaObject::Connection> m_itemConnections;
};
