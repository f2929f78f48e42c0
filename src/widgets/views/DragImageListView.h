#pragma once

// A list view whose drags show a picture its owner draws for the dragged rows (an icon and a name, say)
// rather than the view's own rendering of the rows, which for rows drawn by live widgets is an empty box
// as wide as the list. Without a picture set it drags as any list view does. The rows are never removed
// from the model by a drag: the drop decides what happens to their objects.
//
// A drag runs an event loop of its own until the drop; whoever deletes the view's window meanwhile
// (the lock does) waits for dragEnded(): the view's own mouse handling still runs after it.
//
// Main thread.

#include <QListView>
#include <QPixmap>
#include <functional>

namespace widgets {

class DragImageListView : public QListView
{
    Q_OBJECT

public:
    // The picture of a drag of `rows` (in row order); its hot spot is `hotSpot` (device-independent).
    struct DragImage
    {
        QPixmap pixmap;
        QPoint hotSpot;
    };
    using DragImageMaker = std::function<DragImage(const QModelIndexList &rows)>;

    using QListView::QListView;

    void setDragImageMaker(DragImageMaker maker) { m_dragImageMaker = std::move(maker); }
    // The rows a drag would carry now: the selected rows that can be dragged, in row order.
    QModelIndexList draggedRows() const;
    // Whether a drag started here has not returned yet.
    bool isDragging() const { return m_dragging; }

Q_SIGNALS:
    // A drag started here has returned (dropped or cancelled).
    void dragEnded();

protected:
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void runDrag(Qt::DropActions supportedActions);

    DragImageMaker m_dragImageMaker;
    bool m_dragging = false;
};

} // namespace widgets
