/*
 * Feeds the preview panel with the items list's selected rows. The panel is built on first use,
 * parented to the list's window, and asks back through the data-source and delegate methods here.
 * Opening the panel starts watching the list's selection, each change reloads the panel, and the
 * panel's close stops the watching. Rows are read fresh on every question and sorted, so index 0
 * is the topmost selected row. Key presses the panel receives are replayed on the list.
 */
#include "mainwindow/preview/ItemsPreview.h"

#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/preview/VQPreviewPanelController.h"
#include "vault/thumbnails/ItemThumbnails.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <algorithm>

namespace mainwindow {

ItemsPreview::ItemsPreview(QListView *itemsList, ContentArrayModel *content,
                           vault::ItemThumbnails *thumbnails, QObject *parent)
    : QObject(parent)
    , m_itemsList(itemsList)
    , m_content(content)
    , m_thumbnails(thumbnails)
{}

ItemsPreview::~ItemsPreview()
{
    QObject::disconnect(m_selectionObservation);
}

VQPreviewPanelController *ItemsPreview::panel()
{
    if (!m_panel) {
        m_panel = std::make_unique<VQPreviewPanelController>(m_itemsList ? m_itemsList->window() : nullptr);
        m_panel->setDataSource(this);
        m_panel->setDelegate(this);
        m_panel->setThumbnails(m_thumbnails);
    }
    return m_panel.get();
}

void ItemsPreview::open()
{
    panel()->showWindow();
    // Connected only once: a second open() keeps the existing connection, which
    // previewPanelDidClose() drops.
    if (!m_selectionObservation && m_itemsList && m_itemsList->selectionModel()) {
        m_selectionObservation = connect(m_itemsList->selectionModel(),
                                         &QItemSelectionModel::selectionChanged, this, &ItemsPreview::reload);
    }
}

void ItemsPreview::reload()
{
    panel()->reloadData();
}

void ItemsPreview::close()
{
    // Dismisses only a visible panel, and never builds a panel just to close it.
    if (m_panel && m_panel->isVisible())
        m_panel->dismissWindow();
}

bool ItemsPreview::isOpen() const
{
    return m_panel && m_panel->isVisible();
}

QList<int> ItemsPreview::selectedRows() const
{
    QList<int> rows;
    if (!m_itemsList || !m_itemsList->selectionModel())
        return rows;
    for (const QModelIndex &index : m_itemsList->selectionModel()->selectedRows())
        rows.append(index.row());
    // Sorting makes the preview order follow the list's order rather than the order the selection
    // holds its rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

qsizetype ItemsPreview::numberOfPreviewItemsInPreviewPanel(VQPreviewPanelController *)
{
    return selectedRows().size();
}

std::shared_ptr<VQPreviewItem> ItemsPreview::previewItemAtIndex(VQPreviewPanelController *, qsizetype index)
{
    const QList<int> rows = selectedRows();
    // With no model, or an index out of range, there is no item; for example, 3 selected rows
    // accept indexes 0 to 2.
    if (!m_content || index < 0 || index >= rows.size())
        return nullptr;
    return m_content->objectAt(rows.at(index)).item();
}

void ItemsPreview::previewPanelDidClose(VQPreviewPanelController *)
{
    QObject::disconnect(m_selectionObservation);
    m_selectionObservation = {};
}

bool ItemsPreview::previewPanelHandleEvent(VQPreviewPanelController *, QKeyEvent *event)
{
    // Only key presses are passed on; releases and other events go back to the panel unhandled.
    if (!m_itemsList || event->type() != QEvent::KeyPress)
        return false;
    // A copy is sent so that the list's acceptance can be read. It starts ignored, so the result
    // is true only when a handler on the list accepts it, which tells the panel the key was used.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
    copy.ignore();
    QCoreApplication::sendEvent(m_itemsList, &copy);
    return copy.isAccepted();
}

} // namespace mainwindow
