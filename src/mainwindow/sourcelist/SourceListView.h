#pragma once

// The source list: a two-level tree of header rows (vaults, tags, secure notes) and their rows, with no
// disclosure triangles (a node opens and closes with the Show/Hide button of its header row, which
// appears while the pointer is over the row), the row heights of the model, and a live counter at the
// right end of every "All Files", group and tag row ("DataCell" and "TagDataCell" cells) bound to the
// row's visible and total counts.
//
// How a window uses it: set a SourceListModel (or any model with its roles); connect showHideClicked to
// expand or collapse the node; reach a header's button with showHideButtonForNode() and a row's counter
// with counterForIndex(). The add-group rows are VQAddButtonCellView cells that widen while the pointer
// rests on them, and show it when the list's keyboard is on them. Main thread only.

#include "platform/timers/Timer.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

class VQAddButtonCellView;
class VQHiddenCounterControl;
class VQShowHideButton;
namespace platform {
class Settings;
}

// The Part's outline class name for this view.
class SourceListView : public QTreeView
{
    Q_OBJECT

public:
    // `settings` carries the counters' display mode and must outlive the view.
    explicit SourceListView(platform::Settings &settings, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

    VQShowHideButton *showHideButtonForNode(const QModelIndex &node) const;
    VQHiddenCounterControl *counterForIndex(const QModelIndex &index) const;
    VQAddButtonCellView *addButtonCellForIndex(const QModelIndex &index) const;

    // The timers of the add-group rows' widening; event-loop timers unless set. Set it before the model.
    void setTimerFactory(platform::TimerFactory timers) { m_timers = std::move(timers); }

    // The row a drag would drop on, framed with the accent border; an invalid index frames none.
    void setDropTargetIndex(const QModelIndex &index);
    QModelIndex dropTargetIndex() const { return m_dropTarget; }

    // Whether the view is handling a key (the arrows, the type-ahead): a selection it changes now
    // follows the keyboard, which may move it again at the next key.
    bool isHandlingKey() const { return m_handlingKey; }

Q_SIGNALS:
    // The Show/Hide button of a header row was pressed.
    void showHideClicked(const QModelIndex &node);

protected:
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void reset() override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // A pressed add-group row is drawn dimmer until the release.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void leaveEvent(QEvent *event) override;
    // The add-group row the keyboard is on shows it while the list has the focus.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // A press on a header or add-group row, or below the rows, or of the right button (the context
    // menu), leaves the selection as it is.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    void makeRowWidgets(const QModelIndex &parent, int first, int last);
    void makeRowWidget(const QModelIndex &index);
    void updateCounter(const QModelIndex &index);
    void nodeExpansionChanged(const QModelIndex &node, bool expanded);
    // Tells the add-group cell under the pointer (none: null) that the pointer is on it.
    void hoverAddButtonCell(VQAddButtonCellView *cell);
    // After the rows moved under a resting pointer: the add-group cell now under it is the hovered one.
    void hoverAddButtonCellUnderPointer();
    // Marks the add-group cell of the current row as the keyboard's while the list has the focus.
    void markKeyboardAddButtonCell();

    platform::Settings &m_settings;
    QPersistentModelIndex m_dropTarget;
    platform::TimerFactory m_timers = platform::qtTimerFactory();
    QPointer<VQAddButtonCellView> m_hoveredAddCell;
    QPointer<VQAddButtonCellView> m_pressedAddCell;
    QPointer<VQAddButtonCellView> m_keyboardAddCell;
    bool m_handlingKey = false;
};
