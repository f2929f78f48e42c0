/*
 * Builds the main window's four menus (items, notes, source list and action menu), shows them for
 * the lists' context-menu requests and the action button, and sends every chosen entry through
 * perform to ItemCommands or GroupCommands. Before a menu shows, the click is recorded: the
 * clicked objects through ItemCommands::setClickedRow, the clicked source row in
 * m_clickedSourceRow. validateMenu then takes one MenuValidationState snapshot and applies
 * validateMenuItem's answers to each action. Once the menu hides, forgetClicks clears both
 * records, one event-loop pass later, so the chosen command still sees them. An event filter on
 * the three lists turns Delete, the keyboard press of an add-group row and a double click on the
 * notes list's empty space into commands.
 */
#include "mainwindow/commands/MainWindowMenus.h"

#include "mainwindow/VQMainWindowController.h"
#include "mainwindow/commands/GroupCommands.h"
#include "mainwindow/commands/ItemCommands.h"
#include "mainwindow/lists/RowLooks.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListNode.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/window/MainWindow.h"
#include "shared/Localization.h"
#include "vault/VQHideOperation.h"
#include "widgets/views/RowWidgetListView.h"

#include <QAction>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace mainwindow {

namespace {

using Responder = MenuValidationState::Responder;
using RowKind = MenuValidationState::RowKind;

bool holdsFocus(QWidget *view, QWidget *focus)
{
    // A null focus (no focused widget in the window) holds no view.
    return focus && (focus == view || view->isAncestorOf(focus));
}

QList<MenuObjectState> statesOf(const QList<ListObject> &objects)
{
    QList<MenuObjectState> states;
    // Objects that carry no item, such as notes, keep the default-constructed state.
    for (const ListObject &object : objects) {
        MenuObjectState state;
        if (const VQItem::Ptr &item = object.item()) {
            state.hidden = item->isHidden();
            const std::shared_ptr<VQHideOperation> operation = item->hideOperation();
            // An item counts as busy only while it has a hide operation and that operation is
            // executing; an item with no operation is not busy.
            state.busy = operation && operation->isExecuting();
        }
        states.append(state);
    }
    return states;
}

MenuValidationState::Row rowState(const SourceListModel *model, const QModelIndex &index)
{
    MenuValidationState::Row state;
    const std::optional<SourceListRow> row = model ? model->rowForIndex(index) : std::nullopt;
    // A missing model, or an index the model maps to no row (invalid or stale), gives the
    // default-constructed Row.
    if (!row)
        return state;
    switch (row->kind()) {
    case SourceListRow::Kind::Overall:
        state.kind = RowKind::Overall;
        break;
    case SourceListRow::Kind::Group:
        state.kind = RowKind::Group;
        break;
    case SourceListRow::Kind::NoteGroup:
        state.kind = RowKind::NoteGroup;
        break;
    case SourceListRow::Kind::Tag:
        state.kind = RowKind::Tag;
        break;
    case SourceListRow::Kind::NewGroup:
        state.kind = RowKind::NewGroup;
        break;
    }
    const SourceListNode *node = model->nodeForIndex(index);
    // parentIsNotes comes from the node, not from the row kind, so it is false whenever the model
    // has no node for the index.
    state.parentIsNotes = node && node->isNotesVault();
    return state;
}

QModelIndex selectedSourceIndex(const SourceListView *view)
{
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    // Only the first selected index counts; with nothing selected the invalid index goes on to
    // rowState and becomes the default Row.
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

} // namespace

MainWindowMenus::MainWindowMenus(VQMainWindowController &controller, ItemCommands &items,
                                 GroupCommands &groups, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_items(items)
    , m_groups(groups)
{
    using C = MenuCommand;
    // Each entry is title, command and tag; a null title makes a separator. The tags let
    // validateMenuItem tell the actions apart and let hiddenByTag show or hide other entries,
    // separators included.
    m_itemsMenu = makeMenu("itemsContextMenu", {{"Hide Item", C::HideMenu, 1001},
                                                {"Unhide Item", C::UnhideMenu, 1002},
                                                {"Cancel", C::CancelMenu, 1003},
                                                {nullptr, C::None, 1008},
                                                {"Show in Finder", C::ShowInFinderMenu, 1004},
                                                {"Quick Look", C::QuickLookMenu, 1006},
                                                {nullptr, C::None, 1009},
                                                {"Remove from List", C::DontHideItem, 1007}});
    m_notesMenu = makeMenu("notesContextMenu", {{"New Note", C::CreateNewNoteFromMenu, 980},
                                                {nullptr, C::None, 982},
                                                {"Delete", C::DeleteNoteFromMenu, 981}});
    // The source menu's separators use named menutags constants because validation shows or hides
    // them by tag, and validateMenu reads the new-group separator's visibility back.
    m_sourceMenu = makeMenu("sourceListContextMenu", {{"Hide All in Group", C::HideAllInGroup, 996},
                                                      {nullptr, C::None, menutags::kSourceHideAllSeparator},
                                                      {"New Group", C::AddNewGroupFromMenu, 992},
                                                      {nullptr, C::None, menutags::kSourceNewGroupSeparator},
                                                      {"Rename Group", C::RenameGroup, 993},
                                                      {nullptr, C::None, menutags::kSourceRenameSeparator},
                                                      {"Delete Group", C::RemoveGroup, 995}});
    m_actionMenu = makeMenu("actionMenu", {{"Add Files…", C::AddFile, 1020},
                                           {"New Note", C::AddNote, 1021},
                                           {nullptr, C::None, 1025},
                                           {"Hide Selected", C::HideSelected, 1010},
                                           {"Unhide Selected", C::UnhideSelected, 1011},
                                           {"Remove Selected from List", C::RemoveSelected, 1012},
                                           {nullptr, C::None, 1026},
                                           {"Hide All Files", C::HideAll, 1022},
                                           {"Unhide All Files", C::UnhideAll, 1023},
                                           {"Cancel All", C::CancelAllOperations, 1024}});

    MainWindow *window = m_controller.mainWindow();
    // The toolbar buttons run the same commands as the action menu's entries, with no validation
    // of their own here.
    connect(window->addFileButton(), &QPushButton::clicked, this, [this] { perform(MenuCommand::AddFile); });
    connect(window->hideAllButton(), &QPushButton::clicked, this, [this] { perform(MenuCommand::HideAll); });
    connect(window->unhideAllButton(), &QPushButton::clicked, this,
            [this] { perform(MenuCommand::UnhideAll); });
    connect(window->actionMenuButton(), &QPushButton::clicked, this, &MainWindowMenus::showAllMenu);

    QListView *itemsList = window->contentsTable();
    QListView *notesList = window->notesTable();
    SourceListView *sourceList = window->sourceList();
    for (QAbstractItemView *view :
         std::initializer_list<QAbstractItemView *>{itemsList, notesList, sourceList}) {
        // CustomContextMenu makes each view emit customContextMenuRequested instead of showing a
        // default menu; the filter on the view itself catches its key presses.
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->installEventFilter(this);
    }
    // An item view receives its mouse events through its viewport, so the notes list's double
    // clicks are only seen by filtering the viewport.
    notesList->viewport()->installEventFilter(this);
    connect(itemsList, &QWidget::customContextMenuRequested, this, [this, itemsList](const QPoint &position) {
        // indexAt gives an invalid index below the last row; its row() is -1, which setClickedRow
        // takes as a menu opened on no row.
        const QModelIndex row = itemsList->indexAt(position);
        QMenu *menu = itemsContextMenu(row.row());
        highlightRowWhileMenuShown(itemsList, row, menu);
        popUp(menu, itemsList->viewport(), position);
    });
    connect(notesList, &QWidget::customContextMenuRequested, this, [this, notesList](const QPoint &position) {
        const QModelIndex row = notesList->indexAt(position);
        QMenu *menu = notesContextMenu(row.row());
        highlightRowWhileMenuShown(notesList, row, menu);
        popUp(menu, notesList->viewport(), position);
    });
    connect(sourceList, &QWidget::customContextMenuRequested, this,
            [this, sourceList](const QPoint &position) {
                const QModelIndex row = sourceList->indexAt(position);
                // sourceListContextMenu returns nullptr for headers and add-group rows; popUp then
                // shows nothing.
                QMenu *menu = sourceListContextMenu(row);
                highlightRowWhileMenuShown(sourceList, row, menu);
                popUp(menu, sourceList->viewport(), position);
            });
    connect(sourceList, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        const std::optional<SourceListRow> row = m_controller.sourceListModel()->rowForIndex(index);
        // A mouse click on an add-group row makes a new group at once; eventFilter handles the
        // same row's press from the keyboard.
        if (row && row->kind() == SourceListRow::Kind::NewGroup)
            m_groups.addNewGroup(index);
    });
}

MainWindowMenus::~MainWindowMenus() = default;

QMenu *MainWindowMenus::makeMenu(const char *name,
                                 const QList<std::tuple<const char *, MenuCommand, int>> &items)
{
    // The menus are children of the main window, so the window's destruction deletes them.
    auto *menu = new QMenu(m_controller.mainWindow());
    menu->setObjectName(QLatin1String(name));
    for (const auto &[title, command, tag] : items) {
        // Separators also get a command (None) and a tag, but no triggered connection, so they
        // never reach perform.
        QAction *action = title ? menu->addAction(shared::localizedString(title)) : menu->addSeparator();
        setMenuItem(action, command, tag);
        if (title) {
            // The init-capture copies this entry's command into the lambda, so each action keeps
            // its own command after the loop moves on.
            connect(action, &QAction::triggered, this, [this, command = command] { perform(command); });
        }
    }
    return menu;
}

MenuValidationState MainWindowMenus::validationState() const
{
    MenuValidationState state;
    MainWindow *window = m_controller.mainWindow();
    // clickedObjects is filled only when the menu was opened on a row; the action menu and the
    // source menu leave it empty.
    if (const std::optional<QList<ListObject>> clicked = m_items.clickedItemsArray())
        state.clickedObjects = statesOf(*clicked);
    state.selectedObjects = statesOf(m_items.selectedObjects());
    QWidget *focus = window->focusWidget();
    // The first of source list, items list and notes list that holds the focus is the responder;
    // when none holds it, the state's default stays.
    if (holdsFocus(window->sourceList(), focus))
        state.responder = Responder::SourceList;
    else if (holdsFocus(window->contentsTable(), focus))
        state.responder = Responder::ItemsList;
    else if (holdsFocus(window->notesTable(), focus))
        state.responder = Responder::NotesList;
    const SourceListModel *model = m_controller.sourceListModel();
    // m_clickedSourceRow is a persistent index, so a clicked row removed since the menu opened
    // turns invalid and validates as the default Row.
    state.clickedSourceRow = rowState(model, m_clickedSourceRow);
    state.selectedSourceRow = rowState(model, selectedSourceIndex(window->sourceList()));
    return state;
}

MenuItemState MainWindowMenus::validate(int tag, MenuCommand command) const
{
    return validateMenuItem(tag, command, validationState());
}

void MainWindowMenus::validateMenu(QMenu *menu) const
{
    // The state is gathered once per menu; only sourceNewGroupSeparatorShown is changed while the
    // actions are walked.
    MenuValidationState state = validationState();
    const QList<QAction *> actions = menu->actions();
    const auto actionOfTag = [&actions](int tag) -> QAction * {
        for (QAction *action : actions) {
            if (menuItemTag(action) == tag)
                return action;
        }
        return nullptr;
    };
    for (QAction *action : actions) {
        const MenuCommand command = menuItemCommand(action);
        if (command == MenuCommand::None)
            continue;
        // The separator's visibility is read again before each action because an earlier action's
        // hiddenByTag may have just changed it, so the order of the actions in the menu matters.
        if (QAction *separator = actionOfTag(menutags::kSourceNewGroupSeparator))
            state.sourceNewGroupSeparatorShown = separator->isVisible();
        const MenuItemState answer = validateMenuItem(menuItemTag(action), command, state);
        action->setEnabled(answer.enabled);
        // An answer that carries no hidden value or title leaves the action's visibility or text
        // as the last showing of the menu set it.
        if (answer.hidden)
            action->setVisible(!*answer.hidden);
        if (answer.title)
            action->setText(*answer.title);
        // hiddenByTag lets one command's answer show or hide other entries by tag; tags with no
        // action in this menu are skipped.
        for (auto it = answer.hiddenByTag.constBegin(); it != answer.hiddenByTag.constEnd(); ++it) {
            if (QAction *other = actionOfTag(it.key()))
                other->setVisible(!it.value());
        }
    }
}

void MainWindowMenus::perform(MenuCommand command)
{
    // Commands of a context menu act on its clicked row or objects.
    const QModelIndex clickedRow = m_clickedSourceRow;
    switch (command) {
    case MenuCommand::None:
        break;
    case MenuCommand::HideAll:
        m_items.hideAllAction();
        break;
    case MenuCommand::UnhideAll:
        m_items.unhideAllAction();
        break;
    case MenuCommand::HideSelected:
    // The main-menu item commands share the action menu's handlers, so they act on the selection,
    // not on clicked objects.
    case MenuCommand::HideItemMainMenu:
        m_items.hideSelectedAction();
        break;
    case MenuCommand::UnhideSelected:
    case MenuCommand::UnhideItemMainMenu:
        m_items.unhideSelectedAction();
        break;
    case MenuCommand::RemoveSelected:
        m_items.removeSelectedAction();
        break;
    case MenuCommand::RemoveItem:
        m_items.removeItemAction();
        break;
    case MenuCommand::CancelAllOperations:
        m_items.cancelAllOperations();
        break;
    case MenuCommand::AddFile:
        m_items.addFileAction();
        break;
    case MenuCommand::AddNote:
        m_items.addNoteAction();
        break;
    case MenuCommand::CreateNewNoteFromMenu:
        m_items.addNote();
        break;
    case MenuCommand::HideMenu:
        m_items.hideMenuAction();
        break;
    case MenuCommand::UnhideMenu:
        m_items.unhideMenuAction();
        break;
    case MenuCommand::CancelMenu:
        m_items.cancelMenuAction();
        break;
    case MenuCommand::DontHideItem:
        m_items.dontHideItemAction();
        break;
    case MenuCommand::ShowInFinderMenu:
        m_items.showInFinderMenuAction();
        break;
    case MenuCommand::QuickLookMenu:
        m_items.quickLookMenuAction();
        break;
    case MenuCommand::DeleteNoteFromMenu:
        m_items.deleteNoteFromMenu();
        break;
    case MenuCommand::AddNewGroupFromMenu:
        m_groups.addNewGroupFromMenu(clickedRow);
        break;
    case MenuCommand::RenameGroup:
        m_groups.renameGroupByIndex(clickedRow);
        break;
    case MenuCommand::RemoveGroup:
        m_groups.removeGroupAtRow(clickedRow);
        break;
    case MenuCommand::HideAllInGroup:
        m_groups.hideAllInGroup(clickedRow);
        break;
    }
}

QMenu *MainWindowMenus::itemsContextMenu(int row)
{
    // The source row of an earlier source-list menu is dropped so that it does not feed this
    // menu's validation.
    m_clickedSourceRow = QPersistentModelIndex();
    m_items.setClickedRow(row);
    validateMenu(m_itemsMenu);
    return m_itemsMenu;
}

QMenu *MainWindowMenus::notesContextMenu(int row)
{
    m_clickedSourceRow = QPersistentModelIndex();
    m_items.setClickedRow(row);
    validateMenu(m_notesMenu);
    return m_notesMenu;
}

QMenu *MainWindowMenus::sourceListContextMenu(const QModelIndex &row)
{
    // Only the rows that show items or notes have a menu: not the headers nor the add-group rows.
    const QString cell = row.data(SourceListModel::CellIdentifierRole).toString();
    // Top-level rows (no valid parent) and any other cell kind get no menu, and nothing is
    // recorded for them.
    if (!row.parent().isValid() ||
        (cell != QLatin1String("DataCell") && cell != QLatin1String("TagDataCell") &&
         cell != QLatin1String("NoteDataCell")))
        return nullptr;
    // Clicked objects left from an earlier items or notes menu are dropped, so only the source row
    // drives this menu.
    m_items.setClickedRow(-1);
    m_clickedSourceRow = row;
    validateMenu(m_sourceMenu);
    return m_sourceMenu;
}

QMenu *MainWindowMenus::actionMenu()
{
    // The action menu works on the selection, so both kinds of recorded click are forgotten before
    // it is validated.
    forgetClicks();
    validateMenu(m_actionMenu);
    return m_actionMenu;
}

void MainWindowMenus::showAllMenu()
{
    QPushButton *button = m_controller.mainWindow()->actionMenuButton();
    // The menu opens at the button's left edge, 5 pixels below its bottom: for a 24-pixel-high
    // button that is (0, 29) in button coordinates.
    popUp(actionMenu(), button, QPoint(0, button->height() + 5));
}

void MainWindowMenus::popUp(QMenu *menu, QWidget *view, const QPoint &position)
{
    if (!menu)
        return;
    // The clicked row is forgotten once the chosen command (sent after the menu hides) has run.
    connect(
        menu, &QMenu::aboutToHide, this,
        [this] { QTimer::singleShot(0, this, &MainWindowMenus::forgetClicks); }, Qt::SingleShotConnection);
    menu->popup(view->mapToGlobal(position));
}

void MainWindowMenus::forgetClicks()
{
    m_items.setClickedRow(-1);
    m_clickedSourceRow = QPersistentModelIndex();
}

bool MainWindowMenus::eventFilter(QObject *watched, QEvent *event)
{
    // The event's type is looked at first: the window is not touched for the events of its destruction.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonDblClick)
        return QObject::eventFilter(watched, event);
    MainWindow *window = m_controller.mainWindow();
    if (type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Delete without modifiers forgets any recorded click, so RemoveItem works on the focused
        // list's selection; the key is consumed even when validation disables the command, so the
        // list never handles Delete itself.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            forgetClicks();
            if (validate(menutags::kDelete, MenuCommand::RemoveItem).enabled)
                perform(MenuCommand::RemoveItem);
            return true;
        }
        // The keyboard's press of an add-group row.
        SourceListView *sourceList = window->sourceList();
        // Return, Enter or Space on the source list's current add-group row creates a group; on
        // any other row the key goes on to the list.
        if (watched == sourceList &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            const std::optional<SourceListRow> row =
                m_controller.sourceListModel()->rowForIndex(sourceList->currentIndex());
            if (row && row->kind() == SourceListRow::Kind::NewGroup) {
                m_groups.addNewGroup(sourceList->currentIndex());
                return true;
            }
        }
    }
    // A double click on the notes list's empty space makes a note.
    if (type == QEvent::MouseButtonDblClick && watched == window->notesTable()->viewport()) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The position is in viewport coordinates, the coordinates indexAt expects.
        const int row = window->notesTable()->indexAt(mouse->position().toPoint()).row();
        // Only empty space (row -1) makes a note; a double click on a note row goes on to the
        // list's normal handling.
        if (row < 0) {
            m_controller.doubleClickNotesAction(row);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mainwindow
