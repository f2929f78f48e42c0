/*
 * Keeps one (persistent index, widget) pair for each row that currently meets the viewport.
 * placeRowWidgets is the only place widgets are made and positioned; it runs after every layout,
 * scroll, resize, model layout change, row move and factory change, and guards itself against
 * re-entry. dropRows is the only way widgets leave: it emits rowWidgetRemoved, then hides the
 * widget and defers its deletion. The view filters focus-in events from each row widget and from
 * its descendants, including children added later, so that a row whose control takes the focus can
 * be scrolled into view.
 */
#include "widgets/views/RowWidgetListView.h"

#include <QChildEvent>
#include <QFocusEvent>
#include <QScopedValueRollback>
#include <algorithm>

namespace widgets {

RowWidgetListView::RowWidgetListView(QWidget *parent)
    : DragImageListView(parent)
{
    // QListView then takes the first row's size for every row, so visualRect and indexAt need no
    // per-row size.
    setUniformItemSizes(true);
}

RowWidgetListView::~RowWidgetListView()
{
    // Set before the drop so that dropRows leaves the focus alone while the view is being torn
    // down.
    m_destroying = true;
    dropAllRows();
}

void RowWidgetListView::setRowWidgetFactory(Factory factory)
{
    // The current widgets came from the old factory. A null factory leaves no widgets, because
    // placeRowWidgets drops them all when there is no factory.
    dropAllRows();
    m_factory = std::move(factory);
    placeRowWidgets();
}

void RowWidgetListView::setModel(QAbstractItemModel *model)
{
    // The widgets hold indexes of the old model, and the old model's signals must stop reaching
    // this view before the new model is set.
    dropAllRows();
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    QListView::setModel(model);
    if (!model)
        return;
    // Rows that go lose their widgets at once; the rest follows the view's next layout.
    m_modelConnections << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                  [this](const QModelIndex &parentIndex, int first, int last) {
                                      // Only rows directly under the root carry widgets, so a
                                      // removal under any other parent changes nothing here.
                                      if (parentIndex != rootIndex())
                                          return;
                                      // For example, removing rows 2 to 4 drops those three
                                      // widgets while their indexes are still valid. The
                                      // persistent indexes of the later rows then move up by
                                      // three.
                                      dropRows([first, last](const Row &row) {
                                          return row.index.row() >= first && row.index.row() <= last;
                                      });
                                  })
                       << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                                  [this] { dropAllRows(); })
                       << connect(model, &QAbstractItemModel::layoutChanged, this,
                                  [this] { placeRowWidgets(); })
                       << connect(model, &QAbstractItemModel::rowsMoved, this, [this] { placeRowWidgets(); });
}

QWidget *RowWidgetListView::rowWidget(int row) const
{
    // A linear search is enough, since m_rows holds only the rows on screen.
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [row](const Row &entry) { return entry.index.row() == row; });
    return found != m_rows.end() ? found->widget : nullptr;
}

bool RowWidgetListView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // A click lands on what the user sees: the row stays where it is under the pointer.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason) {
            // A control nested inside a row widget counts too: rowHolding matches the row widget
            // itself or any of its ancestors.
            if (const Row *row = rowHolding(static_cast<QWidget *>(watched))) {
                const QModelIndex index = row->index;
                // The scroll reaches scrollContentsBy, which places the row widgets again.
                scrollTo(index, EnsureVisible);
            }
        }
    } else if (event->type() == QEvent::ChildAdded) {
        // The filter sits on every watched widget, so a child added to one of them later is
        // watched as well.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            watchFocus(static_cast<QWidget *>(child));
    }
    return DragImageListView::eventFilter(watched, event);
}

void RowWidgetListView::watchFocus(QWidget *widget)
{
    widget->installEventFilter(this);
    // findChildren searches recursively, so controls already nested at any depth are watched.
    for (QWidget *inside : widget->findChildren<QWidget *>())
        inside->installEventFilter(this);
}

const RowWidgetListView::Row *RowWidgetListView::rowHolding(const QWidget *widget) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [widget](const Row &row) {
        return row.widget == widget || row.widget->isAncestorOf(widget);
    });
    return found != m_rows.end() ? &*found : nullptr;
}

void RowWidgetListView::updateGeometries()
{
    // The base lays out first, so that visualRect already gives the new positions.
    QListView::updateGeometries();
    placeRowWidgets();
}

void RowWidgetListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    placeRowWidgets();
}

void RowWidgetListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeRowWidgets();
}

void RowWidgetListView::placeRowWidgets()
{
    // Making, resizing or showing a widget can trigger layout events that call back in here. The
    // rollback resets m_placing on every return path.
    if (m_placing)
        return;
    const QScopedValueRollback placing(m_placing, true);
    QAbstractItemModel *source = model();
    if (!m_factory || !source) {
        dropAllRows();
        return;
    }
    const QRect visible = viewport()->rect();
    // Rows no longer shown, or gone, lose their widgets.
    dropRows([&](const Row &row) {
        // A removed row's index is invalid, a moved row's parent may differ, and hidden rows get
        // no widget.
        return !row.index.isValid() || row.index.parent() != rootIndex() || isRowHidden(row.index.row()) ||
               !visualRect(row.index).intersects(visible);
    });

    // The point is taken one pixel inside the viewport's corner. When no row lies there, for
    // example with an empty model, the loop starts at row 0.
    const QModelIndex top = indexAt(QPoint(visible.left() + 1, visible.top() + 1));
    const int rowCount = source->rowCount(rootIndex());
    for (int row = top.isValid() ? top.row() : 0; row < rowCount; ++row) {
        if (isRowHidden(row))
            continue;
        const QModelIndex index = source->index(row, modelColumn(), rootIndex());
        const QRect rect = visualRect(index);
        // The loop stops at the first row whose top lies below the viewport, taking every later
        // row to lie lower still.
        if (rect.top() > visible.bottom())
            break;
        if (!rect.intersects(visible))
            continue;
        const auto existing = std::find_if(m_rows.begin(), m_rows.end(),
                                           [row](const Row &entry) { return entry.index.row() == row; });
        if (existing != m_rows.end()) {
            existing->widget->setGeometry(rect);
            continue;
        }
        // A factory that returns null leaves the row without a widget; the row is asked for one
        // again at the next placement.
        QWidget *widget = m_factory(index, viewport());
        if (!widget)
            continue;
        // This keeps the widget in the viewport even when the factory gave it another parent.
        widget->setParent(viewport());
        widget->setGeometry(rect);
        widget->show();
        // The row is stored before the signal is sent, so that rowWidget() finds it from a
        // connected slot.
        m_rows.push_back({QPersistentModelIndex(index), widget});
        watchFocus(widget);
        Q_EMIT rowWidgetAdded(widget, index);
    }
}

void RowWidgetListView::dropRows(const std::function<bool(const Row &)> &which)
{
    // The partition keeps the kept rows in order and moves the dropped ones to the end. They leave
    // m_rows before any signal is sent.
    const auto firstDropped =
        std::stable_partition(m_rows.begin(), m_rows.end(), [&which](const Row &row) { return !which(row); });
    std::vector<Row> dropped(std::make_move_iterator(firstDropped), std::make_move_iterator(m_rows.end()));
    m_rows.erase(firstDropped, m_rows.end());
    for (const Row &row : dropped) {
        // Hiding the focused row would hand the focus on to the next row's control, which would then be
        // scrolled into view: the list keeps it.
        if (QWidget *focus = window()->focusWidget();
            !m_destroying && focus && (row.widget == focus || row.widget->isAncestorOf(focus)))
            setFocus(Qt::OtherFocusReason);
        // The signal comes first, so receivers can still disconnect from a live widget.
        // deleteLater defers the deletion to the event loop, which lets a drop run inside one of
        // the widget's own events.
        Q_EMIT rowWidgetRemoved(row.widget);
        row.widget->hide();
        row.widget->deleteLater();
    }
}

void RowWidgetListView::dropAllRows()
{
    dropRows([](const Row &) { return true; });
}

} // namespace widgets
