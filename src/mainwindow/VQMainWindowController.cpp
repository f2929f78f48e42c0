/*
 * Builds and runs the main window of the vaults. The constructor fills in default services, the
 * window is created on first request, and loadContents connects the shared list model, sorting,
 * source list, note editor, drop router, activity bar and commands, once. A selected source-list
 * row becomes an ObservedItemSource that the one ContentArrayModel shows in the items list or the
 * notes list. Selections the user makes are saved to settings and restored at the next load;
 * selections made by code, or caused by rows leaving, are not saved. The controller listens to the
 * vault manager for mounts and unmounts and passes them on to the source-list nodes. Item switches
 * and double clicks hide or unhide through the hide manager, and reveals and analytics go through
 * the services.
 */
#include "mainwindow/VQMainWindowController.h"

#include "engine/hiding/VQHideManager.h"
#include "engine/intake/VQAddRemoveItemsWorker.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/VQVaultManager.h"
#include "mainwindow/activity/ActivityBarView.h"
#include "mainwindow/activity/VQActivityController.h"
#include "mainwindow/commands/FileDialogFileChooser.h"
#include "mainwindow/commands/GroupCommands.h"
#include "mainwindow/commands/ItemCommands.h"
#include "mainwindow/commands/MainWindowMenus.h"
#include "mainwindow/dnd/DropRouter.h"
#include "mainwindow/frame/MainWindowFrame.h"
#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/lists/ItemRowDelegate.h"
#include "mainwindow/lists/NoteRowDelegate.h"
#include "mainwindow/lists/NotesListWidth.h"
#include "mainwindow/lists/ObservedItemSource.h"
#include "mainwindow/lists/VQItemCellView.h"
#include "mainwindow/notes/VQClickableTextView.h"
#include "mainwindow/notes/VQNotesEditController.h"
#include "mainwindow/notes/VQNotesSplitView.h"
#include "mainwindow/preview/ItemsPreview.h"
#include "mainwindow/scroll/ListPlaceholder.h"
#include "mainwindow/sorting/VQSortingController.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListNode.h"
#include "mainwindow/sourcelist/SourceListNodes.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/sourcelist/VQOverallCategory.h"
#include "mainwindow/sourcelist/VQTagsReflector.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "mainwindow/window/MainWindow.h"
#include "notes/VQNoteCategory.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "platform/desktop/FileReveal.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/RevealFailureAlert.h"
#include "shared/VQPreferences.h"
#include "shared/search/SearchMatcher.h"
#include "vault/VQCategory.h"
#include "vault/VQHideOperation.h"
#include "vault/VQItem.h"
#include "vault/tags/VQTag.h"
#include "vault/thumbnails/ItemThumbnails.h"
#include "widgets/fields/QXStaticCancelSearchField.h"
#include "widgets/switch/VQSwitchButton.h"
#include "widgets/views/RowWidgetListView.h"
#include "widgets/views/ScreenFit.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <algorithm>
#include <utility>

namespace {

// The saved selection of a list: its row numbers, ascending, separated by commas.
QString rowsToString(QList<int> rows)
{
    // The copy taken by value is sorted, so the string does not depend on the order the selection
    // model reported: rows 5, 0, 2 become "0,2,5". An empty list gives an empty string.
    std::sort(rows.begin(), rows.end());
    QStringList parts;
    for (int row : rows)
        parts.append(QString::number(row));
    return parts.join(QLatin1Char(','));
}

// The string is read back leniently. Empty parts from doubled or trailing commas are skipped, each
// part is trimmed, and parts that do not parse or are negative are dropped, so " 3,,x,-1,7" gives
// 3 and 7. Order and duplicates stay as written; rows past the list's end are left out later, by
// selectListRows.
QList<int> rowsFromString(const QString &text)
{
    QList<int> rows;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int row = part.trimmed().toInt(&ok);
        if (ok && row >= 0)
            rows.append(row);
    }
    return rows;
}

// What the lists show for a source-list row: the items (or notes) of its object.
std::unique_ptr<mainwindow::ItemSource> itemSourceForRow(const SourceListRow &row)
{
    using mainwindow::toListObjects;
    // Each reader captures the row by value and reads its object's list when it is called, not a
    // list copied now.
    mainwindow::ObservedItemSource::Reader reader;
    switch (row.kind()) {
    case SourceListRow::Kind::Overall:
        // Whether the overall row shows notes or items is decided inside the reader, at each read,
        // from whether its category belongs to the notes vault.
        reader = [row] {
            VQOverallCategory *overall = row.overallCategory();
            return overall->isNotesVault() ? toListObjects(overall->notes())
                                           : toListObjects(overall->items());
        };
        break;
    case SourceListRow::Kind::Group:
        reader = [row] { return toListObjects(row.category()->items()); };
        break;
    case SourceListRow::Kind::NoteGroup:
        reader = [row] { return toListObjects(row.noteCategory()->items()); };
        break;
    case SourceListRow::Kind::Tag:
        reader = [row] { return toListObjects(row.tag()->items()); };
        break;
    // The new-group row has no content: a null source, which showContentOfRow hands to the model
    // as no source at all.
    case SourceListRow::Kind::NewGroup:
        return nullptr;
    }
    // The source gets the row's object as well as the reader.
    return std::make_unique<mainwindow::ObservedItemSource>(row.object(), std::move(reader));
}

} // namespace

// Delegates with an empty Services, so the constructor below fills in every default.
VQMainWindowController::VQMainWindowController(QObject *parent)
    : VQMainWindowController(Services(), parent)
{}

VQMainWindowController::VQMainWindowController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Missing services are replaced here by shared instances or defaults, so later code calls them
    // without null checks. hideManager is left for loadContents, and applicationIsRunningModal is
    // kept as given.
    if (!m_services.vaultManager)
        m_services.vaultManager = VQVaultManager::sharedInstance();
    if (!m_services.preferences)
        m_services.preferences = VQPreferences::sharedInstance();
    if (!m_services.lock)
        m_services.lock = [] { VQPasswordLockManager::sharedInstance()->setLocked(true); };
    if (!m_services.trackViewIfNeeded) {
        m_services.trackViewIfNeeded = [](const QString &screen) {
            QXAnalyticsTracker::defaultTracker()->trackViewIfNeeded(screen);
        };
    }
    if (!m_services.trackEvent) {
        m_services.trackEvent = [](const QVariantMap &parameters) {
            QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(parameters);
        };
    }
    // Both animation services are replaced together when either the timers or the clock is
    // missing, so the pair always comes from one place.
    if (!m_services.animations.timers || !m_services.animations.clock)
        m_services.animations = widgets::AnimationServices::standard();
    if (!m_services.revealPaths) {
        // The reveal object is a child of this controller, so it lives as long as the controller.
        // The failure alert is attached to it once, here.
        auto *reveal = new platform::FileReveal(this);
        shared::tellWhenRevealFails(reveal);
        m_services.revealPaths = [reveal](const QStringList &paths) { reveal->revealPaths(paths); };
    }
    // The intake worker of this window's managers.
    const auto worker = [this] {
        // A new worker is built at every call, from the services as they stand then. It therefore
        // sees the hide manager that loadContents sets later.
        VQAddRemoveItemsWorker::Services intake;
        intake.hideManager = m_services.hideManager;
        intake.vaultManager = m_services.vaultManager;
        // The worker's hold-until-unlock callback becomes this controller's filesHeldUntilUnlock
        // signal.
        intake.hideAfterUnlock = [this](const QStringList &paths) { Q_EMIT filesHeldUntilUnlock(paths); };
        return VQAddRemoveItemsWorker(intake);
    };
    if (!m_services.addFilesURLs) {
        m_services.addFilesURLs = [worker](const QStringList &paths, const VQVault::Ptr &vault,
                                           VQCategory *category, const VQTag *tag) {
            // Vault, category and tag may all be null, as addFiles passes them before the content
            // is loaded.
            return worker().addFilesURLs(paths, vault, category, tag, true);
        };
    }
    if (!m_services.removeItems) {
        m_services.removeItems = [worker](const QList<VQItem::Ptr> &items, std::function<void()> completion) {
            worker().removeItems(items, std::move(completion));
        };
    }
    if (!m_services.fileChooser) {
        // When no chooser is given, the controller owns one and m_services holds its raw pointer,
        // valid for the controller's life; the thumbnail store below is handled the same way.
        m_ownFileChooser = std::make_unique<mainwindow::FileDialogFileChooser>();
        m_services.fileChooser = m_ownFileChooser.get();
    }
    if (!m_services.isLocked)
        m_services.isLocked = [] { return VQPasswordLockManager::sharedInstance()->isLocked(); };
    if (!m_services.thumbnails) {
        m_ownThumbnails = std::make_unique<vault::ItemThumbnails>();
        m_services.thumbnails = m_ownThumbnails.get();
    }
}

// Order matters here. Saving is turned off first, so the selection changes caused by tearing down
// are not written to settings. The preview goes before the model it watches. The listener is
// removed only if loadContents registered it.
VQMainWindowController::~VQMainWindowController()
{
    // Taking the window down changes its selections: they are not the user's.
    m_shouldSaveSelection = false;
    m_preview.reset();
    if (m_listening)
        m_services.vaultManager->unregisterListener(this);
    // The editor saves what is unsaved while its views are still there.
    delete m_notesEditController.data();
    // The model lets go of its item source before the window and its lists are deleted.
    if (m_content)
        m_content->setItemSource(nullptr);
    // The QPointer makes this a no-op if the window has already been destroyed.
    delete m_window.data();
}

VQNotesEditController *VQMainWindowController::notesEditController() const
{
    // Null before loadContents has made the editor.
    return m_notesEditController;
}

QWidget *VQMainWindowController::window()
{
    // Creates the window if needed, through mainWindow.
    return mainWindow();
}

MainWindow *VQMainWindowController::mainWindow()
{
    // The window is made on first use; showWindow, itemsPreview and loadContents all come through
    // here.
    if (!m_window)
        makeWindow();
    return m_window;
}

void VQMainWindowController::makeWindow()
{
    // Builds the window and its frame, which restores the saved geometry, and connects only the
    // controls that need no loaded content; the model and the rest come in loadContents.
    platform::Settings &settings = m_services.preferences->defaults();
    m_window = new MainWindow(settings, m_services.animations);
    m_frame = std::make_unique<mainwindow::MainWindowFrame>(m_window, settings, m_services.animations.timers);
    m_frame->restore();
    new widgets::KeepOnScreen(m_window);
    // Before closing, the window asks windowShouldClose, which may hold the close back for a quit
    // question.
    m_window->setShouldClose([this] { return windowShouldClose(); });

    connect(m_window->sourceList(), &SourceListView::showHideClicked, this,
            &VQMainWindowController::expandCategoryAction);
    connect(m_window->lockButton(), &QPushButton::clicked, this, &VQMainWindowController::lockAction);
    connect(m_window->searchField(), &QLineEdit::textChanged, this,
            &VQMainWindowController::setFilterPredicateString);
    // The controller watches the search field's events to catch Escape; see eventFilter.
    m_window->searchField()->installEventFilter(this);
    connect(m_window->notesSplitView(), &QSplitter::splitterMoved, this, [this] {
        // At each splitter move, the size of the first pane is saved as the notes list width, as a
        // double; restoreSplitView reads it back.
        const QList<int> sizes = m_window->notesSplitView()->sizes();
        if (!sizes.isEmpty())
            m_services.preferences->defaults().setValue(kVQNotesListWidthKey, double(sizes.first()));
    });

    widgets::RowWidgetListView *items = m_window->contentsTable();
    items->setItemDelegate(new mainwindow::ItemRowDelegate(items));
    // Each row of the items list gets its widget from makeItemCell, which returns null for a row
    // without an item.
    items->setRowWidgetFactory(
        [this](const QModelIndex &index, QWidget *parent) { return makeItemCell(index, parent); });
    connect(items, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { doubleClickRowAction(index.row()); });
}

QWidget *VQMainWindowController::makeItemCell(const QModelIndex &index, QWidget *parent)
{
    // Returns no widget before the content is loaded, or for a row whose object holds no item.
    if (!m_content)
        return nullptr;
    const VQItem::Ptr item = m_content->objectAt(index.row()).item();
    if (!item)
        return nullptr;
    auto *cell = new VQItemCellView(m_services.thumbnails, parent);
    cell->setItem(item.get());
    // The cell is captured so that its process button is passed as the sender; switcherAction
    // reads that button's state to tell a cancel press from a new request.
    connect(cell, &VQItemCellView::switchClicked, this,
            [this, cell](VQItem *clicked) { switcherAction(clicked, cell->processButton()); });
    connect(cell, &VQItemCellView::revealClicked, this, &VQMainWindowController::revealItem);
    return cell;
}

void VQMainWindowController::showWindow()
{
    // Going through window() creates the window when needed; the content is not loaded by this.
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

mainwindow::ItemsPreview *VQMainWindowController::itemsPreview()
{
    // The preview is made once, on the items list and the model as they are at that moment, and
    // kept from then on.
    if (!m_preview)
        m_preview = std::make_unique<mainwindow::ItemsPreview>(mainWindow()->contentsTable(), m_content.get(),
                                                               m_services.thumbnails);
    return m_preview.get();
}

void VQMainWindowController::close()
{
    // A lock closes the preview with the window.
    if (m_preview)
        m_preview->close();
    if (m_window)
        m_window->closeWithoutAsking();
}

bool VQMainWindowController::windowShouldClose()
{
    // With nothing connected to quitRequested, or with nothing unhidden left and no hide running,
    // the window closes at once. Otherwise the close is refused and quitRequested is emitted
    // later, so the listener can ask the user and close the window itself.
    if (!isSignalConnected(QMetaMethod::fromSignal(&VQMainWindowController::quitRequested)))
        return true;
    VQHideManager *hideManager =
        m_services.hideManager ? m_services.hideManager : VQHideManager::sharedInstance();
    if (!m_services.vaultManager->someUnhiddenItemsLeft() && !hideManager->isProcessing())
        return true;
    // The quit asks about what is visible or running, over this window, once its close event is over;
    // the window stays until the quit is decided.
    QMetaObject::invokeMethod(this, &VQMainWindowController::quitRequested, Qt::QueuedConnection);
    return false;
}

void VQMainWindowController::loadContents()
{
    // Runs once; later calls return at once. The order inside matters. The model exists before the
    // source list's selection is connected, since a selection sets its item source.
    // m_shouldSaveSelection is set only after the first automatic selection, so that selection is
    // not saved. restoreUserState runs last, after the commands are made.
    if (m_loaded)
        return;
    m_loaded = true;
    MainWindow *w = mainWindow();
    VQVaultManager *manager = m_services.vaultManager;
    VQPreferences &preferences = *m_services.preferences;

    // The lists' model and the sorting.
    m_content = std::make_unique<mainwindow::ContentArrayModel>();
    // One model serves both lists; the notes list shows its column 0.
    w->contentsTable()->setModel(m_content.get());
    w->notesTable()->setModel(m_content.get());
    w->notesTable()->setModelColumn(0);
    m_sortingController = std::make_unique<VQSortingController>(preferences);
    m_sortingController->setSortingButton(w->sortingButton());
    // Later sorting changes reach the model directly; a change of the notes date type only
    // repaints the notes list.
    connect(m_sortingController.get(), &VQSortingController::sortDescriptorsChanged, m_content.get(),
            &mainwindow::ContentArrayModel::setSortDescriptor);
    connect(m_sortingController.get(), &VQSortingController::notesDateTypeChanged, w->notesTable(),
            [w] { w->notesTable()->viewport()->update(); });
    // The last sorting used is set up before the model takes its descriptor, further down.
    m_sortingController->setupLastUsedSorting();
    // Note rows show the date of the sorting controller's note cell; empty lists say why.
    w->notesTable()->setItemDelegate(new mainwindow::NoteRowDelegate(
        [sorting = QPointer(m_sortingController.get())] {
            // The delegate holds a guarded pointer, so once the sorting controller is gone it gets
            // an empty identifier.
            return sorting ? sorting->currentNoteViewIdentifier() : QString();
        },
        VQDateValueTransformer(), w->notesTable()));
    for (QAbstractItemView *list : {static_cast<QAbstractItemView *>(w->contentsTable()),
                                    static_cast<QAbstractItemView *>(w->notesTable())}) {
        // Each list gets a placeholder that asks whether its model is filtering, to tell an empty
        // list from one the search has emptied, and that refreshes at every change of the search
        // text.
        auto *placeholder = new mainwindow::ListPlaceholder(
            list,
            [list] {
                const auto *model = qobject_cast<const mainwindow::ContentArrayModel *>(list->model());
                return model && model->isFiltering();
            },
            list == w->notesTable() ? QT_TRANSLATE_NOOP("Localizable", "No Notes") : "No Items");
        connect(w->searchField(), &QLineEdit::textChanged, placeholder,
                &mainwindow::ListPlaceholder::refresh);
    }
    m_content->setSortDescriptor(m_sortingController->sortDescriptor());

    // From here on the controller hears mounts and unmounts; m_listening tells the destructor to
    // unregister.
    manager->registerListener(this);
    m_listening = true;
    // The shared hide manager becomes the default only now, so every later user of
    // m_services.hideManager finds it set.
    if (!m_services.hideManager)
        m_services.hideManager = VQHideManager::sharedInstance();

    // The source list.
    m_nodes = std::make_unique<SourceListNodes>(manager);
    m_nodes->load();
    m_sourceListModel = std::make_unique<SourceListModel>(m_nodes.get());
    // While rows leave the list (a vault taken down at a lock or a move, a tag or a group gone), the
    // selection moves by itself: to a neighbour (the view's own step, which comes first, so these
    // connections are made before the view's) and then to the fall-back row. Those rows are not the
    // user's choice and are never saved: the row the user left comes back with the next window.
    connect(m_sourceListModel.get(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { m_rowsLeavingSourceList = true; });
    // A reset counts as rows leaving too; the flag is cleared again at modelReset.
    connect(m_sourceListModel.get(), &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_rowsLeavingSourceList = true; });
    w->sourceList()->setModel(m_sourceListModel.get());
    // Connected after setModel, because setting the model gives the view a new selection model.
    connect(w->sourceList()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VQMainWindowController::outlineViewSelectionDidChange);
    connect(m_nodes.get(), &SourceListNodes::nodesDidChange, this, &VQMainWindowController::expandAll);
    connect(m_sourceListModel.get(), &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &parent) {
                // rowsLeftSourceList runs while the flag is still set, and the flag is cleared
                // after it, so the fall-back selection it makes is not saved.
                rowsLeftSourceList(parent);
                m_rowsLeavingSourceList = false;
            });
    connect(m_sourceListModel.get(), &QAbstractItemModel::modelReset, this,
            [this] { m_rowsLeavingSourceList = false; });

    // The items list starts with no selection, before its selection changes are connected.
    w->contentsTable()->clearSelection();
    connect(w->contentsTable()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VQMainWindowController::listSelectionDidChange);
    connect(w->notesTable()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VQMainWindowController::listSelectionDidChange);

    // The note editor follows the notes list's one selected note.
    VQNotesEditController::Services editorServices;
    editorServices.timerFactory = m_services.animations.timers;
    editorServices.checkPrimaryVault = VQNotesEditController::primaryVaultCheck(manager);
    // The editor is a child of this controller; the destructor still deletes it first.
    m_notesEditController =
        new VQNotesEditController(w->noteTitleField(), w->noteTextView(), std::move(editorServices), this);

    // Everything is expanded, then the tags group is collapsed again if the user had hidden it, so
    // the saved state of that one group wins.
    expandAll();
    if (manager->hasTags() && !preferences.isTagsGroupVisible()) {
        if (VQTagsReflector *tags = m_nodes->tagsReflector())
            w->sourceList()->collapse(m_sourceListModel->indexOfNode(tags));
    }
    // The primary vault's all-files row is selected while saving is still off, so this first
    // selection is shown but not saved.
    selectAllFilesGroupOfVault(primaryVaultNode());
    // setNotesVaultSelected changes the view only when its flag flips, so the files view that goes
    // with the initial false state is set here.
    w->replaceContentViewWith(w->filesView());
    m_shouldSaveSelection = true;
    makeDropRouter();

    // The activity bar follows the hide manager set above.
    m_activityController = std::make_unique<VQActivityController>(m_services.animations);
    m_activityController->setBarView(w->activityBar());
    m_activityController->setupWithHideManager(m_services.hideManager);

    makeCommands();
    // Restored last, so the saved row and list selection replace the primary vault's row.
    restoreUserState();
}

// Builds the group commands, the item commands and the menus. The item commands take the group
// commands by reference, and the menus take both, so they are made in this order.
void VQMainWindowController::makeCommands()
{
    VQVaultManager *manager = m_services.vaultManager;
    // Removing unhides. The question comes first, and a lock may come while it is up (the global
    // lock key works over any alert): then nothing is removed, and a group keeps its items.
    const auto removeItems = [remove = m_services.removeItems, isLocked = m_services.isLocked](
                                 const QList<VQItem::Ptr> &items, std::function<void()> completion) {
        // A missing isLocked counts as unlocked. When nothing is removed, the completion is
        // dropped as well.
        if (isLocked && isLocked()) {
            VLOG_INFO(
                QStringLiteral("Main Window Info: locked while the removal was asked; nothing removed"));
            return;
        }
        remove(items, std::move(completion));
    };
    mainwindow::GroupCommands::Services groupServices;
    groupServices.hideManager = m_services.hideManager;
    groupServices.removeItems = removeItems;
    groupServices.track = [this](const QString &action, const QString &label) {
        trackWorkflowEvent(action, label);
    };
    // The commands ask whether notes are shown at call time, not now.
    groupServices.notesShown = [this] { return m_notesVaultSelected; };
    groupServices.selectAllFilesGroupOfVault = [this](const SourceListNode *node) {
        selectAllFilesGroupOfVault(node);
    };
    m_groupCommands = std::make_unique<mainwindow::GroupCommands>(
        m_window->sourceList(), m_sourceListModel.get(), std::move(groupServices));

    mainwindow::ItemCommands::Services itemServices;
    itemServices.hideManager = m_services.hideManager;
    itemServices.addFilesURLs = m_services.addFilesURLs;
    itemServices.removeItems = removeItems;
    itemServices.fileChooser = m_services.fileChooser;
    itemServices.isLocked = m_services.isLocked;
    itemServices.checkPrimaryVault = VQNotesEditController::primaryVaultCheck(manager);
    itemServices.notesVault = [manager] { return manager->notesVault(); };
    itemServices.vaultPointer = [manager](const VQVault *vault) -> VQVault::Ptr {
        // Turns a raw vault pointer into the manager's shared pointer by identity; a vault that is
        // no longer open gives null.
        for (const VQVault::Ptr &open : manager->vaults()) {
            if (open.get() == vault)
                return open;
        }
        return nullptr;
    };
    itemServices.track = [this](const QString &action, const QString &label, bool screenView) {
        trackWorkflowEvent(action, label, screenView);
    };
    itemServices.revealPaths = m_services.revealPaths;
    m_itemCommands =
        std::make_unique<mainwindow::ItemCommands>(*this, *m_groupCommands, std::move(itemServices));
    m_menus = std::make_unique<mainwindow::MainWindowMenus>(*this, *m_itemCommands, *m_groupCommands);
}

void VQMainWindowController::makeDropRouter()
{
    // The drop router's rules read the current source-list selection and add files through the
    // service. The selections it causes go through showAllFilesOfVault, so they are not saved as
    // the user's.
    mainwindow::DropRouter::Services services;
    services.rules.vaultManager = m_services.vaultManager;
    services.rules.sourceModel = m_sourceListModel.get();
    services.rules.selectedRow = [this] {
        const QModelIndexList selected = m_window->sourceList()->selectionModel()->selectedIndexes();
        // The first selected index, or an invalid one when nothing is selected.
        return selected.isEmpty() ? QModelIndex() : selected.first();
    };
    services.rules.selectAllFilesGroupOfVault = [this](const SourceListNode *node) {
        showAllFilesOfVault(node);
    };
    services.rules.addFiles = [this](const QStringList &paths, const VQVault::Ptr &vault, VQCategory *group) {
        // A drive vault made for the files is selected when it mounts.
        m_freshDriveMounted = true;
        m_services.addFilesURLs(paths, vault, group, nullptr);
    };
    services.rules.trackWorkflowEvent = [this](const QString &action, const QString &label) {
        trackWorkflowEvent(action, label);
    };
    // This may be unset, since the constructor gives it no default.
    services.isRunningModal = m_services.applicationIsRunningModal;
    m_dropRouter = std::make_unique<mainwindow::DropRouter>(m_window, m_content.get(), std::move(services));
}

void VQMainWindowController::expandAll()
{
    // Does nothing until both the window and the model exist.
    if (m_window && m_sourceListModel)
        m_window->sourceList()->expandAll();
}

void VQMainWindowController::expandCategoryAction(const QModelIndex &node)
{
    // Toggles the clicked node. Only for the tags node is the new state saved, as whether the tags
    // group is visible, which loadContents reads at the next load.
    if (!node.isValid() || !m_window)
        return;
    SourceListView *list = m_window->sourceList();
    const bool wasExpanded = list->isExpanded(node);
    if (wasExpanded)
        list->collapse(node);
    else
        list->expand(node);
    if (m_sourceListModel->nodeForIndex(node) == m_nodes->tagsReflector())
        m_services.preferences->setTagsGroupVisible(!wasExpanded);
}

SourceListNode *VQMainWindowController::selectedVault() const
{
    // Returns the node of the first selected row, or null when there is no window, no selection,
    // or the selection is in the tags group; showSelectedSourceRow treats null as the tags case.
    if (!m_window || !m_sourceListModel)
        return nullptr;
    const QModelIndexList selected = m_window->sourceList()->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return nullptr;
    SourceListNode *node = m_sourceListModel->nodeForIndex(selected.first());
    return node && node->kind() != SourceListNode::Kind::Tags ? node : nullptr;
}

void VQMainWindowController::selectAllFilesGroupOfVault(const SourceListNode *node)
{
    // Replaces the selection with the node's all-files row. The selection change is what then
    // loads the content; nothing happens for a null node or one without such a row.
    if (!m_window || !m_sourceListModel || !node)
        return;
    const QModelIndex index = m_sourceListModel->allFilesIndexOfNode(node);
    // A collapsed node shows no row to select.
    if (!index.isValid() || !m_window->sourceList()->isExpanded(index.parent()))
        return;
    m_window->sourceList()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void VQMainWindowController::showAllFilesOfVault(const SourceListNode *node)
{
    // Selects as a program pick, so the row is shown but not saved as the user's.
    selectAsProgramsPick([this, node] { selectAllFilesGroupOfVault(node); });
}

void VQMainWindowController::selectAsProgramsPick(const std::function<void()> &select)
{
    // isUsersSelection is false during select(); QScopedValueRollback restores the previous value
    // on return, so nested picks stay marked until the outermost one ends.
    const QScopedValueRollback programSelects(m_programSelects, true);
    select();
}

SourceListNode *VQMainWindowController::primaryVaultNode() const
{
    // Prefers the vault node whose vault is the default one.
    if (!m_nodes)
        return nullptr;
    for (qsizetype i = 0; i < m_nodes->count(); ++i) {
        SourceListNode *node = m_nodes->nodeAt(i);
        // The static_cast is made only for nodes whose kind is Vault.
        const VQVault *vault = node->kind() == SourceListNode::Kind::Vault
                                   ? static_cast<VQVaultReflector *>(node)->vault()
                                   : nullptr;
        if (vault && vault->isDefault())
            return node;
    }
    // The vault manager lists the primary vault first.
    return m_nodes->count() > 0 ? m_nodes->nodeAt(0) : nullptr;
}

void VQMainWindowController::rowsLeftSourceList(const QModelIndex &parent)
{
    // Only while the window is up: not during its set-up, nor while it is taken down.
    if (!m_shouldSaveSelection || !m_window || m_window->sourceList()->selectionModel()->hasSelection())
        return;
    SourceListNode *node = m_sourceListModel->nodeForIndex(parent);
    if (!node || node->kind() == SourceListNode::Kind::Tags)
        node = primaryVaultNode();
    const QModelIndex nodeIndex = m_sourceListModel->indexOfNode(node);
    if (!nodeIndex.isValid())
        return;
    // The node may have been collapsed by the user: its row is shown again.
    m_window->sourceList()->expand(nodeIndex);
    selectAllFilesGroupOfVault(node);
}

void VQMainWindowController::selectNotesVault()
{
    // Selects directly, without selectAsProgramsPick, so once loaded this selection is saved like
    // the user's.
    if (m_nodes)
        selectAllFilesGroupOfVault(m_nodes->notesReflector());
}

void VQMainWindowController::outlineViewSelectionDidChange()
{
    // The keyboard may move the selection at every key (a key held down steps the type-ahead through
    // the rows at its repeat rate), faster than the content can be rebuilt: such a selection is shown
    // once, at the next turn of the event loop, after the keys that have come meanwhile. Any other
    // change (a click, the window's own) is shown at once.
    if (m_window->sourceList()->isHandlingKey()) {
        // std::exchange returns the old flag, so only the first key of a burst queues a call. The
        // queued call clears the flag and shows the selection; it does nothing if a direct show
        // has cleared the flag meanwhile, or if the window is gone.
        if (!std::exchange(m_selectionShowPending, true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (std::exchange(m_selectionShowPending, false) && m_window)
                        showSelectedSourceRow();
                },
                Qt::QueuedConnection);
        return;
    }
    showSelectedSourceRow();
}

void VQMainWindowController::showSelectedSourceRow()
{
    // Clearing the flag makes a call still queued by key handling do nothing.
    m_selectionShowPending = false;
    // Every change of the source list ends the search.
    m_window->searchField()->clear();
    setFilterPredicateString(QString());

    const QModelIndexList selected = m_window->sourceList()->selectionModel()->selectedIndexes();
    const QModelIndex index = selected.isEmpty() ? QModelIndex() : selected.first();
    SourceListNode *vault = selectedVault();
    // No vault node means a tag row, or no selection at all.
    m_tagsVaultSelected = vault == nullptr;
    setNotesVaultSelected(vault && vault->isNotesVault());
    // The content is replaced after the notes flag is set, so the right list and view are in
    // place.
    showContentOfRow(index);

    if (isUsersSelection() && index.isValid()) {
        // For a user's selection, the row is saved, then the shown list's selection as it stands
        // after the content change.
        saveSelection(index);
        saveItemsTableSelection();
    }
}

void VQMainWindowController::showContentOfRow(const QModelIndex &index)
{
    // An index with no row gives a null source and an empty list.
    const std::optional<SourceListRow> row = m_sourceListModel->rowForIndex(index);
    std::unique_ptr<mainwindow::ItemSource> source = row ? itemSourceForRow(*row) : nullptr;
    m_content->setItemSource(source.get());
    // The previous source goes only once the model has left it.
    m_itemSource = std::move(source);
}

void VQMainWindowController::setNotesVaultSelected(bool selected)
{
    // The content area switches between files and notes only when the flag changes.
    if (m_notesVaultSelected == selected)
        return;
    m_notesVaultSelected = selected;
    // The content area takes files only while the items list is shown (the drop router asks the
    // window), and the preview panel closes when notes are shown.
    if (selected) {
        if (m_preview)
            m_preview->close();
        m_window->replaceContentViewWith(m_window->notesView());
        restoreSplitView();
    } else {
        m_window->replaceContentViewWith(m_window->filesView());
    }
    // The sorting controller learns which list's sorting now applies.
    m_sortingController->setNotesAreActive(selected);
}

void VQMainWindowController::restoreSplitView()
{
    // Applies the saved notes list width to the splitter; nothing changes without a stored value
    // that parses.
    platform::Settings &settings = m_services.preferences->defaults();
    if (!settings.contains(kVQNotesListWidthKey))
        return;
    const std::optional<int> stored =
        mainwindow::notesListWidthFromSetting(settings.value(kVQNotesListWidthKey));
    if (!stored)
        return;
    VQNotesSplitView *split = m_window->notesSplitView();
    const int width = *stored;
    const QList<int> sizes = split->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // With two panes of known total size, the second pane gets the rest: width 240 of a total of
    // 900 gives 240 and 660, and a width above the total gives the second pane 0. Otherwise the
    // splitter's own width is used, and the second pane gets at least 1.
    if (sizes.size() == 2 && total > 0)
        split->setSizes({width, std::max(0, total - width)});
    else
        split->setSizes({width, std::max(1, split->width() - width)});
}

bool VQMainWindowController::isUsersSelection() const
{
    // A change counts as the user's only after the load, outside row removal or reset, and outside
    // selectAsProgramsPick.
    return m_shouldSaveSelection && !m_rowsLeavingSourceList && !m_programSelects;
}

void VQMainWindowController::saveSelection(const QModelIndex &index)
{
    // The row is saved both by position (vault and category index) and by name, and restoredRow
    // prefers the name. A row without a selection path saves nothing.
    const std::optional<SourceListModel::SelectionPath> path =
        m_sourceListModel->selectionPathForIndex(index);
    if (!path)
        return;
    platform::Settings &settings = m_services.preferences->defaults();
    settings.setValue(kVQSelectedCatIndexKey, path->categoryIndex);
    settings.setValue(kVQSelectedVaultIndexKey, path->vaultIndex);
    settings.setValue(kVQSelectedRowNameKey, m_sourceListModel->nameForIndex(index));
}

QListView *VQMainWindowController::shownList() const
{
    // Which list is shown follows m_notesVaultSelected.
    return m_notesVaultSelected ? m_window->notesTable()
                                : static_cast<QListView *>(m_window->contentsTable());
}

void VQMainWindowController::saveItemsTableSelection()
{
    // The rows go under the notes key or the files key, so each kind keeps its own last selection.
    QList<int> rows;
    for (const QModelIndex &index : shownList()->selectionModel()->selectedIndexes())
        rows.append(index.row());
    m_services.preferences->defaults().setValue(
        m_notesVaultSelected ? kVQLastSavedNotesIndexesKey : kVQLastSavedFilesIndexesKey, rowsToString(rows));
}

QModelIndex VQMainWindowController::restoredRow() const
{
    platform::Settings &settings = m_services.preferences->defaults();
    QModelIndex target;
    // The name is tried first. Without it, the saved vault and category positions are used, and a
    // vault index outside the current nodes gives no row.
    if (settings.contains(kVQSelectedRowNameKey)) {
        // By what the row names: the same vault and row, wherever they stand now.
        target = m_sourceListModel->indexForName(settings.value(kVQSelectedRowNameKey).toString());
    } else {
        const int index = settings.value(kVQSelectedVaultIndexKey).toInt();
        if (index < 0 || index >= m_nodes->count())
            return QModelIndex();
        target =
            m_sourceListModel->indexForSelectionPath({index, settings.value(kVQSelectedCatIndexKey).toInt()});
    }
    // A collapsed node shows no row to select.
    if (!target.isValid() || !m_window->sourceList()->isExpanded(target.parent()) ||
        !(m_sourceListModel->flags(target) & Qt::ItemIsSelectable))
        return QModelIndex();
    return target;
}

void VQMainWindowController::restoreUserState()
{
    platform::Settings &settings = m_services.preferences->defaults();
    // Selecting the restored row shows its content and saves it as the user's; the saved list rows
    // are then applied, which saves them again through listSelectionDidChange.
    const QModelIndex target = restoredRow();
    SourceListNode *node = m_sourceListModel->nodeForIndex(target);
    if (!target.isValid() || !node)
        return;

    // The list selection of the last run is read before the row is selected: selecting the row saves
    // the selection the list holds then, which would replace it.
    const QLatin1String listKey =
        node->isNotesVault() ? kVQLastSavedNotesIndexesKey : kVQLastSavedFilesIndexesKey;
    std::optional<QList<int>> savedRows;
    if (settings.contains(listKey))
        savedRows = rowsFromString(settings.value(listKey).toString());

    m_window->sourceList()->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    if (savedRows)
        selectListRows(*savedRows);
}

void VQMainWindowController::selectListRows(const QList<int> &rows)
{
    // Rows past the model's current row count give invalid indexes and are left out. An empty row
    // list clears the list's selection.
    QListView *list = shownList();
    QItemSelection selection;
    for (int row : rows) {
        const QModelIndex index = m_content->index(row, 0);
        if (index.isValid())
            selection.select(index, index);
    }
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void VQMainWindowController::listSelectionDidChange()
{
    // The editor shows the notes list's one selected note.
    if (m_notesEditController) {
        VQNote::Ptr note;
        const QModelIndexList selected = m_window->notesTable()->selectionModel()->selectedIndexes();
        if (m_notesVaultSelected && selected.size() == 1)
            note = m_content->objectAt(selected.first().row()).note();
        m_notesEditController->setSelectedNote(note);
    }
    // The preview panel follows the items list's selection itself (ItemsPreview).
    if (isUsersSelection())
        saveItemsTableSelection();
}

void VQMainWindowController::setFilterPredicateString(const QString &text)
{
    if (!m_content)
        return;
    // Empty text ends the filter. The first non-empty text after that is tracked as one Search
    // event, and later keystrokes only replace the matcher.
    if (text.isEmpty()) {
        m_filterActive = false;
        m_filterPredicateString = text;
        m_content->setFilterMatcher(std::nullopt);
        return;
    }
    if (!m_filterActive)
        trackWorkflowEvent(QStringLiteral("Search"),
                           m_notesVaultSelected ? QStringLiteral("Notes") : QStringLiteral("Files"));
    // The text is data: the matcher takes every character as typed.
    m_filterActive = true;
    m_filterPredicateString = text;
    m_content->setFilterMatcher(shared::SearchMatcher(text));
}

void VQMainWindowController::discardSearchIfNeeded()
{
    // Does nothing when the field is empty; otherwise it clears the field and ends the filter.
    if (!m_window || m_window->searchField()->text().isEmpty())
        return;
    m_window->searchField()->clear();
    setFilterPredicateString(QString());
}

bool VQMainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The key is looked at first: the window is not touched for the events of its own destruction.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        m_window && watched == m_window->searchField()) {
        // Escape clears the search and moves the focus to the list on screen, and the key is
        // consumed; all other events go on as usual.
        discardSearchIfNeeded();
        QListView *list = m_window->isShowingNotes() ? m_window->notesTable()
                                                     : static_cast<QListView *>(m_window->contentsTable());
        list->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

std::shared_ptr<VQItem> VQMainWindowController::itemPointer(const VQItem *item) const
{
    // Finds the model's shared pointer for a raw item through its row; null without an item or
    // before the content is loaded.
    if (!item || !m_content)
        return nullptr;
    return m_content->objectAt(m_content->rowOfObject(item)).item();
}

void VQMainWindowController::switcherAction(VQItem *item, VQSwitchButton *sender)
{
    // A hide or unhide of the item that is running or waiting is cancelled; otherwise a hidden
    // item is unhidden and a visible one is hidden.
    const VQItem::Ptr pointer = itemPointer(item);
    if (!pointer)
        return;
    const std::shared_ptr<VQHideOperation> operation = pointer->hideOperation();
    if (operation && (operation->isExecuting() || operation->isWaiting())) {
        operation->cancel();
        return;
    }
    // The switch still shows a run whose end it has not heard yet: the press meant its cancel button,
    // and nothing is left to cancel. It never turns into the opposite request.
    if (sender && (sender->isProcessing() || sender->isWaiting()))
        return;
    if (pointer->isHidden()) {
        const std::weak_ptr<VQItem> weak = pointer;
        // The completion runs on a worker of the hide manager: the rest happens on the main thread. The
        // window may be gone by then (a lock drops it while the unhide runs): the worker never touches
        // this controller, whose guard is made here and read on the main thread.
        m_services.hideManager->unhideItem(pointer, sender, [self = QPointer(this), weak] {
            platform::runOnMainQueueAsync(QCoreApplication::instance(), [self, weak] {
                const VQItem::Ptr unhidden = weak.lock();
                // The origin is revealed only if the controller and the item still exist, the item
                // is no longer hidden, and the preference asks for it.
                if (self && unhidden && self->m_services.preferences->shouldAutoRevealFromMainApp() &&
                    !unhidden->isHidden())
                    self->revealPath(unhidden->originPath());
            });
        });
        trackWorkflowEvent(QStringLiteral("Unhide Selected"), QStringLiteral("Switch"));
    } else {
        // The hide takes an empty completion: nothing follows a hide here.
        m_services.hideManager->hideItem(pointer, sender, {});
        trackWorkflowEvent(QStringLiteral("Hide Selected"), QStringLiteral("Switch"));
    }
}

void VQMainWindowController::revealItem(VQItem *item)
{
    if (!item)
        return;
    trackWorkflowEvent(QStringLiteral("Reveal in Finder"), QStringLiteral("Button"));
    // The item's origin location is synchronized before its path is read.
    item->synchronizeOriginLocation();
    revealPath(item->originPath());
}

void VQMainWindowController::doubleClickRowAction(int row)
{
    // Rows out of range and rows without an item are ignored. A hidden item is unhidden first and
    // revealed once the batch completes; a visible one is revealed at once.
    if (!m_content || row < 0 || row >= m_content->rowCount())
        return;
    const VQItem::Ptr item = m_content->objectAt(row).item();
    if (!item)
        return;
    if (item->isHidden()) {
        // The final false leaves out the screen view for this event.
        trackWorkflowEvent(QStringLiteral("Unhide Selected"), QStringLiteral("Double Click"), false);
        const std::weak_ptr<VQItem> weak = item;
        // The batch's completion runs on a worker: the reveal and its analytics happen on the main
        // thread, whatever the outcome.
        m_services.hideManager->unhideItems({item}, {}, [this, weak] {
            platform::runOnMainQueueAsync(this, [this, weak] {
                if (const VQItem::Ptr unhidden = weak.lock())
                    revealPath(unhidden->originPath());
                trackWorkflowEvent(QStringLiteral("Reveal in Finder"), QStringLiteral("Double Click"));
            });
        });
        return;
    }
    item->synchronizeOriginLocation();
    revealPath(item->originPath());
    trackWorkflowEvent(QStringLiteral("Reveal in Finder"), QStringLiteral("Double Click"));
}

void VQMainWindowController::doubleClickNotesAction(int row)
{
    // A note is added only when the row is not one of the content's rows, such as a double click
    // below the last note; a double click on a note does nothing here.
    if (m_content && row >= 0 && row < m_content->rowCount())
        return;
    if (m_itemCommands)
        m_itemCommands->addNote();
}

void VQMainWindowController::lockAction()
{
    // The lock button is disabled before the lock runs.
    if (m_window)
        m_window->lockButton()->setEnabled(false);
    m_services.lock();
    trackWorkflowEvent(QStringLiteral("Lock Velmo"), QStringLiteral("Button"));
}

void VQMainWindowController::addFiles(const QStringList &paths)
{
    // Empty input does nothing. Once the commands exist, they take the files.
    if (paths.isEmpty())
        return;
    if (m_itemCommands) {
        m_itemCommands->addFiles(paths);
        return;
    }
    // Before the window's content is loaded: to the vault of their volume.
    m_freshDriveMounted = true;
    m_services.addFilesURLs(paths, nullptr, nullptr, nullptr);
}

void VQMainWindowController::resignFirstResponder()
{
    // Clears the focus of the window's focused widget, if any.
    if (m_window && m_window->focusWidget())
        m_window->focusWidget()->clearFocus();
}

void VQMainWindowController::commitEditing()
{
    // Does nothing before the editor exists.
    if (m_notesEditController)
        m_notesEditController->commitEditing();
}

void VQMainWindowController::revealPath(const QString &path)
{
    // Reveals one path through the reveal service.
    m_services.revealPaths({path});
}

void VQMainWindowController::trackWorkflowEvent(const QString &action, const QString &label, bool screenView)
{
    // With screenView set, the main view is tracked first. The event is a Workflow event with
    // value 1, and the label is added only when it is not null, so an empty non-null label is
    // still sent.
    if (screenView)
        m_services.trackViewIfNeeded(QStringLiteral("Main View"));
    QVariantMap event{{kQXAnalyticsEventCategoryKey, QStringLiteral("Workflow")},
                      {kQXAnalyticsEventActionKey, action},
                      {kQXAnalyticsEventValueKey, 1}};
    if (!label.isNull())
        event.insert(kQXAnalyticsEventLabelKey, label);
    m_services.trackEvent(event);
}

void VQMainWindowController::didMountVault(VQVaultManager *manager, VQVault *vault)
{
    // Events from other managers, and any that come before the nodes exist, are ignored.
    if (manager != m_services.vaultManager || !m_nodes)
        return;
    m_nodes->didMountVault(manager, vault);
    // After files were added to a fresh drive, the node of the next mounted vault is selected as a
    // program pick, unless it is selected already. The flag is cleared after that mount either
    // way.
    if (m_freshDriveMounted) {
        SourceListNode *node = m_nodes->reflectorOfVault(vault);
        if (node && node != selectedVault())
            showAllFilesOfVault(node);
        m_freshDriveMounted = false;
    }
}

void VQMainWindowController::didUnmountVault(VQVaultManager *manager, VQVault *vault)
{
    // Thumbnails are cleared whenever this manager unmounts a vault, even before the nodes exist.
    if (manager == m_services.vaultManager && m_nodes)
        m_nodes->didUnmountVault(manager, vault);
    // Pictures of the files of a vault that is gone are not kept.
    if (manager == m_services.vaultManager)
        m_services.thumbnails->clear();
}

void VQMainWindowController::didMountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector)
{
    // Passed on to the nodes only for this window's manager and once the nodes exist.
    if (manager == m_services.vaultManager && m_nodes)
        m_nodes->didMountTagsCollector(manager, collector);
}

void VQMainWindowController::didUnmountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector)
{
    // Same forwarding rule as for mounting the tags collector.
    if (manager == m_services.vaultManager && m_nodes)
        m_nodes->didUnmountTagsCollector(manager, collector);
}
