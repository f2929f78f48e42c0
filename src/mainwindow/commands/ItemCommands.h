#pragma once

// The commands of the main window on its lists: hide or unhide everything listed (as filtered) or the
// selection, remove items from the list, the Delete key by the focused list, cancel every operation,
// add files (through a file chooser, or handed over) into the selected vault, group or tag, add a
// note, and the commands of the items and notes context menus on the clicked objects
// (clickedItemsArray: the whole selection when the clicked row is selected, else that row alone).
//
// A context menu stays open without blocking, and a removal question runs an event loop: rows come
// and go meanwhile (an intake, another removal, an unmount). The clicked objects are taken when the
// menu is asked for and kept as objects, never as row numbers; a command, and a removal after its
// question, acts only on those of them that the list still shows.
//
// Main thread only. Unhides do nothing while the application is locked.

#include "mainwindow/lists/ListObject.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QListView;
class VQCategory;
class VQHideManager;
class VQMainWindowController;
class VQNotesVault;
class VQTag;

namespace mainwindow {

class FileChooser;
class GroupCommands;

class ItemCommands : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        VQHideManager *hideManager = nullptr;
        // The intake worker: the new items (registered, not yet saved) of the paths.
        std::function<QList<VQItem::Ptr>(const QStringList &paths, const VQVault::Ptr &proposedVault,
                                         VQCategory *category, const VQTag *tag)>
            addFilesURLs;
        // The intake worker's removal; the completion runs on the main thread.
        std::function<void(const QList<VQItem::Ptr> &items, std::function<void()> completion)> removeItems;
        FileChooser *fileChooser = nullptr;
        std::function<bool()> isLocked;
        // Whether the primary vault's folder is still there (the vault manager tells the user).
        std::function<bool()> checkPrimaryVault;
        std::function<VQNotesVault *()> notesVault;
        // The vault manager's pointer to an open vault.
        std::function<VQVault::Ptr(const VQVault *vault)> vaultPointer;
        // A "Workflow" event; a null label sends none; the screen view "Main View" first when asked.
        std::function<void(const QString &action, const QString &label, bool screenView)> track;
        std::function<void(const QStringList &paths)> revealPaths;
    };

    ItemCommands(VQMainWindowController &controller, GroupCommands &groups, Services services,
                 QObject *parent = nullptr);

    // The list the commands act on: the notes list while notes are shown, else the items list.
    QListView *shownList() const;
    QList<ListObject> selectedObjects() const;
    // A context menu opened on `row` of the shown list (-1: below the rows): takes its objects, the
    // whole selection when the row is selected, else the row's object alone.
    void setClickedRow(int row);
    // The clicked objects still listed; nothing when the menu was opened on no row.
    std::optional<QList<ListObject>> clickedItemsArray() const;

    void hideAllAction();
    void unhideAllAction();
    void hideSelectedAction();
    void unhideSelectedAction();
    void removeSelectedAction();
    // The Delete command: a group when the source list has the focus, else the selected items or notes.
    void removeItemAction();
    void cancelAllOperations();

    void addFileAction();
    void addFiles(const QStringList &paths);
    void addNoteAction();
    void addNote();

    // The context menus (clickedItemsArray).
    void hideMenuAction();
    void unhideMenuAction();
    void cancelMenuAction();
    void dontHideItemAction();
    void showInFinderMenuAction();
    void quickLookMenuAction();
    void deleteNoteFromMenu();

private:
    static QList<VQItem::Ptr> itemsOf(const QList<ListObject> &objects);
    static QList<VQNote::Ptr> notesOf(const QList<ListObject> &objects);
    // Those of `objects` the list still shows.
    template<typename Object> QList<Object> stillListed(const QList<Object> &objects) const;
    // Whether the user confirmed.
    bool removeItemsAfterAsking(const QList<VQItem::Ptr> &items);
    bool removeNotesAfterAsking(const QList<VQNote::Ptr> &notes);
    void trackRemoval();
    void selectObjects(const QList<platform::ObservableObject *> &objects);
    void showListHolding(const VQItem &item, const QList<platform::ObservableObject *> &objects);
    bool locked() const { return m_services.isLocked && m_services.isLocked(); }

    VQMainWindowController &m_controller;
    GroupCommands &m_groups;
    Services m_services;
    std::optional<QList<ListObject>> m_clickedObjects;
};

} // namespace mainwindow
