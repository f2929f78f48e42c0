/*
 * Replaces the list view's drag with one that carries the model's MIME data for the draggable
 * selected rows and a picture from the maker. startDrag surrounds the drag with the dragging flag
 * and the dragEnded signal. runDrag falls back to QListView's own drag when no maker is set.
 */
#include "widgets/views/DragImageListView.h"

#include <QDrag>
#include <QMimeData>
#include <QPointer>
#include <algorithm>

namespace widgets {

QModelIndexList DragImageListView::draggedRows() const
{
    QModelIndexList rows;
    if (!model())
        return rows;
    for (const QModelIndex &index : selectedIndexes()) {
        // Selected indexes without ItemIsDragEnabled are left out, so a selection with none
        // draggable makes runDrag return without a drag.
        if (model()->flags(index) & Qt::ItemIsDragEnabled)
            rows.append(index);
    }
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return rows;
}

void DragImageListView::startDrag(Qt::DropActions supportedActions)
{
    // The guard tells whether the view was deleted during the drag's nested event loop; in that
    // case neither the flag nor the signal is touched.
    const QPointer<DragImageListView> self(this);
    m_dragging = true;
    runDrag(supportedActions);
    if (!self)
        return;
    m_dragging = false;
    Q_EMIT dragEnded();
}

void DragImageListView::runDrag(Qt::DropActions supportedActions)
{
    if (!m_dragImageMaker) {
        QListView::startDrag(supportedActions);
        return;
    }
    const QModelIndexList rows = draggedRows();
    if (rows.isEmpty())
        return;
    QMimeData *data = model()->mimeData(rows);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const DragImage image = m_dragImageMaker(rows);
    if (!image.pixmap.isNull()) {
        drag->setPixmap(image.pixmap);
        drag->setHotSpot(image.hotSpot);
    }
    // The default drop action is offered as preferred only when the supported actions include it;
    // otherwise no action is preferred.
    const Qt::DropAction preferred =
        supportedActions.testFlag(defaultDropAction()) ? defaultDropAction() : Qt::IgnoreAction;
    // Blocks in its own event loop until the drop or cancel; its result is not used, so no row is
    // removed here.
    drag->exec(supportedActions, preferred);
}

} // namespace widgets
