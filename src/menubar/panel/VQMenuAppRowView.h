#pragma once

// One row of the tray panel's list: the item's icon, name and folder, and its hide/unhide switch, bound
// to the item (set without animation, then following it). The icon is the item's stored thumbnail from
// the thumbnails service, the icon of its type until it arrives. The row lights up while the pointer is over
// it and tells its switch; rows never show a selection. A click on the switch is the row's switchClicked().
//
// Main thread only.

#include "vault/VQItem.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class VQSwitchButton;
namespace vault {
class ItemThumbnails;
}

class VQMenuAppRowView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 30;
    static constexpr int kIconSize = 20;

    // `thumbnails` (not owned) may be null: the type icon only.
    explicit VQMenuAppRowView(VQItem::Ptr item, vault::ItemThumbnails *thumbnails = nullptr,
                              QWidget *parent = nullptr);
    ~VQMenuAppRowView() override;

    const VQItem::Ptr &item() const { return m_item; }
    VQSwitchButton *processButton() const { return m_switch; }
    // The item's folder as the user reads it ("~/…" below the home folder).
    QLabel *folderLabel() const { return m_folder; }
    QLabel *iconLabel() const { return m_icon; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

Q_SIGNALS:
    void switchClicked(VQMenuAppRowView *row);

protected:
    // A row that appears under a resting pointer lights up at once.
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSize iconPixelSize() const;
    void showIcon();

    VQItem::Ptr m_item;
    QPointer<vault::ItemThumbnails> m_thumbnails;
    QLabel *m_icon;
    VQSwitchButton *m_switch;
    QLabel *m_title;
    QLabel *m_folder;
    bool m_hovered = false;
};
