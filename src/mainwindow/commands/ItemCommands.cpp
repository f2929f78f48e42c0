/*
 * Carries out the item and note commands of the main window's lists: hide, unhide, remove, adding
 * files and notes, and the context-menu actions. Selections are read from whichever list is shown
 * (the notes table or the contents table) and mapped to ListObjects through the controller's
 * ContentArrayModel. Context-menu actions use the objects captured by setClickedRow, filtered
 * again by stillListed when they run. Hiding, unhiding and removal go to injected services. Each
 * removal question is followed by a QPointer check and a fresh still-listed filter. Adding files
 * runs from the file chooser through addFiles, which then brings up the list holding the new rows
 * and selects them.
 */
#include "mainwindow/commands/ItemCommands.h"

#include "engine/hiding/VQHideManager.h"
#include "mainwindow/VQMainWindowController.h"
#include "mainwindow/commands/FileChooser.h"
#include "mainwindow/commands/GroupCommands.h"
#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/preview/ItemsPreview.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListNodes.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "mainwindow/window/MainWindow.h"
#include "notes/VQNoteCategory.h"
#include "notes/VQNotesVault.h"
#include "shared/Localization.h"
#include "shared/VQAlertManager.h"
#include "vault/VQCategory.h"
#include "vault/VQHideOperation.h"
#include "vault/tags/VQTag.h"
#include "widgets/views/RowWidgetListView.h"

#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <algorithm>

namespace mainwindow {

namespace {

// This returns an invalid index when nothing is selected in the source list; later rowForIndex
// lookups then find no row.
QModelIndex selectedSourceIndex(VQMainWindowController &controller)
{
    const QModelIndexList selected =
        controller.mainWindow()->sourceList()->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

bool isBusy(const VQItem &item)
{
    // An item counts as busy only while it has a hide operation that is executing; an item without
    // an operation is idle.
    const std::shared_ptr<VQHideOperation> operation = item.hideOperation();
    return operation && operation->isExecuting();
}

} // namespace

ItemCommands::ItemCommands(VQMainWindowController &controller, GroupCommands &groups, Services services,
                           QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_groups(groups)
    , m_services(std::move(services))
{}

QListView *ItemCommands::shownList() const
{
    MainWindow *window = m_controller.mainWindow();
    // Both tables are QListViews, so selection code works the same on either. The choice follows
    // the vault selected in the controller.
    return m_controller.isNotesVaultSelected() ? window->notesTable()
                                               : static_cast<QListView *>(window->contentsTable());
}

QList<ListObject> ItemCommands::selectedObjects() const
{
    ContentArrayModel *content = m_controller.contentArrayController();
    if (!content)
        return {};
    // Rows are sorted by number so objects come in list order, not in the order they were
    // selected. Null objects are skipped.
    QModelIndexList rows = shownList()->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.row() < b.row(); });
    QList<ListObject> objects;
    for (const QModelIndex &row : std::as_const(rows)) {
        const ListObject object = content->objectAt(row.row());
        if (!object.isNull())
            objects.append(object);
    }
    return objects;
}

void ItemCommands::setClickedRow(int row)
{
    ContentArrayModel *content = m_controller.contentArrayController();
    // The clicked row fixes what context-menu actions work on. For example, with rows 2, 3 and 5
    // selected, a click on 3 takes all three, a click on 7 takes only row 7, and an out-of-range
    // row clears the capture so menu actions do nothing.
    if (!content || row < 0 || row >= content->rowCount())
        m_clickedObjects.reset();
    else if (shownList()->selectionModel()->isRowSelected(row))
        m_clickedObjects = selectedObjects();
    else
        m_clickedObjects = QList<ListObject>{content->objectAt(row)};
}

std::optional<QList<ListObject>> ItemCommands::clickedItemsArray() const
{
    if (!m_clickedObjects)
        return std::nullopt;
    // The objects are filtered when the action runs, so rows that left the list since the click
    // are dropped.
    return stillListed(*m_clickedObjects);
}

// This serves ListObjects, item Ptrs and note Ptrs alike through ListObject's conversion. An
// object is kept only while the model still has a row for it, and with no model nothing is kept.
template<typename Object> QList<Object> ItemCommands::stillListed(const QList<Object> &objects) const
{
    ContentArrayModel *content = m_controller.contentArrayController();
    QList<Object> listed;
    for (const Object &object : objects) {
        if (content && content->rowOfObject(ListObject(object).object()) >= 0)
            listed.append(object);
    }
    return listed;
}

QList<VQItem::Ptr> ItemCommands::itemsOf(const QList<ListObject> &objects)
{
    QList<VQItem::Ptr> items;
    for (const ListObject &object : objects) {
        // Non-item objects, such as notes, are left out, so a mixed list yields only its items.
        if (object.item())
            items.append(object.item());
    }
    return items;
}

QList<VQNote::Ptr> ItemCommands::notesOf(const QList<ListObject> &objects)
{
    QList<VQNote::Ptr> notes;
    for (const ListObject &object : objects) {
        if (object.note())
            notes.append(object.note());
    }
    return notes;
}

void ItemCommands::hideAllAction()
{
    // This uses every arranged row of the shown list, not just the selection.
    if (ContentArrayModel *content = m_controller.contentArrayController()) {
        const QList<VQItem::Ptr> items = itemsOf(content->arrangedObjects());
        if (!items.isEmpty())
            m_services.hideManager->hideItems(items);
    }
    // The event is tracked even when there was nothing to hide.
    m_services.track(QStringLiteral("Hide All Files"), QStringLiteral("Button"), true);
}

void ItemCommands::unhideAllAction()
{
    // Unhiding is skipped while locked() holds; hiding has no such gate.
    if (ContentArrayModel *content = m_controller.contentArrayController(); content && !locked()) {
        const QList<VQItem::Ptr> items = itemsOf(content->arrangedObjects());
        if (!items.isEmpty())
            m_services.hideManager->unhideItems(items);
    }
    m_services.track(QStringLiteral("Unhide All Files"), QStringLiteral("Button"), true);
}

void ItemCommands::hideSelectedAction()
{
    const QList<VQItem::Ptr> items = itemsOf(selectedObjects());
    if (!items.isEmpty())
        m_services.hideManager->hideItems(items);
    m_services.track(QStringLiteral("Hide Selected"), QStringLiteral("Dropdown"), true);
}

void ItemCommands::unhideSelectedAction()
{
    const QList<VQItem::Ptr> items = itemsOf(selectedObjects());
    if (!items.isEmpty() && !locked())
        m_services.hideManager->unhideItems(items);
    m_services.track(QStringLiteral("Unhide Selected"), QStringLiteral("Dropdown"), true);
}

bool ItemCommands::removeItemsAfterAsking(const QList<VQItem::Ptr> &items)
{
    // A lock while the question is up may drop the window and these commands with it.
    const QPointer<ItemCommands> self = this;
    // The conditions run in order. An empty list asks nothing, a declined question returns false,
    // and commands destroyed during the question return false too.
    if (items.isEmpty() || !VQAlertManager::showDeletingItemAlertCount(quint64(items.size())) || !self)
        return false;
    // Only what is still listed: an item that left meanwhile (removed, its vault unmounted) is not
    // the removal's to take.
    const QList<VQItem::Ptr> listed = stillListed(items);
    if (!listed.isEmpty())
        m_services.removeItems(listed, {});
    // This is true once the question was confirmed, even if nothing was still listed, so the
    // caller still tracks the removal.
    return true;
}

bool ItemCommands::removeNotesAfterAsking(const QList<VQNote::Ptr> &notes)
{
    const QPointer<ItemCommands> self = this;
    // Without a notes vault no question is asked at all.
    if (notes.isEmpty() || !m_services.notesVault() ||
        !VQAlertManager::showDeletingNoteAlertCount(quint64(notes.size())) || !self)
        return false;
    // The notes vault is asked for again: the question may have outlived the one asked before it.
    VQNotesVault *vault = m_services.notesVault();
    const QList<VQNote::Ptr> listed = stillListed(notes);
    // The vault looked up after the question may now be null; then nothing is removed, yet true is
    // still returned.
    if (vault && !listed.isEmpty())
        vault->removeNotes(listed);
    return true;
}

void ItemCommands::trackRemoval()
{
    // The event has no label.
    m_services.track(QStringLiteral("Remove Item"), QString(), true);
}

void ItemCommands::removeSelectedAction()
{
    // Removal is tracked only when the question was confirmed.
    if (removeItemsAfterAsking(itemsOf(selectedObjects())))
        trackRemoval();
}

void ItemCommands::removeItemAction()
{
    MainWindow *window = m_controller.mainWindow();
    QWidget *focus = window->focusWidget();
    SourceListView *sourceList = window->sourceList();
    // Focus in the source list, or in a widget inside it, turns the command into group removal.
    // Otherwise items or notes are removed, depending on the selected vault.
    if (focus && (focus == sourceList || sourceList->isAncestorOf(focus))) {
        m_groups.removeGroupAtRow(selectedSourceIndex(m_controller));
        return;
    }
    if (!m_controller.isNotesVaultSelected()) {
        removeSelectedAction();
        return;
    }
    if (removeNotesAfterAsking(notesOf(selectedObjects())))
        trackRemoval();
}

void ItemCommands::cancelAllOperations()
{
    m_services.hideManager->cancel();
}

void ItemCommands::addFileAction()
{
    const QPointer<ItemCommands> self = this;
    // The callback never runs on cancel, and a destroyed ItemCommands is caught by the guard.
    m_services.fileChooser->chooseFilesAndFolders(
        m_controller.mainWindow(), [self](const QStringList &paths) {
            if (!self || paths.isEmpty())
                return;
            // The chooser is gone before the files are taken in.
            QTimer::singleShot(0, self, [self, paths] {
                // Because self is the timer's context, the call is dropped if the commands are
                // destroyed before it fires.
                self->addFiles(paths);
                self->m_services.track(QStringLiteral("Add Item"), QStringLiteral("Add Button"), true);
            });
        });
}

void ItemCommands::addFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // The search is discarded first so that the added rows can appear in the list.
    m_controller.discardSearchIfNeeded();
    // (A drop that brought the files has already taken its highlights down: the drop router does.)
    QList<VQItem::Ptr> added;
    if (m_controller.isTagsVaultSelected()) {
        // The worker finds each file's vault by its volume; the items take the tag.
        const std::optional<SourceListRow> row =
            m_controller.sourceListModel()->rowForIndex(selectedSourceIndex(m_controller));
        // With a tag selected, no vault or group is passed; the worker routes each file and the
        // items get the row's tag, if the row has one.
        added = m_services.addFilesURLs(paths, nullptr, nullptr, row ? row->tag() : nullptr);
    } else {
        m_controller.setFreshDriveMounted(true);
        VQVault::Ptr vault;
        VQCategory *group = nullptr;
        // With no vault selected, both vault and group stay null and the worker decides where the
        // files go.
        if (auto *node = static_cast<VQVaultReflector *>(m_controller.selectedVault())) {
            vault = node->vault() ? m_services.vaultPointer(node->vault()) : nullptr;
            const std::optional<SourceListRow> row =
                m_controller.sourceListModel()->rowForIndex(selectedSourceIndex(m_controller));
            // A group is passed only when the selected row is a files group; any other row passes
            // null.
            group = row ? row->category() : nullptr;
        }
        added = m_services.addFilesURLs(paths, vault, group, nullptr);
    }
    // When nothing was added, the list and selection stay as they were.
    if (added.isEmpty())
        return;
    QList<platform::ObservableObject *> objects;
    for (const VQItem::Ptr &item : std::as_const(added))
        objects.append(item.get());
    // The program shows and selects the added files: the rows the user chose stay saved.
    m_controller.selectAsProgramsPick([&] {
        showListHolding(*added.first(), objects);
        selectObjects(objects);
    });
}

// Files handed over while the window shows another list (the notes, a vault their volume does not
// route to) come up in the list that holds them: the "All Files" of their vault.
void ItemCommands::showListHolding(const VQItem &item, const QList<platform::ObservableObject *> &objects)
{
    ContentArrayModel *content = m_controller.contentArrayController();
    // The current list is kept when any added object already has a row in it. If the notes are
    // shown, the code always switches.
    if (!m_controller.isNotesVaultSelected() &&
        std::any_of(objects.begin(), objects.end(), [content](const platform::ObservableObject *object) {
            return content->rowOfObject(object) >= 0;
        }))
        return;
    // Only the first added item's vault is looked up; with no reflector for it, the list stays.
    const SourceListNode *node = m_controller.nodes()->reflectorOfVault(item.parentVault());
    if (!node)
        return;
    // A folded vault shows no row to select.
    m_controller.mainWindow()->sourceList()->expand(
        m_controller.sourceListModel()->allFilesIndexOfNode(node).parent());
    m_controller.selectAllFilesGroupOfVault(node);
}

void ItemCommands::selectObjects(const QList<platform::ObservableObject *> &objects)
{
    ContentArrayModel *content = m_controller.contentArrayController();
    QListView *list = shownList();
    QItemSelection selection;
    int last = -1;
    // One selection is built from every object that has a row. For example, rows 4, 9 and 2 are
    // all selected, and row 9, the highest, becomes current and is scrolled to.
    for (const platform::ObservableObject *object : objects) {
        const int row = content->rowOfObject(object);
        if (row < 0)
            continue;
        selection.select(content->index(row), content->index(row));
        last = std::max(last, row);
    }
    // If none of the objects has a row, the existing selection is kept.
    if (selection.isEmpty())
        return;
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index without changing the selection that was just set.
    list->selectionModel()->setCurrentIndex(content->index(last), QItemSelectionModel::NoUpdate);
    list->scrollTo(content->index(last));
}

void ItemCommands::addNoteAction()
{
    // The notes vault is selected first, so the new note's row is in the shown list when addNote
    // selects it.
    if (!m_controller.isNotesVaultSelected())
        m_controller.selectNotesVault();
    addNote();
}

void ItemCommands::addNote()
{
    VQNotesVault *vault = m_services.notesVault();
    if (vault && m_services.checkPrimaryVault()) {
        m_controller.discardSearchIfNeeded();
        std::shared_ptr<VQNoteCategory> group;
        const std::optional<SourceListRow> row =
            m_controller.sourceListModel()->rowForIndex(selectedSourceIndex(m_controller));
        // The raw group of the selected row is matched to its shared owner in the vault. With no
        // match, or when no note group is selected, the note gets no group.
        if (VQNoteCategory *selected = row ? row->noteCategory() : nullptr) {
            for (const auto &candidate : vault->categories()) {
                if (candidate.get() == selected)
                    group = candidate;
            }
        }
        if (const VQNote::Ptr note =
                vault->addNoteWithTitle(shared::localizedString("Untitled Note"), group)) {
            // The new note is selected in the notes table before its title field takes focus.
            selectObjects({note.get()});
            // The title is selected, so that the first key typed replaces "Untitled Note".
            QLineEdit *title = m_controller.mainWindow()->noteTitleField();
            title->setFocus(Qt::OtherFocusReason);
            title->selectAll();
        }
    }
    // The event is tracked even when no note was added.
    m_services.track(QStringLiteral("Add Item"), QStringLiteral("Add Note"), true);
}

void ItemCommands::hideMenuAction()
{
    if (const auto objects = clickedItemsArray()) {
        const QList<VQItem::Ptr> items = itemsOf(*objects);
        if (!items.isEmpty())
            m_services.hideManager->hideItems(items);
    }
}

void ItemCommands::unhideMenuAction()
{
    if (const auto objects = clickedItemsArray(); objects && !locked()) {
        const QList<VQItem::Ptr> items = itemsOf(*objects);
        if (!items.isEmpty())
            m_services.hideManager->unhideItems(items);
    }
}

void ItemCommands::cancelMenuAction()
{
    const auto objects = clickedItemsArray();
    // Only the first clicked object is considered, and only if it is an item.
    if (!objects || objects->isEmpty() || !objects->constFirst().item())
        return;
    const VQItem::Ptr &item = objects->constFirst().item();
    // An operation is cancelled only while it executes; an idle item is left alone.
    if (isBusy(*item))
        item->hideOperation()->cancel();
}

void ItemCommands::dontHideItemAction()
{
    // This removes the clicked items after the same question as removal, and it tracks nothing.
    if (const auto objects = clickedItemsArray())
        removeItemsAfterAsking(itemsOf(*objects));
}

void ItemCommands::showInFinderMenuAction()
{
    const auto objects = clickedItemsArray();
    if (!objects)
        return;
    QStringList paths;
    // The paths revealed are the items' origin paths; notes among the clicked objects are left
    // out.
    for (const VQItem::Ptr &item : itemsOf(*objects))
        paths.append(item->originPath());
    if (!paths.isEmpty())
        m_services.revealPaths(paths);
}

void ItemCommands::quickLookMenuAction()
{
    // The preview follows the selection: the context menu's objects become the selection.
    const auto objects = clickedItemsArray();
    if (!objects)
        return;
    // The panel previews items: it opens from the items list only.
    ItemsPreview *preview = m_controller.isNotesVaultSelected() ? nullptr : m_controller.itemsPreview();
    if (preview)
        preview->open();
    QList<platform::ObservableObject *> selected;
    for (const ListObject &object : *objects)
        selected.append(object.object());
    // The clicked objects replace the selection before reload, so the open preview shows exactly
    // them.
    selectObjects(selected);
    if (preview)
        preview->reload();
}

void ItemCommands::deleteNoteFromMenu()
{
    // The clicked notes are removed after the note question; this does not track the removal.
    if (const auto objects = clickedItemsArray())
        removeNotesAfterAsking(notesOf(*objects));
}

} // namespace mainwindow
