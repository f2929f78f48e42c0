/*
 * Puts a widget into each row according to the row's cell identifier: a Show/Hide header widget, a
 * counter widget, or an add-group cell. These widgets are built on reset and on every insertion,
 * and refreshed on dataChanged and on expansion changes. The view also keeps track of up to three
 * add-group cells (hovered, pressed and keyboard-current) through QPointer, so a cell destroyed
 * with its row reads as null. Pointer, scroll, geometry and focus events are turned into the
 * matching calls on those cells.
 */
#include "mainwindow/sourcelist/SourceListView.h"

#include "mainwindow/counters/VQHiddenCounterControl.h"
#include "mainwindow/sourcelist/SourceListDelegate.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/VQAddButtonCellView.h"
#include "mainwindow/sourcelist/VQShowHideButton.h"
#include "shared/Localization.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>

namespace {

// These are compared with the model's CellIdentifierRole, and a row whose identifier matches none
// of them gets no widget.
const QString kHeaderCell = QStringLiteral("HeaderCell");
const QString kTagsHeaderCell = QStringLiteral("TagsHeaderCell");
const QString kNotesCell = QStringLiteral("NotesCell");
const QString kDataCell = QStringLiteral("DataCell");
const QString kTagDataCell = QStringLiteral("TagDataCell");
const QString kNewGroupCell = QStringLiteral("NewGroupCell");

bool isHeaderCell(const QString &cell)
{
    return cell == kHeaderCell || cell == kTagsHeaderCell || cell == kNotesCell;
}

// The label names what a press would do, so an expanded node shows "Hide".
QString showHideTitle(bool expanded)
{
    return expanded ? shared::localizedString("Hide") : shared::localizedString("Show");
}

// The cell of a header row: its Show/Hide button, shown while the pointer is over the row.
class HeaderRowWidget : public QWidget
{
public:
    explicit HeaderRowWidget(QWidget *parent)
        : QWidget(parent)
        , button(new VQShowHideButton(this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 8, 0);
        layout->addStretch();
        layout->addWidget(button);
    }

    VQShowHideButton *const button;

protected:
    void enterEvent(QEnterEvent *) override { overed(true); }
    void leaveEvent(QEvent *) override { overed(false); }

private:
    // The row's title under this widget makes room for the button, or takes it back.
    void overed(bool overed)
    {
        button->setMouseOvered(overed);
        // The row's title is painted by the view beneath this widget, so the view's area under it
        // is repainted for the title to make room for the button or take it back.
        if (parentWidget())
            parentWidget()->update(geometry());
    }
};

// The cell of a group or tag row: its counter at the right end.
class CounterRowWidget : public QWidget
{
public:
    CounterRowWidget(platform::Settings &settings, QWidget *parent)
        : QWidget(parent)
        , counter(new VQHiddenCounterControl(settings, this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 10, 0);
        layout->addStretch();
        layout->addWidget(counter);
        // Presses anywhere on the row, the counter included, select the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    VQHiddenCounterControl *const counter;
};

} // namespace

SourceListView::SourceListView(platform::Settings &settings, QWidget *parent)
    : QTreeView(parent)
    , m_settings(settings)
{
    setHeaderHidden(true);
    // With no root decoration and no indentation, nodes have no triangles. Double clicks don't
    // expand them either, so opening and closing goes through showHideClicked.
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new SourceListDelegate(this));
    // Tracking delivers mouseMoveEvent without a pressed button, which the add-group hover needs.
    setMouseTracking(true);
    // Relabels the header's button whichever way the expansion happened, by the button or in code.
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex &node) { nodeExpansionChanged(node, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex &node) { nodeExpansionChanged(node, false); });
}

void SourceListView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    // Builds the row widgets for the rows the new model already has.
    reset();
}

void SourceListView::reset()
{
    QTreeView::reset();
    // An empty model gives a last row of -1, so no widget is made.
    if (model())
        makeRowWidgets(QModelIndex(), 0, model()->rowCount() - 1);
}

void SourceListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    makeRowWidgets(parent, start, end);
}

void SourceListView::makeRowWidgets(const QModelIndex &parent, int first, int last)
{
    // Recursion happens only for top-level rows, which covers two levels. Inserting top rows 0..2
    // makes three header widgets and the widgets of all their children, while an insertion under a
    // header makes only the inserted rows' widgets.
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, parent);
        makeRowWidget(index);
        if (!parent.isValid())
            makeRowWidgets(index, 0, model()->rowCount(index) - 1);
    }
}

void SourceListView::makeRowWidget(const QModelIndex &index)
{
    const QString cell = index.data(SourceListModel::CellIdentifierRole).toString();
    if (isHeaderCell(cell)) {
        auto *header = new HeaderRowWidget(viewport());
        // The header may be built while its node is already expanded, so the first label comes
        // from the current state.
        header->button->setText(showHideTitle(isExpanded(index)));
        // The persistent index follows the header as rows move. A click after the header has gone
        // emits nothing.
        const QPersistentModelIndex node(index);
        connect(header->button, &QAbstractButton::clicked, this, [this, node] {
            if (node.isValid())
                Q_EMIT showHideClicked(node);
        });
        setIndexWidget(index, header);
    } else if (cell == kDataCell || cell == kTagDataCell) {
        setIndexWidget(index, new CounterRowWidget(m_settings, viewport()));
        // The counter is filled at once instead of waiting for a dataChanged.
        updateCounter(index);
    } else if (cell == kNewGroupCell) {
        setIndexWidget(index, new VQAddButtonCellView(m_timers, viewport()));
        // The new add-group row may already be the focused current row.
        markKeyboardAddButtonCell();
    }
}

QItemSelectionModel::SelectionFlags SourceListView::selectionCommand(const QModelIndex &index,
                                                                     const QEvent *event) const
{
    // Invalid indexes (below the rows) and rows whose model flags lack ItemIsSelectable leave the
    // selection unchanged.
    if (!index.isValid() || !(index.flags() & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    // A right press opens the row's context menu, which acts on that row: the selection stays.
    if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
        static_cast<const QMouseEvent *>(event)->button() == Qt::RightButton)
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

VQShowHideButton *SourceListView::showHideButtonForNode(const QModelIndex &node) const
{
    // dynamic_cast is needed because HeaderRowWidget and CounterRowWidget have no Q_OBJECT. A
    // widget of another kind yields null.
    auto *header = dynamic_cast<HeaderRowWidget *>(indexWidget(node));
    return header ? header->button : nullptr;
}

VQHiddenCounterControl *SourceListView::counterForIndex(const QModelIndex &index) const
{
    auto *row = dynamic_cast<CounterRowWidget *>(indexWidget(index));
    return row ? row->counter : nullptr;
}

VQAddButtonCellView *SourceListView::addButtonCellForIndex(const QModelIndex &index) const
{
    // qobject_cast works here because VQAddButtonCellView declares Q_OBJECT.
    return qobject_cast<VQAddButtonCellView *>(indexWidget(index));
}

void SourceListView::keyPressEvent(QKeyEvent *event)
{
    // Restores the previous value when the base handler returns, so selection changes made during
    // the key read true.
    const QScopedValueRollback handling(m_handlingKey, true);
    QTreeView::keyPressEvent(event);
}

void SourceListView::mouseMoveEvent(QMouseEvent *event)
{
    QTreeView::mouseMoveEvent(event);
    // Over no row, indexAt is invalid and the cell is null, which ends the old cell's hover.
    hoverAddButtonCell(addButtonCellForIndex(indexAt(event->position().toPoint())));
}

void SourceListView::leaveEvent(QEvent *event)
{
    QTreeView::leaveEvent(event);
    hoverAddButtonCell(nullptr);
}

void SourceListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The pressed cell is remembered so the release un-highlights it even when the pointer has
        // moved off.
        m_pressedAddCell = addButtonCellForIndex(indexAt(event->position().toPoint()));
        if (m_pressedAddCell)
            m_pressedAddCell->setHighlighted(true);
    }
    QTreeView::mousePressEvent(event);
}

void SourceListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Reads null if the row was removed between the press and the release.
    if (m_pressedAddCell)
        m_pressedAddCell->setHighlighted(false);
    m_pressedAddCell = nullptr;
    QTreeView::mouseReleaseEvent(event);
}

void SourceListView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Scrolling moves rows under a pointer that sends no move event, so the cell under it is found
    // again.
    hoverAddButtonCellUnderPointer();
}

void SourceListView::updateGeometries()
{
    QTreeView::updateGeometries();
    // Layout changes such as an expansion also move rows under a resting pointer.
    hoverAddButtonCellUnderPointer();
}

void SourceListView::hoverAddButtonCellUnderPointer()
{
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    // Requiring underMouse and a pointer inside the viewport keeps a cell from being hovered while
    // another widget covers the pointer.
    hoverAddButtonCell(underMouse() && viewport()->rect().contains(pointer)
                           ? addButtonCellForIndex(indexAt(pointer))
                           : nullptr);
}

void SourceListView::hoverAddButtonCell(VQAddButtonCellView *cell)
{
    // Repeated moves over the same cell don't call mouseEntered again and don't restart its expand
    // delay.
    if (cell == m_hoveredAddCell)
        return;
    // The old cell exits before the new one enters.
    if (m_hoveredAddCell)
        m_hoveredAddCell->mouseExited();
    m_hoveredAddCell = cell;
    if (cell)
        cell->mouseEntered();
}

void SourceListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    markKeyboardAddButtonCell();
}

void SourceListView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    markKeyboardAddButtonCell();
}

void SourceListView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    markKeyboardAddButtonCell();
}

void SourceListView::markKeyboardAddButtonCell()
{
    // Without focus no cell is marked, so a focus loss clears the mark.
    VQAddButtonCellView *cell = hasFocus() ? addButtonCellForIndex(currentIndex()) : nullptr;
    if (cell == m_keyboardAddCell)
        return;
    if (m_keyboardAddCell)
        m_keyboardAddCell->setKeyboardCurrent(false);
    m_keyboardAddCell = cell;
    if (cell)
        cell->setKeyboardCurrent(true);
}

void SourceListView::setDropTargetIndex(const QModelIndex &index)
{
    // A removed target's persistent index reads invalid, so setting an invalid index after that
    // does nothing.
    if (QModelIndex(m_dropTarget) == index)
        return;
    m_dropTarget = index;
    // The whole viewport is repainted, which erases the old frame and draws the new one.
    viewport()->update();
}

void SourceListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                 const QList<int> &roles)
{
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid())
        return;
    // Only column 0 of each row in the range is refreshed, under the range's parent.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        updateCounter(model()->index(row, 0, topLeft.parent()));
}

void SourceListView::updateCounter(const QModelIndex &index)
{
    if (VQHiddenCounterControl *counter = counterForIndex(index)) {
        // Rows without a counter widget are skipped, and counts are read from the model's roles.
        counter->setVisibleCount(index.data(SourceListModel::VisibleCountRole).toULongLong());
        counter->setTotalCount(index.data(SourceListModel::TotalCountRole).toULongLong());
    }
}

void SourceListView::nodeExpansionChanged(const QModelIndex &node, bool expanded)
{
    // Only header rows carry a button, so other nodes are ignored.
    if (VQShowHideButton *button = showHideButtonForNode(node))
        button->setText(showHideTitle(expanded));
}
