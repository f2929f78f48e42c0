#pragma once

// The controller of the main window of the unlocked application (MainWindow): the source list of the
// open vaults, the tags and the secure notes; the items list with a hide/unhide switch per row, or the
// notes list beside the note editor; the search, the sorting, the activity strip and the lock button.
// It is the vault manager's listener (vaults and the tags collection mounting and unmounting), and it
// remembers the window's frame and the selections in the settings.
//
// The application makes one per unlock, calls loadContents() and showWindow(), and drops it at lock,
// possibly while one of its own callbacks runs: it is deleted later, never at once. Main thread only;
// the hide manager's completions (worker threads) come back to the main thread here.

#include "engine/registry/VQVaultManagerListener.h"
#include "platform/timers/Timer.h"
#include "widgets/animation/ClockAnimation.h"

#include <QLatin1String>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class MainWindow;
class QItemSelection;
class QListView;
class QWidget;
class SourceListModel;
class SourceListNode;
class SourceListNodes;
class VQActivityController;
class VQCategory;
class VQHideManager;
class VQItem;
class VQNotesEditController;
class VQPreferences;
class VQSortingController;
class VQSwitchButton;
class VQVaultManager;
class VQCategory;
class VQTag;
class VQVault;
namespace mainwindow {
class ContentArrayModel;
class FileChooser;
class GroupCommands;
class ItemCommands;
class MainWindowMenus;
class DropRouter;
class ItemSource;
class ItemsPreview;
class MainWindowFrame;
} // namespace mainwindow
namespace vault {
class ItemThumbnails;
}

// Settings of the main window (the frame keys are MainWindowFrame's).
inline constexpr QLatin1String kVQSelectedVaultIndexKey{"SelectedVaultIndex"};
inline constexpr QLatin1String kVQSelectedCatIndexKey{"SelectedCatIndex"};
// What the selected source-list row names (SourceListModel::nameForIndex): the row restored at start.
inline constexpr QLatin1String kVQSelectedRowNameKey{"SelectedRowName"};
inline constexpr QLatin1String kVQLastSavedFilesIndexesKey{"LastSavedFilesIndexes"};
inline constexpr QLatin1String kVQLastSavedNotesIndexesKey{"LastSavedNotesIndexes"};
inline constexpr QLatin1String kVQNotesListWidthKey{"NotesListWidth"};

class VQMainWindowController : public QObject, public VQVaultManagerListener
{
    Q_OBJECT

public:
    struct Services
    {
        VQVaultManager *vaultManager = nullptr; // the shared vault manager when left empty
        VQHideManager *hideManager = nullptr;   // the shared hide manager when left empty
        VQPreferences *preferences = nullptr;   // the shared preferences when left empty
        // Locks the application (the lock button); the shared lock manager's setLocked(true) when empty.
        std::function<void()> lock;
        // Analytics: a screen view when needed, and an event; the shared tracker's when left empty.
        std::function<void(const QString &screen)> trackViewIfNeeded;
        std::function<void(const QVariantMap &parameters)> trackEvent;
        // Timers and the clock of the delays and animations; the event loop's and the steady clock's
        // when left empty.
        widgets::AnimationServices animations;
        // Shows files in the desktop's file manager; platform::FileReveal when left empty.
        std::function<void(const QStringList &paths)> revealPaths;
        // Adds files to a vault (none: the vault of their volume), a group and a tag, and hides them:
        // the new items. The program's intake worker when left empty.
        std::function<QList<std::shared_ptr<VQItem>>(const QStringList &paths,
                                                     const std::shared_ptr<VQVault> &proposedVault,
                                                     VQCategory *category, const VQTag *tag)>
            addFilesURLs;
        // Takes items out of the lists (the hidden ones are unhidden first); the completion runs on
        // the main thread once it is over. The program's intake worker when left empty.
        std::function<void(const QList<std::shared_ptr<VQItem>> &items, std::function<void()> completion)>
            removeItems;
        // Chooses the files of "Add Files"; a non-native file dialog when null.
        mainwindow::FileChooser *fileChooser = nullptr;
        // Whether the application is locked (unhides then do nothing); the lock manager's when empty.
        std::function<bool()> isLocked;
        // Whether a modal window or a sheet is up: nothing is dropped then. When left empty: a modal
        // widget, or a window-modal dialog over this window.
        std::function<bool()> applicationIsRunningModal;
        // The items' stored thumbnails for the rows and the preview panel; one of the window's own
        // when null (emptied when a vault goes).
        vault::ItemThumbnails *thumbnails = nullptr;
    };

    // The program's own services.
    explicit VQMainWindowController(QObject *parent = nullptr);
    explicit VQMainWindowController(Services services, QObject *parent = nullptr);
    ~VQMainWindowController() override;

    // The window, made on first use (its frame restored from the settings).
    QWidget *window();
    MainWindow *mainWindow();
    void showWindow();
    // Closes the window without asking anything (a lock, a switch to the tray).
    void close();
    // The user's close of the window: true to let it close. While visible items are left or hides run
    // and the application listens to quitRequested(), false: the window stays and quitRequested() is
    // emitted in the next turn of the event loop, so that the quit's questions open over the window and
    // a quit called off leaves it there.
    bool windowShouldClose();
    // Builds the window's content from the vault manager (once, after an unlock) and restores the
    // selections of the last run.
    void loadContents();
    // Adds the files to the selected vault, group or tag and hides them (see ItemCommands).
    void addFiles(const QStringList &paths);
    // Ends any editing in the window.
    void resignFirstResponder();
    // Stores what the notes editor holds (a title being typed) and saves the note being edited, now;
    // the editing and the focus stay as they are.
    void commitEditing();
    // Selects the "All Notes" row.
    void selectNotesVault();

    // The state the window shows.
    bool isTagsVaultSelected() const { return m_tagsVaultSelected; }
    bool isNotesVaultSelected() const { return m_notesVaultSelected; }
    bool isFreshDriveMounted() const { return m_freshDriveMounted; }
    // Files were just handed over: the next drive vault that mounts is selected.
    void setFreshDriveMounted(bool fresh) { m_freshDriveMounted = fresh; }
    // The search text as stored (empty while no search is active).
    QString filterPredicateString() const { return m_filterPredicateString; }
    bool isFilterActive() const { return m_filterActive; }

    // The parts, for the window's later pieces (menus, drag and drop, preview) and for tests.
    SourceListNodes *nodes() const { return m_nodes.get(); }
    SourceListModel *sourceListModel() const { return m_sourceListModel.get(); }
    mainwindow::ContentArrayModel *contentArrayController() const { return m_content.get(); }
    VQSortingController *sortingController() const { return m_sortingController.get(); }
    VQActivityController *activityController() const { return m_activityController.get(); }
    VQNotesEditController *notesEditController() const;
    // The commands and menus, made by loadContents().
    mainwindow::ItemCommands *itemCommands() const { return m_itemCommands.get(); }
    mainwindow::GroupCommands *groupCommands() const { return m_groupCommands.get(); }
    mainwindow::MainWindowMenus *menus() const { return m_menus.get(); }
    // Drag and drop on the window (made by loadContents()).
    mainwindow::DropRouter *dropRouter() const { return m_dropRouter.get(); }
    // The preview panel's hook-up, made on first use (after loadContents()).
    mainwindow::ItemsPreview *itemsPreview();

    // The node of the selected row (a vault or the notes node), or null (a tag, or nothing selected).
    SourceListNode *selectedVault() const;
    // Selects the first row of a top-level node; nothing when it is not shown.
    void selectAllFilesGroupOfVault(const SourceListNode *node);
    // The same of the program's own accord (the vault that takes files being added or dragged in): the
    // row is shown, but the row the user chose stays saved.
    void showAllFilesOfVault(const SourceListNode *node);
    // Runs `select`, selections of the program's own accord (added files shown and selected): they are
    // shown, but the rows the user chose stay saved.
    void selectAsProgramsPick(const std::function<void()> &select);
    // The search: empty text ends it.
    void setFilterPredicateString(const QString &text);
    void discardSearchIfNeeded();

    // The actions of an item row: the switch (cancel a busy operation, else unhide or hide with the
    // switch as sender) and the reveal button.
    void switcherAction(VQItem *item, VQSwitchButton *sender);
    void revealItem(VQItem *item);
    // The double click on a row of the items list (a row outside the list does nothing).
    void doubleClickRowAction(int row);
    // The double click on the notes list: outside its rows, a new note.
    void doubleClickNotesAction(int row);
    // The lock button.
    void lockAction();

    // VQVaultManagerListener.
    void didMountVault(VQVaultManager *manager, VQVault *vault) override;
    void didUnmountVault(VQVaultManager *manager, VQVault *vault) override;
    void didMountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector) override;
    void didUnmountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector) override;

Q_SIGNALS:
    // The user closed the window while the quit has something to ask: the application should quit.
    void quitRequested();
    // Files this window was adding when a lock closed the question about a vault for their drive:
    // the application should add them again after the next unlock.
    void filesHeldUntilUnlock(const QStringList &paths);

protected:
    // Escape in the search field ends the search and hands the keys to the shown list.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeWindow();
    void makeDropRouter();
    void expandAll();
    void expandCategoryAction(const QModelIndex &node);
    void outlineViewSelectionDidChange();
    // Shows what the selected source-list row holds (the content, the pane, the sorting), ends the
    // search and saves the row when it is the user's.
    void showSelectedSourceRow();
    void setNotesVaultSelected(bool selected);
    void showContentOfRow(const QModelIndex &index);
    // Whether the selections now are the user's, and saved: not while the window is set up or taken
    // down, nor while rows leave the source list (the selection then falls to a row the user never chose),
    // nor while the program shows a row of its own choosing (showAllFilesOfVault).
    bool isUsersSelection() const;
    void saveSelection(const QModelIndex &index);
    void saveItemsTableSelection();
    void restoreUserState();
    // The row restored at start: the one named by the last run, else (settings of an older version)
    // the one at the saved place; invalid when it is not listed or not shown.
    QModelIndex restoredRow() const;
    // Rows left the source list: when the selected one went with them, its node's first row is selected
    // (a group removed), else the primary vault's "All Files" (a vault, a tag): a row is always selected.
    void rowsLeftSourceList(const QModelIndex &parent);
    SourceListNode *primaryVaultNode() const;
    void restoreSplitView();
    void listSelectionDidChange();
    QListView *shownList() const;
    void selectListRows(const QList<int> &rows);
    QWidget *makeItemCell(const QModelIndex &index, QWidget *parent);
    void revealPath(const QString &path);
    // A null label sends an event without one.
    void trackWorkflowEvent(const QString &action, const QString &label, bool screenView = true);
    void makeCommands();
    std::shared_ptr<VQItem> itemPointer(const VQItem *item) const;

    Services m_services;
    QPointer<MainWindow> m_window;
    std::unique_ptr<SourceListNodes> m_nodes;
    std::unique_ptr<SourceListModel> m_sourceListModel;
    std::unique_ptr<mainwindow::ContentArrayModel> m_content;
    std::unique_ptr<mainwindow::ItemSource> m_itemSource;
    std::unique_ptr<VQSortingController> m_sortingController;
    std::unique_ptr<VQActivityController> m_activityController;
    QPointer<VQNotesEditController> m_notesEditController;
    std::unique_ptr<mainwindow::MainWindowFrame> m_frame;
    std::unique_ptr<mainwindow::FileChooser> m_ownFileChooser;
    std::unique_ptr<vault::ItemThumbnails> m_ownThumbnails;
    std::unique_ptr<mainwindow::GroupCommands> m_groupCommands;
    std::unique_ptr<mainwindow::ItemCommands> m_itemCommands;
    std::unique_ptr<mainwindow::MainWindowMenus> m_menus;
    std::unique_ptr<mainwindow::DropRouter> m_dropRouter;
    std::unique_ptr<mainwindow::ItemsPreview> m_preview;
    bool m_loaded = false;
    bool m_listening = false;
    bool m_tagsVaultSelected = false;
    bool m_notesVaultSelected = false;
    bool m_freshDriveMounted = false;
    bool m_shouldSaveSelection = false;
    bool m_rowsLeavingSourceList = false;
    bool m_programSelects = false;
    // A selection moved by the keyboard waits for the next turn of the event loop to be shown.
    bool m_selectionShowPending = false;
    bool m_filterActive = false;
    QString m_filterPredicateString;
};
