#pragma once

// A list view whose visible rows each carry a live widget of their own (a row with a switch, buttons
// and animations), made on demand by a factory and dropped once the row scrolls out of sight or goes:
// a list of thousands of rows holds only the few widgets on screen. Users are told of every widget added
// and removed, where they connect it to the row's object and disconnect it again.
//
// The keyboard acts only on rows the user can see: a control of a row that takes the focus by any way
// but a click (Tab, a shortcut, the window's activation) first scrolls its whole row into view, and a row
// that scrolls out of sight while it holds the focus hands the focus to the list (not to another row,
// which would scroll the list back against the user's scrolling).
//
// Main thread.

#include "widgets/views/DragImageListView.h"

#include <QPersistentModelIndex>
#include <functional>
#include <vector>

namespace widgets {

class RowWidgetListView : public DragImageListView
{
    Q_OBJECT

public:
    using Factory = std::function<QWidget *(const QModelIndex &index, QWidget *parent)>;

    explicit RowWidgetListView(QWidget *parent = nullptr);
    ~RowWidgetListView() override;

    // Makes the widget of a row; none: rows have no widgets.
    void setRowWidgetFactory(Factory factory);
    void setModel(QAbstractItemModel *model) override;

    // The widget of a row on screen; null for a row without one.
    QWidget *rowWidget(int row) const;
    int rowWidgetCount() const { return int(m_rows.size()); }

Q_SIGNALS:
    void rowWidgetAdded(QWidget *widget, const QModelIndex &index);
    // Sent before the widget is deleted.
    void rowWidgetRemoved(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row
    {
        QPersistentModelIndex index;
        QWidget *widget;
    };

    // Places the widgets of the visible rows and drops the others.
    void placeRowWidgets();
    void dropRows(const std::function<bool(const Row &)> &which);
    void dropAllRows();
    // Watches `widget` and the widgets inside it for the focus.
    void watchFocus(QWidget *widget);
    // The row whose widget is or holds `widget`; null for none.
    const Row *rowHolding(const QWidget *widget) const;

    Factory m_factory;
    std::vector<Row> m_rows;
    QList<QMetaObject::Connection> m_modelConnections;
    bool m_placing = false;
    bool m_destroying = false;
};

} // namespace widgets
