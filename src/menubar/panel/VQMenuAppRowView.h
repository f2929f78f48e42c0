#pragma once

// One row of the tray panel's list: the item's name and folder, and its hide/unhide switch, bound to the
// item (set without animation, then following it). The row lights up while the pointer is over it and
// tells its switch; rows never show a selection. A click on the switch is the row's switchClicked().
//
// Main thread only.

#include "vault/VQItem.h"

#include <QWidget>

class QLabel;
class VQSwitchButton;

class VQMenuAppRowView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 30;

    VQMenuAppRowView(VQItem::Ptr item, QWidget *parent = nullptr);
    ~VQMenuAppRowView() override;

    const VQItem::Ptr &item() const { return m_item; }
    VQSwitchButton *processButton() const { return m_switch; }
    // The item's folder as the user reads it ("~/…" below the home folder).
    QLabel *folderLabel() const { return m_folder; }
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
    VQItem::Ptr m_item;
    VQSwitchButton *m_switch;
    QLabel *m_title;
    QLabel *m_folder;
    bool m_hovered = false;
};
