#include "mainwindow/dnd/DropRouter.h"

#include "mainwindow/dnd/DragImage.h"
#include "mainwindow/dnd/VQDropFeedbackView.h"
#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/window/MainWindow.h"
#include "platform/desktop/DragData.h"
#include "widgets/views/RowWidgetListView.h"

#include <QApplication>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>

namespace mainwindow {

namespace {

// Answers a drag event with `action` when the drag offers it, else refuses it.
void answer(QDropEvent *event, Qt::DropAction action)
{
    if (action == Qt::IgnoreAction || !(event->possibleActions() & action)) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

} // namespace

DropRouter::DropRouter(MainWindow *window, ContentArrayModel *content, Services services, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_rules(std::move(services.rules))
    , m_isRunningModal(std::move(services.isRunningModal))
    , m_dragData(services.dragData ? services.dragData : platform::DragData::application())
{
    connect(m_dragData, &platform::DragData::arrived, this, &DropRouter::filesArrived);
    m_feedback = new VQDropFeedbackView(window->centralWidget());

    // Drags out of both lists: the rows' objects, items or notes.
    content->setDragWriter(&DropRules::mimeDataForObjects);
    for (QAbstractItemView *list : {static_cast<QAbstractItemView *>(window->contentsTable()),
                                    static_cast<QAbstractItemView *>(window->notesTable())}) {
        list->setDragEnabled(true);
        list->setDragDropMode(QAbstractItemView::DragOnly);
        list->setDefaultDropAction(Qt::MoveAction);
        // The pointer carries the dragged row's icon and name.
        if (auto *rows = qobject_cast<widgets::DragImageListView *>(list)) {
            rows->setDragImageMaker([rows](const QModelIndexList &dragged) {
                return paintDragImage(dragLabelForRows(dragged), rows->font(), rows->devicePixelRatioF());
            });
        }
    }

    // Drops: the router judges every drag event of these widgets before the widget sees it.
    m_sourceListViewport = window->sourceList()->viewport();
    m_itemsViewport = window->contentsTable()->viewport();
    m_notesViewport = window->notesTable()->viewport();
    m_content = window->centralWidget();
    for (QWidget *target :
         {m_sourceListViewport.data(), m_itemsViewport.data(), m_notesViewport.data(), m_content.data()}) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }
}

DropRouter::~DropRouter()
{
    for (QWidget *target :
         {m_sourceListViewport.data(), m_itemsViewport.data(), m_notesViewport.data(), m_content.data()}) {
        if (target)
            target->removeEventFilter(this);
    }
}

bool DropRouter::isRunningModal() const
{
    if (m_isRunningModal)
        return m_isRunningModal();
    if (QApplication::activeModalWidget())
        return true;
    // A sheet: a window-modal dialog over this window.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowModality() == Qt::WindowModal && top->parentWidget() &&
            top->parentWidget()->window() == m_window)
            return true;
    }
    return false;
}

bool DropRouter::filesViewShown() const
{
    return m_window && !m_window->isShowingNotes();
}

DropRouter::Kind DropRouter::kindOf(const QDropEvent *event) const
{
    const QMimeData *data = event->mimeData();
    if (!data)
        return Kind::None;
    // Another program's drag: by the types it offers. Items and notes are only ever this process's.
    if (!m_dragData->isLocal(data))
        return data->hasUrls() ? Kind::Files : Kind::None;
    if (!dragpayload::localFilePaths(data).isEmpty())
        return Kind::Files;
    if (data->hasFormat(kVQLocalDropFilePaths))
        return Kind::Items;
    if (data->hasFormat(kVQLocalDropNotes))
        return Kind::Notes;
    return Kind::None;
}

std::optional<QStringList> DropRouter::filesOf(const QMimeData *data) const
{
    const std::optional<platform::DragFiles> files =
        m_dragData->filesOnceCome(data, m_window ? m_window->windowHandle() : nullptr);
    if (!files)
        return std::nullopt;
    return files->paths;
}

QModelIndex DropRouter::sourceListIndexAt(const QDropEvent *event) const
{
    return m_window ? m_window->sourceList()->indexAt(event->position().toPoint()) : QModelIndex();
}

bool DropRouter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    Area area;
    if (watched == m_sourceListViewport)
        area = Area::SourceList;
    else if (watched == m_itemsViewport)
        area = Area::Items;
    else if (watched == m_notesViewport)
        area = Area::Notes;
    else if (watched == m_content)
        area = Area::Content;
    else
        return QObject::eventFilter(watched, event);

    if (type == QEvent::DragLeave) {
        m_drag.reset();
        if (m_feedback)
            m_feedback->removeDraggingHighlights();
        markDropTarget({});
        return true;
    }
    auto *dropEvent = static_cast<QDropEvent *>(event);
    const Kind kind = kindOf(dropEvent);
    // The rest of the content area lies right of the source-list strip (the lock button is not in it).
    const bool besideContent =
        area == Area::Content && dropEvent->position().x() < MainWindow::kLeftTableWidth;
    if (kind == Kind::None || besideContent) {
        dropEvent->ignore();
        return true;
    }
    switch (type) {
    case QEvent::DragEnter:
        enter(area, kind, dropEvent);
        answerAndMark(area, kind, dropEvent);
        // This widget stays the drag's target whatever it answers now: its parents would judge the
        // drag by the rules of another place. Each move answers for the row under the pointer.
        dropEvent->accept();
        break;
    case QEvent::DragMove:
        answerAndMark(area, kind, dropEvent);
        break;
    default:
        markDropTarget({});
        drop(area, kind, dropEvent);
        m_drag.reset();
        if (m_feedback)
            m_feedback->removeDraggingHighlights();
        break;
    }
    return true;
}

void DropRouter::answerAndMark(Area area, Kind kind, QDropEvent *event)
{
    const Qt::DropAction action = judge(area, kind, event);
    answer(event, action);
    // A source-list row that would take the drop is framed; files taken anywhere frame the window.
    const bool onRow = area == Area::SourceList && action != Qt::IgnoreAction &&
                       !(kind == Kind::Files && m_categoriesTakeAnywhere);
    markDropTarget(onRow ? sourceListIndexAt(event) : QModelIndex());
}

void DropRouter::markDropTarget(const QModelIndex &index)
{
    if (m_window && m_window->sourceList()->dropTargetIndex() != index)
        m_window->sourceList()->setDropTargetIndex(index);
}

void DropRouter::enter(Area area, Kind kind, QDropEvent *event)
{
    m_drag = Drag{area, kind, false, const_cast<QMimeData *>(event->mimeData())};
    m_enteredOperation = Qt::IgnoreAction;
    m_categoriesTakeAnywhere = false;
    if (m_feedback)
        m_feedback->removeDraggingHighlights();
    // While a modal window is up the delegate is not even asked: asking may change the selection.
    if (kind != Kind::Files || isRunningModal())
        return;
    const std::optional<QStringList> paths = filesOf(event->mimeData());
    if (!paths) {
        // Judged again when they come; meanwhile every answer is no.
        m_drag->waiting = true;
        return;
    }
    enterFiles(area, *paths);
}

void DropRouter::filesArrived()
{
    if (!m_drag || !m_drag->waiting || !m_drag->data)
        return;
    m_drag->waiting = false;
    if (isRunningModal())
        return;
    const std::optional<QStringList> paths = filesOf(m_drag->data);
    if (paths)
        enterFiles(m_drag->area, *paths);
}

void DropRouter::enterFiles(Area area, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    switch (area) {
    case Area::SourceList:
        // Files that may go anywhere are taken over the source list too; others follow its rows.
        if (m_rules.validateDraggingPaths(paths) == VQDropViewDelegate::Anywhere) {
            m_categoriesTakeAnywhere = true;
            m_feedback->setDraggingInsideApp(true);
        }
        break;
    case Area::Items:
    case Area::Content:
        // The content area takes files only while the items list is shown.
        if (filesViewShown())
            enterContent(paths);
        break;
    case Area::Notes:
        break;
    }
}

void DropRouter::enterContent(const QStringList &paths)
{
    const unsigned place = m_rules.validateDraggingPaths(paths);
    if (place == VQDropViewDelegate::IntoItems) {
        m_feedback->setDraggingInsideItems(true);
        m_enteredOperation = Qt::CopyAction;
    } else if (place == VQDropViewDelegate::Anywhere) {
        m_feedback->setDraggingInsideApp(true);
        m_enteredOperation = Qt::CopyAction;
    }
}

Qt::DropAction DropRouter::judge(Area area, Kind kind, QDropEvent *event) const
{
    if (isRunningModal())
        return Qt::IgnoreAction;
    switch (area) {
    case Area::SourceList: {
        if (kind != Kind::Files)
            return m_rules.validateOutlineDrop(event->mimeData(), sourceListIndexAt(event));
        if (m_categoriesTakeAnywhere)
            return Qt::CopyAction;
        const std::optional<QStringList> paths = filesOf(event->mimeData());
        return paths ? m_rules.validateFilesOnRow(*paths, sourceListIndexAt(event)) : Qt::IgnoreAction;
    }
    case Area::Items:
        if (!filesViewShown())
            return Qt::IgnoreAction;
        if (kind == Kind::Files)
            return m_enteredOperation;
        return kind == Kind::Items ? m_rules.validateListDrop(DropRules::List::Items, event->mimeData())
                                   : Qt::IgnoreAction;
    case Area::Content:
        return kind == Kind::Files && filesViewShown() ? m_enteredOperation : Qt::IgnoreAction;
    case Area::Notes:
        return kind == Kind::Notes && !filesViewShown()
                   ? m_rules.validateListDrop(DropRules::List::Notes, event->mimeData())
                   : Qt::IgnoreAction;
    }
    return Qt::IgnoreAction;
}

bool DropRouter::drop(Area area, Kind kind, QDropEvent *event)
{
    const Qt::DropAction action = judge(area, kind, event);
    answer(event, action);
    if (!event->isAccepted())
        return false;
    const QMimeData *data = event->mimeData();
    if (kind == Kind::Files) {
        // Files whose data has not come are not dropped.
        const std::optional<QStringList> paths = filesOf(data);
        if (!paths || paths->isEmpty()) {
            answer(event, Qt::IgnoreAction);
            return false;
        }
        if (area == Area::SourceList && !m_categoriesTakeAnywhere)
            m_rules.acceptFilesOnRow(*paths, sourceListIndexAt(event));
        else
            m_rules.processDroppedFiles(*paths);
        return true;
    }
    switch (area) {
    case Area::SourceList:
        m_rules.acceptOutlineDrop(data, sourceListIndexAt(event));
        break;
    case Area::Items:
    case Area::Content:
        m_rules.acceptListDrop(DropRules::List::Items, data);
        break;
    case Area::Notes:
        m_rules.acceptListDrop(DropRules::List::Notes, data);
        break;
    }
    // The drop is taken whatever the rules did with its entries.
    return true;
}

} // namespace mainwindow
