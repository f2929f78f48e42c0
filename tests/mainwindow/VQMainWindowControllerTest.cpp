// The main window controller over a real vault manager and hide manager: its set-up, the switch between
// the items list and the notes list, the selections restored by the next controller, the search, the
// row switch and the window's frame settings.

#include "mainwindow/VQMainWindowController.h"

#include "ColourContrast.h"
#include "SourceListTestSupport.h"
#include "WidgetTestSupport.h"
#include "activity/FakeTime.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "mainwindow/commands/GroupCommands.h"
#include "mainwindow/frame/MainWindowFrame.h"
#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/lists/ItemRowDelegate.h"
#include "mainwindow/lists/VQItemCellView.h"
#include "mainwindow/notes/VQNotesSplitView.h"
#include "mainwindow/sorting/QXSortingPopUpButton.h"
#include "mainwindow/sorting/VQSortingController.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListNode.h"
#include "mainwindow/sourcelist/SourceListNodes.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/sourcelist/VQTagsReflector.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "mainwindow/window/MainWindow.h"
#include "notes/VQNotesVault.h"
#include "platform/timers/Timer.h"
#include "shared/VQPreferences.h"
#include "vault/thumbnails/ItemThumbnails.h"
#include "widgets/controls/VQStrokedButton.h"
#include "widgets/fields/QXExpandableSearchField.h"
#include "widgets/fields/QXStaticCancelSearchField.h"
#include "widgets/switch/VQSwitchButton.h"
#include "widgets/views/RowWidgetListView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSemaphore>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace sourcelisttest;

constexpr int kWaitMs = 30000;

// A hide that holds until it is cancelled.
class HeldOperation : public VQItemHideOperation
{
public:
    using VQItemHideOperation::VQItemHideOperation;

    uint hide() override
    {
        started.release();
        m_released.tryAcquire(1, kWaitMs);
        return isCancelled() ? Cancelled : Done;
    }
    void cancel() override
    {
        VQItemHideOperation::cancel();
        m_released.release();
    }

    QSemaphore started;

private:
    QSemaphore m_released;
};

using registrytest::AllowingDelegate;

class MainWindowControllerTest : public SourceListFixture
{
protected:
    void SetUp() override
    {
        SourceListFixture::SetUp();
        hideManager.setDelegate(&delegate);
    }
    void TearDown() override
    {
        controller.reset();
        SourceListFixture::TearDown();
    }

    VQMainWindowController::Services windowServices()
    {
        VQMainWindowController::Services s;
        s.vaultManager = manager.get();
        s.hideManager = &hideManager;
        s.preferences = &preferences;
        s.lock = [this] { ++locks; };
        s.trackViewIfNeeded = [this](const QString &screen) { screens.append(screen); };
        s.trackEvent = [this](const QVariantMap &event) {
            if (QThread::currentThread() != qApp->thread())
                ++eventsOffTheMainThread;
            workflow.append(event.value(QStringLiteral("ea")).toString() + QLatin1Char('/') +
                            event.value(QStringLiteral("el")).toString());
        };
        s.animations = time.services();
        s.revealPaths = [this](const QStringList &paths) { revealed.append(paths); };
        s.thumbnails = thumbnails;
        s.addFilesURLs = [this](const QStringList &paths, const VQVault::Ptr &, VQCategory *, const VQTag *) {
            added.append(paths);
            return addedItems ? addedItems(paths) : QList<VQItem::Ptr>();
        };
        return s;
    }

    // A new controller, loaded and shown.
    VQMainWindowController &load()
    {
        controller.reset();
        controller = std::make_unique<VQMainWindowController>(windowServices());
        controller->loadContents();
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window(), kWaitMs));
        return *controller;
    }

    MainWindow &window() { return *controller->mainWindow(); }
    SourceListModel &sourceModel() { return *controller->sourceListModel(); }
    QModelIndex selectedSourceRow()
    {
        const QModelIndexList rows = window().sourceList()->selectionModel()->selectedIndexes();
        return rows.isEmpty() ? QModelIndex() : rows.first();
    }
    void selectSourceRow(const QModelIndex &index)
    {
        window().sourceList()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    QList<int> selectedRows(QListView *list)
    {
        QList<int> rows;
        for (const QModelIndex &index : list->selectionModel()->selectedIndexes())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // An item as the intake adds it: it knows whether it hides at once.
    VQItem::Ptr addListedItem(const VQVault::Ptr &vault, const QString &name)
    {
        VQItem::Ptr item = addItem(vault, name);
        if (item)
            item->updateQuickHide();
        return item;
    }

    VQItemCellView *cellOf(const VQItem::Ptr &item)
    {
        const int row = controller->contentArrayController()->rowOfObject(item.get());
        EXPECT_GE(row, 0);
        VQItemCellView *cell = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                cell = qobject_cast<VQItemCellView *>(window().contentsTable()->rowWidget(row));
                return cell != nullptr;
            },
            kWaitMs));
        return cell;
    }

    mainwindowtest::FakeTime time;
    AllowingDelegate delegate;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    VQPreferences preferences{settings};
    std::unique_ptr<VQMainWindowController> controller;
    int locks = 0;
    std::atomic<int> eventsOffTheMainThread = 0;
    QStringList screens;
    QStringList workflow;
    QStringList revealed;
    QStringList added;
    // The items the intake makes of added files (none when unset).
    std::function<QList<VQItem::Ptr>(const QStringList &)> addedItems;
    // The thumbnails service the window is given (its own when null).
    vault::ItemThumbnails *thumbnails = nullptr;
};

TEST_F(MainWindowControllerTest, SetUpShowsTheFirstVaultsFilesAndSwitchesToNotesAndBack)
{
    VQVaultManager &m = unlocked();
    addItem(m.defaultVault(), QStringLiteral("plans.txt"));
    ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QStringLiteral("Groceries")));
    load();

    // Set-up: the first vault's "All Files" row, the items list, nothing saved yet.
    const QModelIndex allFiles = sourceModel().allFilesIndexOfVault(m.defaultVault().get());
    EXPECT_EQ(selectedSourceRow(), allFiles);
    EXPECT_EQ(window().contentContainer()->currentWidget(), window().filesView());
    EXPECT_EQ(controller->contentArrayController()->rowCount(), 1);
    EXPECT_FALSE(controller->isNotesVaultSelected());
    EXPECT_FALSE(controller->isTagsVaultSelected());
    EXPECT_FALSE(settings.contains(kVQSelectedVaultIndexKey));

    // The notes: the notes list beside the editor, the notes sorting, the selection saved.
    settings.setValue(kVQNotesListWidthKey, 150.0);
    controller->selectNotesVault();
    EXPECT_TRUE(controller->isNotesVaultSelected());
    EXPECT_EQ(window().contentContainer()->currentWidget(), window().notesView());
    EXPECT_TRUE(controller->sortingController()->notesAreActive());
    EXPECT_EQ(controller->contentArrayController()->rowCount(), 1);
    EXPECT_EQ(window().notesSplitView()->sizes().value(0), 150);
    const int notesIndex = int(controller->nodes()->indexOf(controller->nodes()->notesReflector()));
    EXPECT_EQ(settings.value(kVQSelectedVaultIndexKey).toInt(), notesIndex);
    EXPECT_EQ(settings.value(kVQSelectedCatIndexKey).toInt(), 0);

    // Moving the divider stores the notes list's width.
    QSplitterHandle *handle = window().notesSplitView()->handle(1);
    const QPoint middle = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle + QPoint(40, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(40, 0));
    const int moved = window().notesSplitView()->sizes().value(0);
    EXPECT_GT(moved, 150);
    EXPECT_EQ(settings.value(kVQNotesListWidthKey).toInt(), moved);

    // Back to the files.
    selectSourceRow(allFiles);
    EXPECT_FALSE(controller->isNotesVaultSelected());
    EXPECT_EQ(window().contentContainer()->currentWidget(), window().filesView());
    EXPECT_FALSE(controller->sortingController()->notesAreActive());
    EXPECT_EQ(settings.value(kVQSelectedVaultIndexKey).toInt(), 0);
}

// At its minimum size (the width of a small screen at a scale of 1.5) the command buttons still show
// their whole titles.
TEST_F(MainWindowControllerTest, AtItsMinimumSizeTheCommandsKeepTheirTitlesWhole)
{
    unlocked();
    load();
    MainWindow &w = window();
    w.resize(w.minimumSize());
    w.centralWidget()->layout()->activate();
    for (QPushButton *button :
         {w.addFileButton(), w.hideAllButton(), w.unhideAllButton(), w.actionMenuButton()}) {
        auto *stroked = qobject_cast<VQStrokedButton *>(button);
        ASSERT_TRUE(stroked);
        EXPECT_EQ(stroked->displayedTitle(), stroked->text())
            << stroked->width() << " wide, at least " << stroked->minimumSizeHint().width() << " "
            << w.width();
    }
}

// At its minimum size the open search field leaves the sort button its whole title beside it (the
// button's title was drawn over the field's cancel button, its arrow cut off); in a wider window the
// field has its whole width again.
TEST_F(MainWindowControllerTest, AtItsMinimumSizeTheOpenSearchLeavesTheSortButtonWhole)
{
    unlocked();
    load();
    MainWindow &w = window();
    w.resize(w.minimumSize());
    w.centralWidget()->layout()->activate();
    QXExpandableSearchField *search = w.expandableSearchField();
    search->focusSearchField();
    ASSERT_TRUE(search->searchIsActive());
    const auto expectApart = [&] {
        w.centralWidget()->layout()->activate();
        const QRect field = search->geometry();
        const QWidget *button = w.sortingButton();
        const QRect sort = button->geometry();
        EXPECT_LT(field.right(), sort.left())
            << field.right() << " over " << sort.left() << " at " << w.width();
        EXPECT_GE(sort.width(), button->sizeHint().width()) << w.width();
    };
    expectApart();

    w.resize(w.minimumSize() + QSize(400, 0));
    expectApart();
    EXPECT_EQ(search->width(), search->searchExpandedSize().width());

    // Narrowed again while open, and opened anew at the minimum size.
    w.resize(w.minimumSize());
    expectApart();
    search->collapseSearchFieldIfNeeded();
    search->focusSearchField();
    expectApart();
}

// The tags node starts as the preference says, its header button opens and closes it and stores that;
// a vault that mounts opens every node again, and after files were handed over it is selected.
TEST_F(MainWindowControllerTest, HeaderButtonsMountsAndAFreshDriveVault)
{
    ASSERT_TRUE(makeDriveVault(volume(QStringLiteral("Photos")), QStringLiteral("Photos.vvault")));
    VQVaultManager &m = unlocked();
    const VQItem::Ptr tagged = addItem(m.defaultVault(), QStringLiteral("a.txt"));
    tagItem(*tagged, QStringLiteral("Red"));
    ASSERT_TRUE(m.hasTags());
    preferences.setTagsGroupVisible(false);
    load();
    SourceListView *list = window().sourceList();
    const auto tagsNode = [&] { return sourceModel().indexOfNode(controller->nodes()->tagsReflector()); };
    EXPECT_FALSE(list->isExpanded(tagsNode()));

    Q_EMIT list->showHideClicked(tagsNode());
    EXPECT_TRUE(list->isExpanded(tagsNode()));
    EXPECT_TRUE(preferences.isTagsGroupVisible());
    Q_EMIT list->showHideClicked(tagsNode());
    EXPECT_FALSE(list->isExpanded(tagsNode()));
    EXPECT_FALSE(preferences.isTagsGroupVisible());
    // Another node's button stores nothing.
    const QModelIndex primary = sourceModel().allFilesIndexOfVault(m.defaultVault().get()).parent();
    Q_EMIT list->showHideClicked(primary);
    EXPECT_FALSE(list->isExpanded(primary));
    EXPECT_FALSE(preferences.isTagsGroupVisible());

    controller->addFiles({dir.file(QStringLiteral("home/b.txt"))});
    ASSERT_TRUE(m.mountVaultAtURL(volume(QStringLiteral("Photos")) + QStringLiteral("/Photos.vvault")));
    EXPECT_TRUE(list->isExpanded(tagsNode()));
    EXPECT_TRUE(list->isExpanded(primary));
    ASSERT_TRUE(controller->selectedVault());
    EXPECT_EQ(controller->selectedVault()->title(), QStringLiteral("VAULT ON PHOTOS"));
    EXPECT_FALSE(controller->isFreshDriveMounted());
}

// The next controller (the next unlock) comes back to the row and the list rows selected before.
// An empty list says what it lacks in the window's own words: no notes in the notes view.
TEST_F(MainWindowControllerTest, EmptyListsSayNoItemsOrNoNotes)
{
    unlocked();
    load();
    const auto placeholderOf = [](QAbstractItemView *list) {
        return list->viewport()->findChild<QLabel *>(QStringLiteral("placeholder"));
    };
    QLabel *items = placeholderOf(window().contentsTable());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->text(), QStringLiteral("No Items"));
    controller->selectNotesVault();
    QLabel *notes = placeholderOf(window().notesTable());
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->isVisible());
    EXPECT_EQ(notes->text(), QStringLiteral("No Notes"));
}

TEST_F(MainWindowControllerTest, TheNextControllerRestoresTheSelectedRowAndListRows)
{
    VQVaultManager &m = unlocked();
    for (const char *title : {"Groceries", "Travel", "Ideas"})
        ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QString::fromLatin1(title)));
    load();
    controller->selectNotesVault();
    QListView *notes = window().notesTable();
    notes->selectionModel()->select(notes->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    notes->selectionModel()->select(notes->model()->index(2, 0), QItemSelectionModel::Select);
    EXPECT_EQ(settings.value(kVQLastSavedNotesIndexesKey).toString(), QStringLiteral("1,2"));

    load();
    EXPECT_TRUE(controller->isNotesVaultSelected());
    EXPECT_EQ(selectedSourceRow(), sourceModel().allFilesIndexOfNode(controller->nodes()->notesReflector()));
    EXPECT_EQ(selectedRows(window().notesTable()), (QList<int>{1, 2}));
    // What was restored stays saved for the run after.
    EXPECT_EQ(settings.value(kVQLastSavedNotesIndexesKey).toString(), QStringLiteral("1,2"));

    // A stored row that is no longer listed leaves the first vault's "All Files" row.
    settings.setValue(kVQSelectedRowNameKey, QStringLiteral("a row no longer listed"));
    load();
    EXPECT_EQ(selectedSourceRow(), sourceModel().allFilesIndexOfVault(m.defaultVault().get()));
    EXPECT_TRUE(selectedRows(window().contentsTable()).isEmpty());

    // Settings of a version that kept only the row's place: the row at that place, if any.
    const int notesIndex = int(controller->nodes()->indexOf(controller->nodes()->notesReflector()));
    for (const int stored : {notesIndex, 9}) {
        SCOPED_TRACE(stored);
        settings.remove(kVQSelectedRowNameKey);
        settings.setValue(kVQSelectedVaultIndexKey, stored);
        settings.setValue(kVQSelectedCatIndexKey, 0);
        load();
        EXPECT_EQ(controller->isNotesVaultSelected(), stored == notesIndex);
    }
}

// A row is always selected: when the selected row leaves the source list (a stick pulled out, the last
// file of a tag gone, a group removed), the primary vault's "All Files" row (for a group: its node's
// first row) is selected and shown, never an empty list of a row no longer there. The next run comes
// back to the row by what it names: the stick's list when the stick is there, else "All Files", never
// the row that now stands at the stick's old place.
TEST_F(MainWindowControllerTest, ARowIsAlwaysSelectedAndTheNextRunComesBackToTheRowByName)
{
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    monitoredVolumes = {stick()};
    VQVaultManager &m = unlocked();
    ASSERT_EQ(m.vaults().size(), 2);
    const VQVault::Ptr stickVault = m.vaults().at(1);
    const QString stickFolder = stick() + QStringLiteral("/Stick.vvault");
    const VQItem::Ptr plans = addListedItem(m.defaultVault(), QStringLiteral("plans.txt"));
    tagItem(*plans, QStringLiteral("Red"));
    load();
    const auto allFilesOf = [&](const VQVault::Ptr &vault) {
        return sourceModel().allFilesIndexOfVault(vault.get());
    };
    const auto shownRows = [&] { return controller->contentArrayController()->rowCount(); };

    // The stick goes while its list is shown.
    selectSourceRow(allFilesOf(stickVault));
    ASSERT_EQ(shownRows(), 0);
    monitor->unmountVault(stickVault);
    EXPECT_EQ(selectedSourceRow(), allFilesOf(m.defaultVault()));
    EXPECT_EQ(shownRows(), 1) << "the primary vault's files, not an empty list";
    EXPECT_FALSE(controller->isTagsVaultSelected());
    // It comes back: the selection stays where it is.
    ASSERT_TRUE(m.mountVaultAtURL(stickFolder));
    const VQVault::Ptr remounted = m.vaults().at(1);
    EXPECT_EQ(selectedSourceRow(), allFilesOf(m.defaultVault()));
    EXPECT_EQ(shownRows(), 1);

    // The next run comes back to the stick's list, and to its group, by name.
    selectSourceRow(allFilesOf(remounted));
    load();
    EXPECT_EQ(selectedSourceRow(), allFilesOf(remounted));
    EXPECT_EQ(shownRows(), 0);
    const VQCategory::Ptr trips = m.defaultVault()->addCategoryWithTitle(QStringLiteral("Trips"));
    ASSERT_TRUE(trips);
    const VQCategory::Ptr work = m.defaultVault()->addCategoryWithTitle(QStringLiteral("Work"));
    ASSERT_TRUE(work);
    const auto rowOfGroup = [&](const VQCategory::Ptr &group) {
        const QModelIndex node = allFilesOf(m.defaultVault()).parent();
        for (int row = 0; row < sourceModel().rowCount(node); ++row) {
            const QModelIndex index = sourceModel().index(row, 0, node);
            if (sourceModel().rowForIndex(index)->category() == group.get())
                return index;
        }
        return QModelIndex();
    };
    selectSourceRow(rowOfGroup(work));
    ASSERT_TRUE(m.defaultVault()->removeCategory(trips));
    EXPECT_EQ(selectedSourceRow(), rowOfGroup(work)) << "a row above it went, the selection stays on it";
    load();
    EXPECT_EQ(selectedSourceRow(), rowOfGroup(work)) << "by name, not at the place it had";

    // The stick's list was left, and the stick is out at the next start: "All Files", not the row that
    // stands at the stick's place now (the tags).
    selectSourceRow(allFilesOf(remounted));
    controller.reset();
    monitor->unmountVault(remounted);
    load();
    EXPECT_EQ(selectedSourceRow(), allFilesOf(m.defaultVault()));
    EXPECT_EQ(shownRows(), 1);

    // A selected group that is removed: its node's first row; a selected tag whose last file goes:
    // the primary vault's "All Files".
    selectSourceRow(rowOfGroup(work));
    controller->groupCommands()->removeGroupAtRow(rowOfGroup(work));
    EXPECT_EQ(selectedSourceRow(), allFilesOf(m.defaultVault()));
    const QModelIndex tagRow = sourceModel().allFilesIndexOfNode(controller->nodes()->tagsReflector());
    ASSERT_TRUE(tagRow.isValid());
    selectSourceRow(tagRow);
    ASSERT_TRUE(controller->isTagsVaultSelected());
    ASSERT_TRUE(m.defaultVault()->removeItem(plans));
    ASSERT_FALSE(controller->nodes()->tagsReflector());
    EXPECT_EQ(selectedSourceRow(), allFilesOf(m.defaultVault()));
    EXPECT_FALSE(controller->isTagsVaultSelected());
}

// Only a row the user chose is saved. While a vault is taken down the list falls to rows of its own
// (a move of the primary vault takes the vault out of the list before the lock; a lock closes the notes
// before the window goes): those are never saved in the user's row's place, and the window after the
// unlock comes back to the row the user left.
TEST_F(MainWindowControllerTest, TheRowTheUserLeftComesBackAfterAVaultWasTakenDown)
{
    struct Case
    {
        const char *name;
        bool notes; // the user left the notes, else the primary vault's "All Files"
        std::function<void(VQVaultManager &)> takeDown;
    };
    const Case cases[] = {
        {"a move of the primary vault", false, [](VQVaultManager &m) { m.unloadDefaultVault(); }},
        {"a lock", true,
         [](VQVaultManager &m) {
             m.forgetPassword();
             m.closeBeforeLock();
         }},
    };
    VQVaultManager &m = unlocked();
    const VQItem::Ptr plans = addListedItem(m.defaultVault(), QStringLiteral("plans.txt"));
    addListedItem(m.defaultVault(), QStringLiteral("trips.txt"));
    tagItem(*plans, QStringLiteral("Work"));
    for (const char *title : {"Groceries", "Travel"})
        ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QString::fromLatin1(title)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load();
        const auto leftRow = [&] {
            return c.notes ? sourceModel().allFilesIndexOfNode(controller->nodes()->notesReflector())
                           : sourceModel().allFilesIndexOfVault(m.defaultVault().get());
        };
        // The user looks at another row (the tag "Work" stands first when the primary vault goes), then
        // goes to the row left.
        const QModelIndex before =
            c.notes ? sourceModel().allFilesIndexOfVault(m.defaultVault().get())
                    : sourceModel().allFilesIndexOfNode(controller->nodes()->tagsReflector());
        ASSERT_TRUE(before.isValid());
        selectSourceRow(before);
        selectSourceRow(leftRow());
        const QString leftName = sourceModel().nameForIndex(leftRow());
        ASSERT_EQ(settings.value(kVQSelectedRowNameKey).toString(), leftName);

        c.takeDown(m);
        EXPECT_TRUE(selectedSourceRow().isValid()) << "a row is still selected";
        EXPECT_NE(selectedSourceRow(), leftRow());
        EXPECT_EQ(settings.value(kVQSelectedRowNameKey).toString(), leftName);

        // The unlock: the window of the last lock goes, the vaults load again, a new window comes.
        controller.reset();
        ASSERT_TRUE(m.validateDefaultPassword(kPassword));
        ASSERT_TRUE(m.loadAllVaults());
        load();
        EXPECT_EQ(selectedSourceRow(), leftRow());
        EXPECT_EQ(controller->isNotesVaultSelected(), c.notes);
    }
}

// The vault that takes added files is shown, but that is the program's pick: the row the user chose stays
// saved. A stick's files are added (its vault made and mounted then, or there already), the stick is
// pulled (the list falls back to "All Files") and put back: every later unlock comes back to the user's
// row and its list's selection, not to the stick's list.
TEST_F(MainWindowControllerTest, TheVaultShownForAddedFilesDoesNotReplaceTheUsersRow)
{
    struct Case
    {
        const char *name;
        bool vaultMadeForTheFiles; // else the stick's vault is there and takes them
        bool notes;                // the user chose the notes, else the primary vault's "All Files"
    };
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    const QString stickFolder = stick() + QStringLiteral("/Stick.vvault");
    VQVaultManager &m = unlocked();
    addListedItem(m.defaultVault(), QStringLiteral("plans.txt"));
    addListedItem(m.defaultVault(), QStringLiteral("trips.txt"));
    for (const char *title : {"Groceries", "Travel"})
        ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QString::fromLatin1(title)));
    const auto stickVault = [&] { return m.vaults().size() > 1 ? m.vaults().last() : nullptr; };
    const Case cases[] = {
        {"a vault made for the files, the user on All Files", true, false},
        {"a vault made for the files, the user on the notes", true, true},
        {"the stick's vault there, the user on All Files", false, false},
        {"the stick's vault there, the user on the notes", false, true},
    };
    int photos = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.vaultMadeForTheFiles)
            ASSERT_TRUE(m.mountVaultAtURL(stickFolder));
        load();
        const auto usersRow = [&] {
            return c.notes ? sourceModel().allFilesIndexOfNode(controller->nodes()->notesReflector())
                           : sourceModel().allFilesIndexOfVault(m.defaultVault().get());
        };
        const auto shownList = [&] {
            return c.notes ? static_cast<QListView *>(window().notesTable()) : window().contentsTable();
        };
        // The user looks at the other row, then goes to theirs and selects the second row there.
        selectSourceRow(c.notes ? sourceModel().allFilesIndexOfVault(m.defaultVault().get())
                                : sourceModel().allFilesIndexOfNode(controller->nodes()->notesReflector()));
        selectSourceRow(usersRow());
        shownList()->selectionModel()->select(shownList()->model()->index(1, 0),
                                              QItemSelectionModel::ClearAndSelect);
        const QString usersName = sourceModel().nameForIndex(usersRow());
        ASSERT_EQ(settings.value(kVQSelectedRowNameKey).toString(), usersName);

        // A file of the stick is added; its vault takes it and is shown. A vault made for it joins the
        // list after the intake's call (queued), with the file.
        addedItems = [&](const QStringList &) {
            if (c.vaultMadeForTheFiles)
                return QList<VQItem::Ptr>();
            return QList<VQItem::Ptr>{
                addListedItem(stickVault(), QStringLiteral("photo %1.jpg").arg(++photos))};
        };
        controller->addFiles({stick() + QStringLiteral("/photo.jpg")});
        if (c.vaultMadeForTheFiles)
            ASSERT_TRUE(m.mountVaultAtURL(stickFolder));
        ASSERT_TRUE(stickVault());
        ASSERT_EQ(selectedSourceRow(), sourceModel().allFilesIndexOfVault(stickVault().get()));
        EXPECT_EQ(settings.value(kVQSelectedRowNameKey).toString(), usersName);

        // The stick is pulled out and put back.
        monitor->unmountVault(stickVault());
        ASSERT_TRUE(m.mountVaultAtURL(stickFolder));
        EXPECT_EQ(settings.value(kVQSelectedRowNameKey).toString(), usersName);

        // Each unlock comes back to the user's row and its list's selection.
        for (int unlock = 0; unlock < 2; ++unlock) {
            SCOPED_TRACE(unlock);
            load();
            EXPECT_EQ(selectedSourceRow(), usersRow());
            EXPECT_EQ(controller->isNotesVaultSelected(), c.notes);
            EXPECT_EQ(selectedRows(shownList()), QList<int>{1});
        }
        controller.reset();
        monitor->unmountVault(stickVault());
    }
}

TEST_F(MainWindowControllerTest, SearchTakesTheTextAsTypedSendsOneEventAndEndsWithTheSelection)
{
    VQVaultManager &m = unlocked();
    addItem(m.defaultVault(), QStringLiteral("it's mine.txt"));
    addItem(m.defaultVault(), QStringLiteral("its own.txt"));
    ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QStringLiteral("Groceries")));
    load();
    mainwindow::ContentArrayModel &content = *controller->contentArrayController();
    ASSERT_EQ(content.rowCount(), 2);

    QTest::keyClicks(window().searchField(), QStringLiteral("it's"));
    EXPECT_TRUE(controller->isFilterActive());
    EXPECT_EQ(controller->filterPredicateString(), QStringLiteral("it's"));
    ASSERT_EQ(content.rowCount(), 1);
    EXPECT_TRUE(content.objectAt(0).item()->originPath().endsWith(QStringLiteral("it's mine.txt")));
    EXPECT_EQ(workflow, QStringList{QStringLiteral("Search/Files")});

    // Another row ends the search; the next search is told again.
    controller->selectNotesVault();
    EXPECT_TRUE(window().searchField()->text().isEmpty());
    EXPECT_FALSE(controller->isFilterActive());
    EXPECT_EQ(content.rowCount(), 1);
    QTest::keyClicks(window().searchField(), QStringLiteral("gro"));
    EXPECT_EQ(content.rowCount(), 1);
    EXPECT_EQ(workflow, (QStringList{QStringLiteral("Search/Files"), QStringLiteral("Search/Notes")}));
}

// Ctrl+F goes into the search field from anywhere in the window with its text selected, so that typing
// replaces it; Tab goes on from the field to the sort button, whose keys drop its menu.
TEST_F(MainWindowControllerTest, ControlFFindsAndTabReachesTheSortButton)
{
    VQVaultManager &m = unlocked();
    addItem(m.defaultVault(), QStringLiteral("a.txt"));
    load();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window(), kWaitMs));
    VQSearchField *field = window().searchField();
    field->setText(QStringLiteral("old"));
    window().contentsTable()->setFocus();

    QTest::keyClick(window().contentsTable(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), QStringLiteral("old"));
    QTest::keyClicks(field, QStringLiteral("a."));
    EXPECT_EQ(controller->filterPredicateString(), QStringLiteral("a."));

    QTest::keyClick(field, Qt::Key_Tab);
    QXSortingPopUpButton *sort = window().sortingButton();
    ASSERT_TRUE(sort->hasFocus());
    QTest::keyClick(sort, Qt::Key_Space);
    QMenu *menu = controller->sortingController()->menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, kWaitMs));
    menu->hide();
}

// The source list (the keyboard's way to groups, tags and notes), the items list and the notes list show
// when they have the keys, whether or not a row is selected; on the white lists the ring stands out as it
// does on the dark source list (3:1 beside the list's inside, across its left edge half way down).
TEST_F(MainWindowControllerTest, TheListsShowWhenTheyHaveTheKeyboardFocus)
{
    const auto expectRingStandsOut = [](QAbstractScrollArea *list, const char *where) {
        ASSERT_TRUE(list->hasFocus()) << where;
        const QImage shot = list->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QColor inside = list->viewport()->palette().color(list->viewport()->backgroundRole());
        double best = 1;
        for (int x = 0; x <= int(4 * ratio); ++x)
            best = std::max(best, testsupport::contrastRatio(shot.pixelColor(x, shot.height() / 2), inside));
        EXPECT_GE(best, 3.0) << where << ": the focus ring hardly shows";
    };
    VQVaultManager &m = unlocked();
    addItem(m.defaultVault(), QStringLiteral("a.txt"));
    ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QStringLiteral("Groceries")));
    load();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window(), kWaitMs));
    ASSERT_TRUE(selectedSourceRow().isValid());
    testsupport::expectShowsFocus(window().sourceList(), "source list");
    QTest::keyClick(window().sourceList(), Qt::Key_Down);
    testsupport::expectShowsFocus(window().sourceList(), "source list, arrows used");
    expectRingStandsOut(window().sourceList(), "source list");
    window().contentsTable()->clearSelection();
    testsupport::expectShowsFocus(window().contentsTable(), "items list, nothing selected");
    expectRingStandsOut(window().contentsTable(), "items list");
    window().contentsTable()->selectionModel()->select(controller->contentArrayController()->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect);
    testsupport::expectShowsFocus(window().contentsTable(), "items list, a row selected");
    controller->selectNotesVault();
    testsupport::expectShowsFocus(window().notesTable(), "notes list");
    expectRingStandsOut(window().notesTable(), "notes list");
}

// A key held down in the source list steps its type-ahead between "All Files" and "All Notes" at each
// repeat. Keys that come faster than the window follows (all of them before the next turn of the event
// loop) build the content once, for the row they leave selected; a key at a time is shown at each key.
TEST_F(MainWindowControllerTest, KeysThatMoveTheSourceListSelectionBuildTheContentOncePerSettledRow)
{
    VQVaultManager &m = unlocked();
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")})
        addListedItem(m.defaultVault(), name);
    ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QStringLiteral("Groceries")));
    load();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window(), kWaitMs));
    const QModelIndex allFiles = sourceModel().allFilesIndexOfVault(m.defaultVault().get());
    const QModelIndex allNotes = sourceModel().allFilesIndexOfNode(controller->nodes()->notesReflector());
    ASSERT_EQ(selectedSourceRow(), allFiles);
    window().sourceList()->setFocus();
    // What a shown row costs: the pane switched (the items or the notes) and the row saved (a settings
    // write, with the file flushed to the disk).
    int paneSwitches = 0;
    QObject::connect(window().contentContainer(), &QStackedWidget::currentChanged, controller.get(),
                     [&paneSwitches] { ++paneSwitches; });
    int rowsSaved = 0;
    QObject::connect(&settings, &platform::Settings::valueChanged, controller.get(),
                     [&rowsSaved](const QString &key) {
                         if (key == kVQSelectedRowNameKey)
                             ++rowsSaved;
                     });

    struct Case
    {
        const char *what;
        int keys;
        bool oneKeyPerTurn;
        int paneSwitches; // expected
        int rowsSaved;    // expected
    };
    const Case cases[] = {
        {"an odd burst: to the other row", 201, false, 1, 1},
        {"an even burst: back to the same row", 200, false, 0, 1},
        {"one key at a time", 3, true, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool onNotes = controller->isNotesVaultSelected() != (c.keys % 2 == 1);
        paneSwitches = 0;
        rowsSaved = 0;
        for (int key = 0; key < c.keys; ++key) {
            QTest::keyClick(window().sourceList(), Qt::Key_A);
            if (c.oneKeyPerTurn) {
                QCoreApplication::processEvents();
                EXPECT_EQ(controller->isNotesVaultSelected(), selectedSourceRow() == allNotes)
                    << "key " << key;
            }
        }
        QCoreApplication::processEvents();
        // The type-ahead still selects, and the window shows the row it selected.
        ASSERT_EQ(selectedSourceRow(), onNotes ? allNotes : allFiles);
        EXPECT_EQ(controller->isNotesVaultSelected(), onNotes);
        EXPECT_EQ(window().contentContainer()->currentWidget(),
                  onNotes ? static_cast<QWidget *>(window().notesView()) : window().filesView());
        EXPECT_EQ(controller->sortingController()->notesAreActive(), onNotes);
        EXPECT_EQ(controller->contentArrayController()->rowCount(), onNotes ? 1 : 3);
        EXPECT_EQ(settings.value(kVQSelectedRowNameKey).toString(),
                  sourceModel().nameForIndex(onNotes ? allNotes : allFiles));
        // A burst shows and saves the row it ends on, once; a key at a time, every row.
        EXPECT_EQ(paneSwitches, c.paneSwitches);
        EXPECT_EQ(rowsSaved, c.rowsSaved);
    }
}

// Each row's switch shows its track, not the knob alone: the track's edge stands out from the row behind
// it as a control's outline must, whether the row is selected (the list focused or not) or not.
TEST_F(MainWindowControllerTest, TheSwitchShowsItsTrackOnASelectedRowAndOnAnOtherRow)
{
    VQVaultManager &m = unlocked();
    addItem(m.defaultVault(), QStringLiteral("a.txt"));
    addItem(m.defaultVault(), QStringLiteral("b.txt"));
    load();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window(), kWaitMs));
    widgets::RowWidgetListView *list = window().contentsTable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowWidgetCount() == 2; }, kWaitMs));
    list->setCurrentIndex(list->model()->index(0, 0));
    list->setFocus();

    for (const bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "list focused" : "list not focused");
        if (!focused)
            window().searchField()->setFocus();
        const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = shot.devicePixelRatio();
        if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
            shot.save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") +
                      QStringLiteral("/switch-rows-%1.png").arg(focused ? u"focused" : u"unfocused"));
        for (const int row : {0, 1}) {
            SCOPED_TRACE(row == 0 ? "the selected row" : "another row");
            auto *cell = qobject_cast<VQItemCellView *>(list->rowWidget(row));
            ASSERT_TRUE(cell);
            VQSwitchButton *button = cell->processButton();
            const QPointF origin = button->mapTo(list->viewport(), QPoint(0, 0));
            const QRectF track = VQSwitchButton::kBarRect.translated(origin);
            const QRectF knob = button->knobRect().translated(origin);
            // Behind the track: the row just left of the switch, at the track's middle height.
            const QColor behind =
                shot.pixelColor((QPointF(track.left() - 3, track.center().y()) * ratio).toPoint());
            // The track's top edge beside the knob, where only the track is drawn.
            const bool knobRight = knob.center().x() > track.center().x();
            const qreal from = knobRight ? track.left() + 4 : knob.right() + 2;
            const qreal to = knobRight ? knob.left() - 2 : track.right() - 4;
            ASSERT_GT(to, from);
            const QRectF edgeArea(from, track.top() - 1, to - from, 3);
            const QRect edge(QRectF(edgeArea.topLeft() * ratio, edgeArea.size() * ratio).toRect());
            EXPECT_GE(testsupport::textContrast(shot, edge, behind), 3.0)
                << "behind " << behind.name().toStdString();
        }
    }
}

// Escape in the search field ends the search and hands the keys to the list, where the arrows move the
// selection; a selected row is drawn, brighter while the list has the focus.
TEST_F(MainWindowControllerTest, EscapeEndsTheSearchAndTheArrowsMoveAVisibleSelection)
{
    VQVaultManager &m = unlocked();
    addItem(m.defaultVault(), QStringLiteral("a.txt"));
    addItem(m.defaultVault(), QStringLiteral("b.txt"));
    addItem(m.defaultVault(), QStringLiteral("c.txt"));
    load();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window(), kWaitMs));
    mainwindow::ContentArrayModel &content = *controller->contentArrayController();
    widgets::RowWidgetListView *list = window().contentsTable();
    window().searchField()->setFocus();
    QTest::keyClicks(window().searchField(), QStringLiteral("b."));
    ASSERT_EQ(content.rowCount(), 1);

    QTest::keyClick(window().searchField(), Qt::Key_Escape);
    EXPECT_TRUE(window().searchField()->text().isEmpty());
    EXPECT_FALSE(controller->isFilterActive());
    EXPECT_EQ(content.rowCount(), 3);
    ASSERT_TRUE(list->hasFocus());

    QTest::keyClick(list, Qt::Key_Down);
    const int first = list->currentIndex().row();
    EXPECT_EQ(selectedRows(list), QList<int>{first});
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selectedRows(list), QList<int>{first + 1});
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(selectedRows(list), QList<int>{first});

    // What the list paints under the selected row's cell: the selection's outline, where an unselected
    // row shows the plain background.
    const auto outlinePixel = [&](int row) {
        const QRect bounds = list->visualRect(content.index(row, 0));
        const QRectF outline = mainwindow::ItemRowDelegate::selectionRect(bounds);
        const QImage image = list->viewport()->grab().toImage();
        return image.pixelColor(int(outline.left()), int(outline.center().y()));
    };
    const QColor selected = outlinePixel(first);
    const QColor plain = outlinePixel(first + 1);
    EXPECT_NE(selected, plain);
    const QColor stroke = QColor::fromRgbF(0.5f, 0.54f, 0.61f);
    EXPECT_NEAR(selected.red(), stroke.red(), 40);
    EXPECT_NEAR(selected.green(), stroke.green(), 40);
    EXPECT_NEAR(selected.blue(), stroke.blue(), 40);
}

// The keyboard acts only on what the user sees: a list scrolled to its last row (as after a drop) shows
// a row cut at its edge. Tab from the source list goes over the rows' switches; each switch it reaches
// has its whole row in view, the cut one brought in, before Space hides that row's item.
TEST_F(MainWindowControllerTest, TabToTheSwitchOfARowCutAtTheListsEdgeBringsTheRowIntoView)
{
    VQVaultManager &m = unlocked();
    for (int i = 0; i < 30; ++i)
        addListedItem(m.defaultVault(), QStringLiteral("file %1.txt").arg(i, 2, 10, QLatin1Char('0')));
    load();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window(), kWaitMs));
    mainwindow::ContentArrayModel &content = *controller->contentArrayController();
    ASSERT_EQ(content.rowCount(), 30);
    widgets::RowWidgetListView *list = window().contentsTable();
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Rows that fit the list exactly: half a row up, so that the last one is cut.
    if (list->viewport()->height() % mainwindow::ItemRowDelegate::kRowHeight == 0)
        bar->setValue(bar->maximum() - mainwindow::ItemRowDelegate::kRowHeight / 2);
    const auto wholeInView = [&](int row) {
        return list->viewport()->rect().contains(list->visualRect(content.index(row, 0)));
    };
    int cut = -1;
    for (int row = 0; row < content.rowCount() && cut < 0; ++row) {
        if (list->visualRect(content.index(row, 0)).intersects(list->viewport()->rect()) && !wholeInView(row))
            cut = row;
    }
    ASSERT_GE(cut, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->rowWidget(cut) != nullptr; }, kWaitMs));

    window().sourceList()->setFocus(Qt::TabFocusReason);
    VQSwitchButton *reached = nullptr;
    for (int stop = 0; stop < 80 && !reached; ++stop) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto *button = qobject_cast<VQSwitchButton *>(QApplication::focusWidget());
        auto *cell = button ? qobject_cast<VQItemCellView *>(button->parentWidget()) : nullptr;
        if (!cell)
            continue;
        const int row = content.rowOfObject(cell->item());
        EXPECT_TRUE(wholeInView(row)) << "the switch of row " << row << " has the keys out of sight";
        if (row == cut)
            reached = button;
    }
    ASSERT_TRUE(reached) << "Tab never reached the switch of the cut row " << cut;
    const VQItem::Ptr item = content.objectAt(cut).item();
    ASSERT_TRUE(item);
    QTest::keyClick(reached, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->isHidden() && !hideManager.isProcessing(); }, kWaitMs));
}

TEST_F(MainWindowControllerTest, TheRowSwitchHidesUnhidesAndRevealsThroughTheHideManager)
{
    VQVaultManager &m = unlocked();
    const VQItem::Ptr item = addListedItem(m.defaultVault(), QStringLiteral("plans.txt"));
    const QString origin = item->originPath();
    preferences.setShouldAutoRevealFromMainApp(true);
    load();

    QTest::mouseClick(cellOf(item)->processButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->isHidden() && !hideManager.isProcessing(); }, kWaitMs));
    EXPECT_FALSE(QFile::exists(origin));
    EXPECT_EQ(workflow, QStringList{QStringLiteral("Hide Selected/Switch")});
    EXPECT_TRUE(screens.contains(QStringLiteral("Main View")));

    QTest::mouseClick(cellOf(item)->processButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item->isHidden() && !revealed.isEmpty(); }, kWaitMs))
        << workflow.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFile::exists(origin));
    EXPECT_EQ(revealed, QStringList{origin});
    EXPECT_EQ(workflow, (QStringList{QStringLiteral("Hide Selected/Switch"),
                                     QStringLiteral("Unhide Selected/Switch")}));
}

// The unhide's completion comes on a worker of the hide manager: the reveal and its event follow on the
// main thread.
TEST_F(MainWindowControllerTest, ADoubleClickOnAHiddenItemUnhidesItThenRevealsItFromTheMainThread)
{
    VQVaultManager &m = unlocked();
    const VQItem::Ptr item = addItem(m.defaultVault(), QStringLiteral("plans.txt"));
    const QString origin = item->originPath();
    load();
    hideManager.hideItems({item});
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->isHidden() && !hideManager.isProcessing(); }, kWaitMs));

    controller->doubleClickRowAction(-1);
    controller->doubleClickRowAction(1);
    EXPECT_TRUE(workflow.isEmpty());

    controller->doubleClickRowAction(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revealed.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(item->isHidden());
    EXPECT_TRUE(QFile::exists(origin));
    EXPECT_EQ(revealed, QStringList{origin});
    EXPECT_EQ(workflow, (QStringList{QStringLiteral("Unhide Selected/Double Click"),
                                     QStringLiteral("Reveal in Finder/Double Click")}));
    EXPECT_EQ(eventsOffTheMainThread, 0);
}

TEST_F(MainWindowControllerTest, TheSwitchOfABusyItemCancelsItsOperationAndStartsNothing)
{
    VQVaultManager &m = unlocked();
    const VQItem::Ptr item = addListedItem(m.defaultVault(), QStringLiteral("plans.txt"));
    load();

    std::shared_ptr<HeldOperation> held;
    hideManager.setOperationFactory([&](const VQItem::Ptr &forItem, uint direction) {
        held =
            std::make_shared<HeldOperation>(forItem, m.defaultVault(), VQHideOperation::Direction(direction));
        return held;
    });
    cellOf(item)->processButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held && held->started.available() > 0 && held->isExecuting(); },
                                kWaitMs));
    held.reset();

    cellOf(item)->processButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hideManager.isProcessing(); }, kWaitMs));
    EXPECT_FALSE(held) << "the second press started an operation";
    EXPECT_FALSE(item->isHidden());
    EXPECT_EQ(workflow, QStringList{QStringLiteral("Hide Selected/Switch")});
}

// A press on the cancel button of a run that has ended, before the switch heard of its end, finds
// nothing to cancel: it never turns into the opposite request.
TEST_F(MainWindowControllerTest, TheCancelButtonOfARunThatHasEndedStartsNothing)
{
    VQVaultManager &m = unlocked();
    const VQItem::Ptr item = addListedItem(m.defaultVault(), QStringLiteral("plans.txt"));
    item->setQuickHide(false);
    load();
    VQSwitchButton *button = cellOf(item)->processButton();
    button->setProcessing(true, false); // as shown until the end of the run is announced
    ASSERT_TRUE(button->isProcessing());
    button->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(hideManager.isProcessing());
    EXPECT_FALSE(item->isHidden());
    EXPECT_TRUE(workflow.isEmpty());
}

TEST_F(MainWindowControllerTest, TheWindowTakesItsStoredFrameAndTheLockButtonLocks)
{
    unlocked();
    settings.setValue(kVQDepotWindowBoundsKey, QStringLiteral("{{0, 0}, {640, 420}}"));
    settings.setValue(QStringLiteral("GateWindowCenterPosition"), QStringLiteral("{{400, 300}, {0, 0}}"));
    const std::optional<QRect> stored = mainwindow::MainWindowFrame::storedFrame(settings, QSize());
    ASSERT_TRUE(stored);
    load();
    EXPECT_EQ(window().size(), stored->size());

    QTest::mouseClick(window().lockButton(), Qt::LeftButton);
    EXPECT_EQ(locks, 1);
    EXPECT_FALSE(window().lockButton()->isEnabled());
    EXPECT_EQ(workflow, QStringList{QStringLiteral("Lock Velmo/Button")});

    // Files handed over end any search and go to the intake.
    QTest::keyClicks(window().searchField(), QStringLiteral("x"));
    controller->addFiles({QStringLiteral("/tmp/a")});
    EXPECT_TRUE(window().searchField()->text().isEmpty());
    EXPECT_TRUE(controller->isFreshDriveMounted());
    EXPECT_EQ(added, QStringList{QStringLiteral("/tmp/a")});
}

} // namespace

namespace {

using testsupport::textContrast;

QRect rectIn(QWidget *window, QWidget *widget, const QRect &rect)
{
    return QRect(widget->mapTo(window, rect.topLeft()), rect.size());
}

} // namespace

// The source list's rows, the search field's placeholder and the sort button are drawn light: each stands
// on the window's dark background.
TEST_F(MainWindowControllerTest, TheSourceListSearchAndSortingAreReadableOnTheirBackground)
{
    VQVaultManager &m = unlocked();
    addItem(m.defaultVault(), QStringLiteral("plans.txt"));
    load();
    MainWindow &w = window();
    w.expandableSearchField()->activateSearchFieldAnimated(false);
    w.searchField()->clearFocus();
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), w.size());
    if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
        shot.save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") + QStringLiteral("/main-offscreen.png"));

    SourceListView *list = w.sourceList();
    const QModelIndex allFiles = sourceModel().allFilesIndexOfVault(m.defaultVault().get());
    const QModelIndex vault = allFiles.parent();
    for (const QModelIndex &row : {vault, allFiles}) {
        SCOPED_TRACE(row.data().toString().toStdString());
        const QRect area = rectIn(&w, list->viewport(), list->visualRect(row));
        // Left of the rows' text (and of the selection's frame): the list's background.
        const QColor background = shot.pixelColor(area.left() + 2, area.center().y());
        EXPECT_LT(background.lightnessF(), 0.4) << "a dark strip behind the list";
        const QRect text(area.left() + 10, area.top() + 2, 100, area.height() - 4);
        EXPECT_GE(textContrast(shot, text, background), row == allFiles ? 4.5 : 3.0);
    }

    VQSearchField *search = w.searchField();
    ASSERT_TRUE(search->text().isEmpty());
    const QRect field = rectIn(&w, search, search->rect());
    const QColor fieldBackground = shot.pixelColor(field.right() - 4, field.center().y());
    const QRect placeholder(field.left() + 24, field.top() + 3,
                            search->fontMetrics().horizontalAdvance(search->placeholderText()),
                            field.height() - 6);
    EXPECT_GE(textContrast(shot, placeholder, fieldBackground), 3.0) << "the placeholder";

    QWidget *sort = w.sortingButton();
    const QRect button = rectIn(&w, sort, sort->rect());
    const QColor buttonBackground = shot.pixelColor(button.left() + 1, button.top() + 1);
    EXPECT_GE(textContrast(shot, button.adjusted(4, 2, -4, -2), buttonBackground), 4.5) << "the sort button";
}

// The window fits a small screen (offscreen: 800x600), and at its minimum size every control is whole
// inside it.
TEST_F(MainWindowControllerTest, TheWindowFitsTheScreenAndKeepsEveryControlAtItsMinimumSize)
{
    unlocked();
    load();
    MainWindow &w = window();
    const QRect available = w.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(QRect(w.pos(), w.size())))
        << "on a screen of " << available.width() << "x" << available.height();

    w.resize(w.minimumSize());
    QCoreApplication::processEvents();
    ASSERT_EQ(w.size(), w.minimumSize());
    EXPECT_LE(w.minimumWidth(), 533) << "an 800x600 screen at a scale of 1.5";
    EXPECT_LE(w.minimumHeight(), 400 - 40) << "an 800x600 screen at a scale of 1.5, less a title bar";
    QXExpandableSearchField *search = w.expandableSearchField();
    ASSERT_FALSE(search->searchIsActive());
    for (QWidget *control : std::initializer_list<QWidget *>{
             w.sourceList(), w.lockButton(), search->searchButton(), w.sortingButton(), w.contentsTable()}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(control->isVisible());
        const QRect area = rectIn(&w, control, control->rect());
        EXPECT_TRUE(w.rect().contains(area));
        EXPECT_GE(area.width(), control->minimumSizeHint().width());
        EXPECT_GE(area.height(), std::min(control->minimumSizeHint().height(), 20));
    }

    // Expanded, the field takes the button's place and fits as well.
    search->activateSearchFieldAnimated(false);
    QCoreApplication::processEvents();
    QWidget *field = w.searchField();
    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(search->searchButton()->isVisible());
    EXPECT_TRUE(w.rect().contains(rectIn(&w, field, field->rect())));
    EXPECT_GE(field->width(), QXExpandableSearchField::kDefaultExpandedSize.width());
}

// Only the rows on screen read their items' thumbnails; the pictures go when a vault goes.
TEST_F(MainWindowControllerTest, OnlyRowsOnScreenReadThumbnailsAndTheyGoWithAVault)
{
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    monitoredVolumes = {stick()};
    VQVaultManager &m = unlocked();
    ASSERT_EQ(m.vaults().size(), 2);
    constexpr int kItems = 80;
    for (int i = 0; i < kItems; ++i)
        ASSERT_TRUE(
            addListedItem(m.defaultVault(), QStringLiteral("file%1.txt").arg(i, 2, 10, QLatin1Char('0'))));
    std::atomic<int> reads = 0;
    vault::ItemThumbnails service(vault::ItemThumbnails::kDefaultBudget,
                                  [&](const VQItem::StoredThumbnail &) -> std::optional<QByteArray> {
                                      ++reads;
                                      return QByteArray();
                                  });
    thumbnails = &service;
    load();
    widgets::RowWidgetListView *list = window().contentsTable();
    ASSERT_EQ(controller->contentArrayController()->rowCount(), kItems);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->rowWidgetCount() > 0 && service.cachedCount() >= list->rowWidgetCount(); },
        kWaitMs));
    EXPECT_LT(list->rowWidgetCount(), kItems) << "the window shows only some of the rows";
    EXPECT_EQ(reads.load(), service.cachedCount()) << "each shown row read once";
    EXPECT_LT(reads.load(), kItems) << "rows never shown are never read";

    monitor->unmountVault(m.vaults().at(1));
    EXPECT_EQ(service.cachedCount(), 0);
}
