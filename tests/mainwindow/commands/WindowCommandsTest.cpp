// The main window's commands over a real vault manager, hide manager and intake worker, with scripted
// alerts and a scripted file chooser: adding files into the selected group or tag, a new group renamed
// in place, removing a group (keep, remove, cancel, and an unhide that fails), the context menus on the
// clicked row or the selection, hide and unhide all of the filtered list, new notes, and Quick Look's
// preview panel.

#include "../SourceListTestSupport.h"
#include "../activity/FakeTime.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "engine/intake/VQAddRemoveItemsWorker.h"
#include "mainwindow/VQMainWindowController.h"
#include "mainwindow/commands/FileChooser.h"
#include "mainwindow/commands/GroupCommands.h"
#include "mainwindow/commands/ItemCommands.h"
#include "mainwindow/commands/MainWindowMenus.h"
#include "mainwindow/counters/VQHiddenCounterControl.h"
#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/lists/RowLooks.h"
#include "mainwindow/lists/VQItemCellView.h"
#include "mainwindow/preview/ItemsPreview.h"
#include "mainwindow/preview/VQPreviewPanelController.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/sourcelist/VQAddButtonCellView.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "mainwindow/window/MainWindow.h"
#include "notes/VQNoteCategory.h"
#include "notes/VQNotesVault.h"
#include "shared/TKFileSizer.h"
#include "shared/VQPreferences.h"
#include "vault/VQCategory.h"
#include "vault/VQHideOperation.h"
#include "vault/tags/VQTag.h"
#include "widgets/fields/QXExpandableSearchField.h"
#include "widgets/fields/QXStaticCancelSearchField.h"
#include "widgets/switch/VQSwitchButton.h"
#include "widgets/views/RowWidgetListView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>
#include <utility>

namespace {

using namespace sourcelisttest;
using mainwindow::ListObject;
using mainwindow::MenuCommand;

constexpr int kWaitMs = 30000;

class ScriptedFileChooser : public mainwindow::FileChooser
{
public:
    void chooseFilesAndFolders(QWidget *parent, std::function<void(const QStringList &)> done) override
    {
        parents.append(parent);
        if (answer)
            done(*answer);
    }
    std::optional<QStringList> answer; // nothing: the user cancels
    QList<QWidget *> parents;
};

// An unhide that fails: the item stays hidden.
class FailingUnhide : public VQItemHideOperation
{
public:
    using VQItemHideOperation::VQItemHideOperation;
    uint unhide() override { return Failed; }
};

struct AddCall
{
    VQVault *vault;
    VQCategory *category;
    const VQTag *tag;
};

class WindowCommandsTest : public SourceListFixture
{
protected:
    void SetUp() override
    {
        SourceListFixture::SetUp();
        hideManager.setDelegate(&delegate);
        ASSERT_TRUE(m_translator.load(QStringLiteral(":/translations/velmo_en.qm")));
        QCoreApplication::installTranslator(&m_translator);
    }
    void TearDown() override
    {
        controller.reset();
        QCoreApplication::removeTranslator(&m_translator);
        SourceListFixture::TearDown();
    }

    VQAddRemoveItemsWorker worker()
    {
        VQAddRemoveItemsWorker::Services s;
        s.hideManager = &hideManager;
        s.vaultManager = manager.get();
        s.settings = &settings;
        s.trackEvent = [](const QVariantMap &) {};
        s.delay = [] {};
        return VQAddRemoveItemsWorker(s);
    }

    VQMainWindowController::Services windowServices()
    {
        VQMainWindowController::Services s;
        s.vaultManager = manager.get();
        s.hideManager = &hideManager;
        s.preferences = &preferences;
        s.lock = [] {};
        s.trackViewIfNeeded = [](const QString &) {};
        s.trackEvent = [this](const QVariantMap &event) {
            QString line = event.value(QStringLiteral("ea")).toString();
            if (event.contains(QStringLiteral("el")))
                line += QLatin1Char('/') + event.value(QStringLiteral("el")).toString();
            workflow.append(line);
        };
        s.animations = time.services();
        s.revealPaths = [this](const QStringList &paths) { revealed.append(paths); };
        s.addFilesURLs = [this](const QStringList &paths, const VQVault::Ptr &vault, VQCategory *category,
                                const VQTag *tag) {
            addCalls.append({vault.get(), category, tag});
            return worker().addFilesURLs(paths, vault, category, tag, true);
        };
        s.removeItems = [this](const QList<VQItem::Ptr> &items, std::function<void()> completion) {
            removals.append(items);
            worker().removeItems(items, std::move(completion));
        };
        s.fileChooser = &chooser;
        s.isLocked = [this] { return appLocked; };
        return s;
    }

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
    mainwindow::ContentArrayModel &content() { return *controller->contentArrayController(); }
    mainwindow::MainWindowMenus &menus() { return *controller->menus(); }
    void selectSourceRow(const QModelIndex &index)
    {
        window().sourceList()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    // The row of a source-list object under its node.
    QModelIndex rowOf(const QObject *object)
    {
        for (int n = 0; n < sourceModel().rowCount(); ++n) {
            const QModelIndex node = sourceModel().index(n, 0);
            for (int r = 0; r < sourceModel().rowCount(node); ++r) {
                const QModelIndex row = sourceModel().index(r, 0, node);
                if (row.data(SourceListModel::RepresentedObjectRole).value<QObject *>() == object)
                    return row;
            }
        }
        return {};
    }
    QModelIndex selectedSourceRow()
    {
        const QModelIndexList rows = window().sourceList()->selectionModel()->selectedIndexes();
        return rows.isEmpty() ? QModelIndex() : rows.first();
    }
    QList<int> selectedRows(QListView *list)
    {
        QList<int> rows;
        for (const QModelIndex &index : list->selectionModel()->selectedIndexes())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static QAction *actionOf(QMenu *menu, MenuCommand command)
    {
        for (QAction *action : menu->actions()) {
            if (mainwindow::menuItemCommand(action) == command)
                return action;
        }
        ADD_FAILURE() << "no such item";
        return nullptr;
    }
    bool idle() { return !hideManager.isProcessing(); }
    static QImage redPicture()
    {
        QImage red(64, 64, QImage::Format_ARGB32);
        red.fill(Qt::red);
        return red;
    }
    // A visible item of a red picture saved at `origin` (5000 bytes as the vault records it).
    VQItem::Ptr redPictureItem(const VQVault::Ptr &vault, const QString &origin)
    {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(origin).path()) && redPicture().save(origin));
        VQItem::Ptr item = vault->addItemWithOriginURL(origin, nullptr, 5000, false);
        EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
        return item;
    }
    // The colour in the middle of the preview panel's picture; invalid without a picture.
    QColor centreOfPreviewPicture()
    {
        const QImage shown = controller->itemsPreview()->panel()->iconLabel()->pixmap().toImage();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    }
    void hideAndWait(const QList<VQItem::Ptr> &items)
    {
        hideManager.hideItems(items);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return idle() &&
                       std::all_of(items.begin(), items.end(), [](auto &i) { return i->isHidden(); });
            },
            kWaitMs));
    }
    VQItem::Ptr itemInGroup(const VQVault::Ptr &vault, const VQCategory::Ptr &group, const QString &name)
    {
        VQItem::Ptr item = addItem(vault, name);
        EXPECT_TRUE(item && group->addItem(item));
        return item;
    }

    mainwindowtest::FakeTime time;
    registrytest::AllowingDelegate delegate;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    VQPreferences preferences{settings};
    ScriptedFileChooser chooser;
    std::unique_ptr<VQMainWindowController> controller;
    bool appLocked = false;
    QStringList workflow;
    QStringList revealed;
    QList<AddCall> addCalls;
    QList<QList<VQItem::Ptr>> removals; // what was handed to the intake worker's removal

private:
    QTranslator m_translator;
};

// The chooser's files go into the selected group of the selected vault and come up selected; with a
// tag selected the worker chooses the vault and the items take the tag.
TEST_F(WindowCommandsTest, AddedFilesGoIntoTheSelectedGroupOrTagAndComeUpSelected)
{
    VQVaultManager &m = unlocked();
    const VQCategory::Ptr trips = m.defaultVault()->addCategoryWithTitle(QStringLiteral("Trips"));
    ASSERT_TRUE(trips);
    const VQItem::Ptr tagged = addItem(m.defaultVault(), QStringLiteral("tagged.txt"));
    tagItem(*tagged, QStringLiteral("Red"));
    load();
    selectSourceRow(rowOf(trips.get()));
    ASSERT_EQ(content().rowCount(), 0);
    QTest::keyClicks(window().searchField(), QStringLiteral("zzz"));

    const QString first = dir.file(QStringLiteral("home/first.txt"));
    const QString second = dir.file(QStringLiteral("home/second.txt"));
    ASSERT_TRUE(testsupport::writeFile(first, "1") && testsupport::writeFile(second, "2"));
    chooser.answer = QStringList{first, second};
    QTest::mouseClick(window().addFileButton(), Qt::LeftButton);
    ASSERT_EQ(chooser.parents, QList<QWidget *>{&window()});
    // The files are taken in on the next turn of the event loop, once the chooser is gone.
    EXPECT_TRUE(addCalls.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return trips->items().size() == 2; }, kWaitMs));
    ASSERT_EQ(addCalls.size(), 1);
    EXPECT_EQ(addCalls[0].vault, m.defaultVault().get());
    EXPECT_EQ(addCalls[0].category, trips.get());
    EXPECT_EQ(addCalls[0].tag, nullptr);
    EXPECT_TRUE(controller->isFreshDriveMounted());
    EXPECT_TRUE(window().searchField()->text().isEmpty()) << "the search ends so the new items show";
    EXPECT_EQ(selectedRows(window().contentsTable()), (QList<int>{0, 1}));
    EXPECT_EQ(workflow.last(), QStringLiteral("Add Item/Add Button"));
    // The intake hides them in the background.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return idle() && trips->items()[0]->isHidden() && trips->items()[1]->isHidden(); }, kWaitMs));

    // A cancelled chooser adds nothing.
    chooser.answer.reset();
    controller->menus()->perform(MenuCommand::AddFile);
    QCoreApplication::processEvents();
    EXPECT_EQ(addCalls.size(), 1);

    // A tag: no vault, no group, the tag.
    controller->setFreshDriveMounted(false);
    const VQTag::Ptr red = m.tagsCollector()->tagWithTitle(QStringLiteral("Red"));
    ASSERT_TRUE(red);
    selectSourceRow(rowOf(red.get()));
    ASSERT_TRUE(controller->isTagsVaultSelected());
    const QString third = dir.file(QStringLiteral("home/third.txt"));
    ASSERT_TRUE(testsupport::writeFile(third, "3"));
    controller->addFiles({third});
    ASSERT_EQ(addCalls.size(), 2);
    EXPECT_EQ(addCalls[1].vault, nullptr);
    EXPECT_EQ(addCalls[1].category, nullptr);
    EXPECT_EQ(addCalls[1].tag, red.get());
    EXPECT_FALSE(controller->isFreshDriveMounted());
    VQItem::Ptr routed;
    for (const VQItem::Ptr &item : m.defaultVault()->items()) {
        if (item->originPath() == third)
            routed = item;
    }
    ASSERT_TRUE(routed) << "the worker routed the file to the vault of its volume";
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && routed->isHidden(); }, kWaitMs));
}

// Files handed over (a drop on the tray panel, a file opened with the program) while the window shows the
// notes come up selected in the list that holds them, their vault's "All Files", folded or not.
TEST_F(WindowCommandsTest, FilesHandedOverWhileTheNotesAreShownComeUpInTheListThatHoldsThem)
{
    struct Case
    {
        const char *name;
        bool folded;
    };
    VQVaultManager &m = unlocked();
    for (const Case &c : {Case{"the vault unfolded", false}, Case{"the vault folded", true}}) {
        SCOPED_TRACE(c.name);
        load();
        const QModelIndex allFiles = sourceModel().allFilesIndexOfVault(m.defaultVault().get());
        if (c.folded)
            window().sourceList()->collapse(allFiles.parent());
        controller->selectNotesVault();
        ASSERT_TRUE(controller->isNotesVaultSelected());

        const QString file = dir.file(QStringLiteral("home/%1.txt").arg(c.folded ? 2 : 1));
        ASSERT_TRUE(testsupport::writeFile(file, "dropped"));
        controller->addFiles({file});
        ASSERT_EQ(addCalls.size(), 1);
        EXPECT_FALSE(controller->isNotesVaultSelected());
        EXPECT_EQ(window().contentContainer()->currentWidget(), window().filesView());
        EXPECT_EQ(selectedSourceRow(), sourceModel().allFilesIndexOfVault(m.defaultVault().get()));
        VQItem::Ptr added;
        for (const VQItem::Ptr &item : m.defaultVault()->items()) {
            if (item->originPath() == file)
                added = item;
        }
        ASSERT_TRUE(added);
        const int row = content().rowOfObject(added.get());
        ASSERT_GE(row, 0) << "the list shows the new row";
        EXPECT_EQ(selectedRows(window().contentsTable()), QList<int>{row});
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && added->isHidden(); }, kWaitMs));
        addCalls.clear();
    }
}

// "New Group" on a node's add-group row makes the group in that row, selects it, and on the next turn
// opens its title for editing with the whole title selected, so that what is typed replaces it ("Trips",
// not "New GroupTrips"); Rename Group does the same; an emptied title gives the default back.
TEST_F(WindowCommandsTest, ANewGroupTakesTheAddGroupRowAndItsTitleIsEditedInPlace)
{
    VQVaultManager &m = unlocked();
    load();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window(), kWaitMs));
    SourceListView *list = window().sourceList();
    const QModelIndex vaultNode = sourceModel().allFilesIndexOfVault(m.defaultVault().get()).parent();
    const QModelIndex addRow = sourceModel().index(1, 0, vaultNode);
    ASSERT_EQ(addRow.data(SourceListModel::CellIdentifierRole).toString(), QStringLiteral("NewGroupCell"));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(addRow).center());
    ASSERT_EQ(m.defaultVault()->categories().size(), 1);
    const VQCategory::Ptr group = m.defaultVault()->categories().constFirst();
    EXPECT_EQ(group->title(), QStringLiteral("New Group"));
    EXPECT_EQ(selectedSourceRow(), sourceModel().index(1, 0, vaultNode));
    EXPECT_FALSE(list->findChild<QLineEdit *>(QStringLiteral("groupTitle")))
        << "the rename waits for the next turn";
    EXPECT_EQ(workflow, QStringList{QStringLiteral("Create Group/Files")});

    QLineEdit *editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return editor && editor->objectName() == QStringLiteral("groupTitle");
        },
        kWaitMs));
    EXPECT_EQ(editor->text(), QStringLiteral("New Group"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("New Group"));
    // Its own palette on the dark strip: near-black text on a light-blue selection.
    EXPECT_EQ(editor->palette().color(QPalette::Highlight), QColor::fromRgbF(0.51f, 0.79f, 0.99f));
    EXPECT_EQ(editor->palette().color(QPalette::HighlightedText), QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    QTest::keyClicks(editor, QStringLiteral("Trips"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(group->title(), QStringLiteral("Trips"));
    EXPECT_EQ(sourceModel().index(1, 0, vaultNode).data().toString(), QStringLiteral("Trips"));

    // Rename Group of the row's context menu: the same editor, the whole title selected again.
    QMenu *renameMenu = menus().sourceListContextMenu(sourceModel().index(1, 0, vaultNode));
    ASSERT_TRUE(renameMenu);
    actionOf(renameMenu, MenuCommand::RenameGroup)->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return editor && editor->objectName() == QStringLiteral("groupTitle");
        },
        kWaitMs));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("Trips"));
    QTest::keyClicks(editor, QStringLiteral("Finance"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(group->title(), QStringLiteral("Finance"));

    // The notes node's row, pressed with the keyboard, makes a note group; an emptied title is the
    // default one.
    const QModelIndex notesNode = sourceModel().indexOfNode(controller->nodes()->notesReflector());
    const QModelIndex notesAddRow = sourceModel().index(1, 0, notesNode);
    list->setFocus();
    list->selectionModel()->setCurrentIndex(notesAddRow, QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(m.notesVault()->categories().size(), 1);
    EXPECT_EQ(workflow.last(), QStringLiteral("Create Group/Notes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return editor && editor->objectName() == QStringLiteral("groupTitle");
        },
        kWaitMs));
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(m.notesVault()->categories().constFirst()->title(), QStringLiteral("New Group"));

    // The same from the context menu of a row of the vault: the new group is the row above "Add Group".
    QMenu *menu = menus().sourceListContextMenu(sourceModel().index(0, 0, vaultNode));
    ASSERT_TRUE(menu);
    actionOf(menu, MenuCommand::AddNewGroupFromMenu)->trigger();
    ASSERT_EQ(m.defaultVault()->categories().size(), 2);
    EXPECT_EQ(selectedSourceRow(), sourceModel().index(2, 0, vaultNode));
    EXPECT_EQ(rowOf(m.defaultVault()->categories().last().get()), sourceModel().index(2, 0, vaultNode));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->findChild<QLineEdit *>(QStringLiteral("groupTitle")) != nullptr; }, kWaitMs));
}

// Removing a group: an empty one goes without a question; otherwise "keep" takes only the group away,
// "cancel" leaves everything, and "remove" unhides the items and takes out those that came back: an
// item whose unhide failed stays in its vault, hidden and without a group.
TEST_F(WindowCommandsTest, RemovingAGroupKeepsRemovesOrCancelsAndNeverDropsAnItemStillHidden)
{
    VQVaultManager &m = unlocked();
    const VQVault::Ptr vault = m.defaultVault();
    load();
    const auto inVault = [&](const VQItem::Ptr &item) { return vault->items().contains(item); };

    // Empty: no question. The right press that opens the row's menu leaves the selection.
    const VQCategory::Ptr empty = vault->addCategoryWithTitle(QStringLiteral("Empty"));
    SourceListView *list = window().sourceList();
    const QPoint onEmpty = list->visualRect(rowOf(empty.get())).center();
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, onEmpty);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, onEmpty);
    EXPECT_EQ(selectedSourceRow(), sourceModel().allFilesIndexOfVault(vault.get()));
    controller->groupCommands()->removeGroupAtRow(rowOf(empty.get()));
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_FALSE(vault->categories().contains(empty));
    EXPECT_EQ(selectedSourceRow(), sourceModel().allFilesIndexOfVault(vault.get()));

    struct Case
    {
        const char *name;
        int answer;
        bool groupGone;
        bool visibleItemStays;
    };
    const QList<Case> cases = {
        {"cancel", -1, false, true},
        {"escape", testsupport::kEscape, false, true},
        {"keep", 0, true, true},
        {"remove", 1, true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("Group"));
        const VQItem::Ptr visible = itemInGroup(vault, group, QStringLiteral("v%1.txt").arg(n));
        const VQItem::Ptr hidden = itemInGroup(vault, group, QStringLiteral("h%1.txt").arg(n++));
        hideAndWait({hidden});
        hideManager.setOperationFactory([&](const VQItem::Ptr &item, uint direction) {
            return std::make_shared<FailingUnhide>(item, vault, VQHideOperation::Direction(direction));
        });
        presenter.shown.clear();
        presenter.answers = {c.answer};

        // Through the source list's context menu on the group's row.
        QMenu *menu = menus().sourceListContextMenu(rowOf(group.get()));
        ASSERT_TRUE(menu);
        QAction *remove = actionOf(menu, MenuCommand::RemoveGroup);
        ASSERT_TRUE(remove->isVisible() && remove->isEnabled());
        remove->trigger();
        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return vault->categories().contains(group) != c.groupGone; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, kWaitMs));
        QCoreApplication::processEvents();

        EXPECT_EQ(inVault(visible), c.visibleItemStays);
        EXPECT_TRUE(inVault(hidden)) << "an item still hidden is never dropped";
        EXPECT_TRUE(hidden->isHidden());
        if (c.groupGone) {
            EXPECT_EQ(hidden->category(), nullptr);
            EXPECT_EQ(selectedSourceRow(), sourceModel().allFilesIndexOfVault(vault.get()));
        } else {
            EXPECT_EQ(group->items().size(), 2);
        }
        hideManager.setOperationFactory({});
    }

    // The Delete key with the source list focused on a group asks and removes it; on "All Files" it
    // does nothing.
    const VQCategory::Ptr byKey = vault->addCategoryWithTitle(QStringLiteral("By Key"));
    itemInGroup(vault, byKey, QStringLiteral("k.txt"));
    list->setFocus();
    selectSourceRow(rowOf(byKey.get()));
    EXPECT_EQ(menus().validate(mainwindow::menutags::kDelete, MenuCommand::RemoveItem).title,
              QStringLiteral("Delete Group"));
    presenter.shown.clear();
    presenter.answers = {0};
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(presenter.shown.size(), 1);
    EXPECT_FALSE(vault->categories().contains(byKey));
    presenter.shown.clear();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(presenter.shown.isEmpty());
}

// A lock that comes while the question is up (the global lock key works over any alert) ends the
// command: removing unhides, and nothing is given back while locked.
TEST_F(WindowCommandsTest, NothingIsRemovedWhenTheApplicationLocksWhileTheQuestionIsUp)
{
    VQVaultManager &m = unlocked();
    const VQVault::Ptr vault = m.defaultVault();
    const VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("Group"));
    const VQItem::Ptr visible = itemInGroup(vault, group, QStringLiteral("v.txt"));
    const VQItem::Ptr hidden = itemInGroup(vault, group, QStringLiteral("h.txt"));
    load();
    hideAndWait({hidden});
    // The lock as the application sees it; in a window on screen it also drops the window's
    // controller, from inside the question's loop.
    const auto lock = [this] { appLocked = true; };
    const auto lockAndDropTheWindow = [this] {
        appLocked = true;
        controller.release()->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    struct Case
    {
        const char *name;
        std::function<void()> meanwhile;
        std::function<void()> remove;
    };
    const Case cases[] = {
        {"the group with its items", lock,
         [&] { controller->groupCommands()->removeGroupAtRow(rowOf(group.get())); }},
        {"the selected items", lock,
         [&] {
             selectSourceRow(rowOf(group.get()));
             QListView *list = window().contentsTable();
             list->setFocus();
             list->selectAll();
             QTest::keyClick(list, Qt::Key_Delete);
         }},
        {"the group, its window dropped", lockAndDropTheWindow,
         [&] { controller->groupCommands()->removeGroupAtRow(rowOf(group.get())); }},
        {"the selected items, their window dropped", lockAndDropTheWindow,
         [&] {
             selectSourceRow(rowOf(group.get()));
             window().contentsTable()->selectAll();
             controller->itemCommands()->removeSelectedAction();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        appLocked = false;
        if (!controller)
            load();
        presenter.whileShown = c.meanwhile;
        presenter.shown.clear();
        presenter.answers = {1};
        c.remove();
        ASSERT_EQ(presenter.shown.size(), 1);
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, kWaitMs));
        QCoreApplication::processEvents();
        EXPECT_TRUE(hidden->isHidden());
        EXPECT_TRUE(vault->items().contains(hidden));
        EXPECT_TRUE(vault->items().contains(visible));
        EXPECT_TRUE(vault->categories().contains(group));
    }
    presenter.whileShown = {};
}

// The removal question of a group runs while the list goes on changing: the drive of the group's vault
// is unmounted (its node goes with it), another group's removal finishes (the rows below it move up), or
// the group itself is taken. The answer acts on the group asked about, found again by identity, or on
// nothing when it is gone.
TEST_F(WindowCommandsTest, AGroupsRemovalActsOnTheGroupAskedAboutOrOnNothingOnceItIsGone)
{
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    monitoredVolumes = {stick()};
    VQVaultManager &m = unlocked();
    ASSERT_EQ(m.vaults().size(), 2);
    const VQVault::Ptr primary = m.defaultVault();
    const VQVault::Ptr drive = m.vaults().at(1);

    struct Case
    {
        const char *name;
        bool onDrive;
        int answer;
        // What happens while the question is up, given the vault, the group above the asked one and the
        // asked one.
        std::function<void(const VQVault::Ptr &vault, const VQCategory::Ptr &above,
                           const VQCategory::Ptr &asked)>
            meanwhile;
        bool askedGroupRemoved;
        bool askedItemsHandedOver;
        bool toldGone; // the user is told that the group left the list meanwhile
    };
    const auto unmount = [&](const VQVault::Ptr &vault, auto &, auto &) { monitor->unmountVault(vault); };
    const auto removeAbove = [&](const VQVault::Ptr &vault, const VQCategory::Ptr &above, auto &) {
        ASSERT_TRUE(vault->removeCategory(above));
    };
    const auto removeAsked = [&](const VQVault::Ptr &vault, auto &, const VQCategory::Ptr &asked) {
        ASSERT_TRUE(vault->removeCategory(asked));
    };
    const QList<Case> cases = {
        {"the drive unmounted, remove with the items", true, 1, unmount, false, false, true},
        {"the drive unmounted, keep the items", true, 0, unmount, false, false, true},
        {"the group above removed, keep the items", false, 0, removeAbove, true, false, false},
        {"the group above removed, remove with the items", false, 1, removeAbove, true, true, false},
        {"the group itself removed, remove with the items", false, 1, removeAsked, true, false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onDrive && m.vaults().size() < 2) {
            ASSERT_TRUE(m.mountVaultAtURL(stick() + QStringLiteral("/Stick.vvault")));
        }
        const VQVault::Ptr vault = c.onDrive ? m.vaults().constLast() : primary;
        ASSERT_EQ(vault->vaultPath(), (c.onDrive ? drive : primary)->vaultPath());
        const auto groupWithItem = [&](const QString &title) {
            const VQCategory::Ptr group = vault->addCategoryWithTitle(title);
            EXPECT_TRUE(group);
            itemInGroup(vault, group, QStringLiteral("%1-%2.txt").arg(title).arg(n));
            return group;
        };
        const VQCategory::Ptr above = groupWithItem(QStringLiteral("Above"));
        const VQCategory::Ptr asked = groupWithItem(QStringLiteral("Asked"));
        const VQCategory::Ptr below = groupWithItem(QStringLiteral("Below"));
        ++n;
        const VQItem::Ptr askedItem = asked->items().constFirst();
        const VQItem::Ptr belowItem = below->items().constFirst();
        load();
        removals.clear();
        presenter.shown.clear();
        presenter.answers = {c.answer};
        bool changed = false; // while the question is up, not under the alert that follows
        presenter.whileShown = [&] {
            if (!std::exchange(changed, true))
                c.meanwhile(vault, above, asked);
        };

        QMenu *menu = menus().sourceListContextMenu(rowOf(asked.get()));
        ASSERT_TRUE(menu);
        actionOf(menu, MenuCommand::RemoveGroup)->trigger();
        presenter.whileShown = {};
        ASSERT_EQ(presenter.shown.size(), c.toldGone ? 2 : 1);
        if (c.toldGone)
            EXPECT_EQ(presenter.shown.constLast().alert.messageText,
                      QStringLiteral("The group is no longer in the list."));
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, kWaitMs));
        QCoreApplication::processEvents();

        if (c.askedItemsHandedOver) {
            ASSERT_EQ(removals.size(), 1);
            EXPECT_EQ(removals.constFirst(), QList<VQItem::Ptr>{askedItem});
            EXPECT_TRUE(QTest::qWaitFor([&] { return !vault->items().contains(askedItem); }, kWaitMs));
        } else {
            EXPECT_TRUE(removals.isEmpty());
        }
        if (!c.onDrive) {
            EXPECT_EQ(!vault->categories().contains(asked), c.askedGroupRemoved);
            EXPECT_TRUE(vault->categories().contains(below)) << "the group below the asked one stays";
            EXPECT_EQ(below->items(), QList<VQItem::Ptr>{belowItem});
            EXPECT_TRUE(vault->items().contains(belowItem));
            for (const VQCategory::Ptr &group : vault->categories())
                ASSERT_TRUE(vault->removeCategory(group));
        }
        EXPECT_TRUE(QFile::exists(askedItem->originPath())) << "nothing was unhidden or removed on disk";
    }
}

// A context menu opened on an unselected row acts on that row, on a selected row on the selection,
// below the rows on nothing.
TEST_F(WindowCommandsTest, AContextMenuActsOnTheClickedRowOrTheWholeSelection)
{
    VQVaultManager &m = unlocked();
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        addItem(m.defaultVault(), QString::fromLatin1(name));
    load();
    QListView *list = window().contentsTable();
    list->selectionModel()->select(content().index(0), QItemSelectionModel::ClearAndSelect);
    list->selectionModel()->select(content().index(1), QItemSelectionModel::Select);
    const VQItem::Ptr third = content().objectAt(2).item();

    QMenu *menu = menus().itemsContextMenu(2);
    QAction *hide = actionOf(menu, MenuCommand::HideMenu);
    EXPECT_EQ(hide->text(), QStringLiteral("Hide Item"));
    EXPECT_TRUE(hide->isVisible() && hide->isEnabled());
    EXPECT_FALSE(actionOf(menu, MenuCommand::UnhideMenu)->isVisible());
    hide->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && third->isHidden(); }, kWaitMs));
    EXPECT_FALSE(content().objectAt(0).item()->isHidden());

    menu = menus().itemsContextMenu(0);
    EXPECT_EQ(actionOf(menu, MenuCommand::HideMenu)->text(), QStringLiteral("Hide 2 Items"));
    actionOf(menu, MenuCommand::ShowInFinderMenu)->trigger();
    EXPECT_EQ(revealed, (QStringList{content().objectAt(0).item()->originPath(),
                                     content().objectAt(1).item()->originPath()}));

    // A hidden and a visible item: both commands, and removing unhides first.
    list->selectionModel()->select(content().index(2), QItemSelectionModel::Select);
    menu = menus().itemsContextMenu(2);
    EXPECT_EQ(actionOf(menu, MenuCommand::UnhideMenu)->text(), QStringLiteral("Unhide 3 Items"));
    EXPECT_TRUE(actionOf(menu, MenuCommand::UnhideMenu)->isVisible());
    EXPECT_EQ(actionOf(menu, MenuCommand::DontHideItem)->text(),
              QStringLiteral("Unhide 3 Items and Remove from List"));
    EXPECT_FALSE(actionOf(menu, MenuCommand::ShowInFinderMenu)->isEnabled());

    menu = menus().itemsContextMenu(-1);
    for (MenuCommand command : {MenuCommand::HideMenu, MenuCommand::UnhideMenu, MenuCommand::DontHideItem,
                                MenuCommand::ShowInFinderMenu, MenuCommand::QuickLookMenu})
        EXPECT_FALSE(actionOf(menu, command)->isEnabled());
    EXPECT_EQ(actionOf(menu, MenuCommand::HideMenu)->text(), QStringLiteral("Hide Item"));
    EXPECT_EQ(actionOf(menu, MenuCommand::ShowInFinderMenu)->text(), QStringLiteral("Show in File Manager"));

    // "Hide All in Group" of the "All Files" row hides what the row shows.
    menu = menus().sourceListContextMenu(sourceModel().allFilesIndexOfVault(m.defaultVault().get()));
    ASSERT_TRUE(menu);
    QAction *hideAll = actionOf(menu, MenuCommand::HideAllInGroup);
    EXPECT_TRUE(hideAll->isVisible());
    EXPECT_FALSE(actionOf(menu, MenuCommand::RenameGroup)->isVisible());
    hideAll->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<VQItem::Ptr> items = m.defaultVault()->items();
            return idle() &&
                   std::all_of(items.begin(), items.end(), [](auto &item) { return item->isHidden(); });
        },
        kWaitMs));

    // The action menu: the selection commands follow the selection.
    list->clearSelection();
    EXPECT_FALSE(actionOf(menus().actionMenu(), MenuCommand::HideSelected)->isEnabled());
    EXPECT_TRUE(actionOf(menus().actionMenu(), MenuCommand::CancelAllOperations)->isEnabled());
}

// A context menu stays open without blocking, and its removal asks: rows come and go meanwhile. Its
// commands act on the objects clicked, wherever their rows went, and on nothing that left the list.
TEST_F(WindowCommandsTest, AContextMenuActsOnTheObjectsClickedWhileRowsComeAndGo)
{
    VQVaultManager &m = unlocked();
    const VQVault::Ptr vault = m.defaultVault();
    VQNotesVault *notes = m.notesVault();

    struct Case
    {
        const char *name;
        bool onNotes;
        MenuCommand command;
        int clickedRow;
        int goneRow;         // the row whose object leaves the list
        bool goneWhileAsked; // it leaves while the question is up, else while the menu is open
    };
    const QList<Case> cases = {
        {"Hide, a row above taken while the menu is open", false, MenuCommand::HideMenu, 2, 0, false},
        {"Hide, the clicked row taken while the menu is open", false, MenuCommand::HideMenu, 0, 0, false},
        {"Remove from List, a row above taken while the menu is open", false, MenuCommand::DontHideItem, 2, 0,
         false},
        {"Remove from List, the clicked row taken while it asks", false, MenuCommand::DontHideItem, 1, 1,
         true},
        {"Delete a note, a row above taken while the menu is open", true, MenuCommand::DeleteNoteFromMenu, 2,
         0, false},
        {"Delete a note, the clicked row taken while it asks", true, MenuCommand::DeleteNoteFromMenu, 1, 1,
         true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const VQItem::Ptr &item : vault->items())
            ASSERT_TRUE(vault->removeItem(item));
        notes->removeNotes(notes->items());
        for (const char *name : {"a", "b", "c"}) {
            const QString title = QStringLiteral("%1%2.txt").arg(QLatin1String(name)).arg(n);
            if (c.onNotes)
                ASSERT_TRUE(notes->addNoteWithTitle(title));
            else
                addItem(vault, title);
        }
        ++n;
        load();
        if (c.onNotes)
            controller->selectNotesVault();
        ASSERT_EQ(content().rowCount(), 3);
        const ListObject clicked = content().objectAt(c.clickedRow);
        const ListObject gone = content().objectAt(c.goneRow);
        QList<ListObject> others;
        for (const ListObject &object : content().arrangedObjects()) {
            if (object != clicked && object != gone)
                others.append(object);
        }
        const auto takeGone = [&] {
            if (c.onNotes)
                notes->removeNotes({gone.note()});
            else
                ASSERT_TRUE(vault->removeItem(gone.item()));
        };
        removals.clear();
        presenter.shown.clear();
        presenter.answers = {1};
        presenter.whileShown = c.goneWhileAsked ? std::function<void()>(takeGone) : std::function<void()>();

        QMenu *menu =
            c.onNotes ? menus().notesContextMenu(c.clickedRow) : menus().itemsContextMenu(c.clickedRow);
        QAction *action = actionOf(menu, c.command);
        ASSERT_TRUE(action->isVisible() && action->isEnabled());
        if (!c.goneWhileAsked) {
            takeGone();
            ASSERT_EQ(content().rowCount(), 2);
        }
        action->trigger();
        presenter.whileShown = {};
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, kWaitMs));
        QCoreApplication::processEvents();

        // The clicked object itself may be the one that left: then nothing is acted on.
        const bool clickedLeft = clicked == gone;
        if (c.command == MenuCommand::HideMenu) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return idle() && clicked.item()->isHidden() != clickedLeft; },
                                        kWaitMs));
        } else if (c.command == MenuCommand::DontHideItem) {
            const QList<QList<VQItem::Ptr>> expected = {{clicked.item()}};
            EXPECT_EQ(removals, clickedLeft ? QList<QList<VQItem::Ptr>>() : expected);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !vault->items().contains(clicked.item()); }, kWaitMs));
        } else {
            EXPECT_FALSE(notes->items().contains(clicked.note()));
        }
        for (const ListObject &other : std::as_const(others)) {
            EXPECT_GE(content().rowOfObject(other.object()), 0) << "only the clicked object is acted on";
            if (other.item()) {
                EXPECT_FALSE(other.item()->isHidden());
            }
        }
    }
}

// Hide all and unhide all take the list as filtered by the search; unhiding does nothing while locked;
// Delete in the items list removes the selected items after asking.
TEST_F(WindowCommandsTest, HideAllAndUnhideAllTakeTheFilteredListAndUnhidingWaitsForTheUnlock)
{
    VQVaultManager &m = unlocked();
    const VQItem::Ptr apple = addItem(m.defaultVault(), QStringLiteral("apple.txt"));
    const VQItem::Ptr berry = addItem(m.defaultVault(), QStringLiteral("berry.txt"));
    load();
    QTest::keyClicks(window().searchField(), QStringLiteral("apple"));
    ASSERT_EQ(content().rowCount(), 1);
    QTest::mouseClick(window().hideAllButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && apple->isHidden(); }, kWaitMs));
    EXPECT_FALSE(berry->isHidden());

    window().searchField()->clear();
    QTest::mouseClick(window().hideAllButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && berry->isHidden(); }, kWaitMs));

    appLocked = true;
    QTest::mouseClick(window().unhideAllButton(), Qt::LeftButton);
    window().contentsTable()->selectAll();
    menus().perform(MenuCommand::UnhideSelected);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hideManager.isProcessing());
    EXPECT_TRUE(apple->isHidden() && berry->isHidden());

    appLocked = false;
    QTest::mouseClick(window().unhideAllButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && !apple->isHidden() && !berry->isHidden(); }, kWaitMs));
    EXPECT_EQ(
        workflow,
        (QStringList{QStringLiteral("Search/Files"), QStringLiteral("Hide All Files/Button"),
                     QStringLiteral("Hide All Files/Button"), QStringLiteral("Unhide All Files/Button"),
                     QStringLiteral("Unhide Selected/Dropdown"), QStringLiteral("Unhide All Files/Button")}));

    // Delete with the items list focused: asked with the count, then the items leave the list and the
    // vault.
    QListView *list = window().contentsTable();
    list->setFocus();
    list->selectAll();
    presenter.answers = {1};
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(presenter.shown.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.defaultVault()->items().isEmpty(); }, kWaitMs));
    EXPECT_EQ(content().rowCount(), 0);
    EXPECT_EQ(workflow.last(), QStringLiteral("Remove Item"));
}

// A double click on the notes list's empty space makes a note in the selected note group, ends the
// search so that the note shows, selects it and puts the keys in its title, selected so that typing
// replaces it; Delete removes notes after asking.
TEST_F(WindowCommandsTest, ADoubleClickBelowTheNotesMakesANoteAndDeleteRemovesNotes)
{
    VQVaultManager &m = unlocked();
    ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QStringLiteral("Groceries")));
    const auto travel = m.notesVault()->addCategoryWithTitle(QStringLiteral("Travel"));
    load();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window(), kWaitMs));
    selectSourceRow(rowOf(travel.get()));
    ASSERT_TRUE(controller->isNotesVaultSelected());
    QTest::keyClicks(window().searchField(), QStringLiteral("gro"));
    QListView *notes = window().notesTable();
    const QPoint below(notes->viewport()->width() / 2, notes->viewport()->height() - 5);
    QTest::mouseDClick(notes->viewport(), Qt::LeftButton, {}, below);

    ASSERT_EQ(travel->items().size(), 1);
    const VQNote::Ptr made = travel->items().constFirst();
    EXPECT_EQ(made->title(), QStringLiteral("Untitled Note"));
    EXPECT_TRUE(window().searchField()->text().isEmpty());
    EXPECT_EQ(selectedRows(notes), QList<int>{content().rowOfObject(made.get())});
    EXPECT_EQ(QApplication::focusWidget(), window().noteTitleField());
    EXPECT_EQ(workflow.last(), QStringLiteral("Add Item/Add Note"));
    // The title is selected: what the user types replaces it.
    QTest::keyClicks(window().noteTitleField(), QStringLiteral("Bank PINs"));
    QTest::keyClick(window().noteTitleField(), Qt::Key_Return);
    EXPECT_EQ(made->title(), QStringLiteral("Bank PINs"));

    // Delete with the notes list focused: asked with the count, then removed; the event has no label.
    notes->setFocus();
    EXPECT_EQ(menus().validate(mainwindow::menutags::kDelete, MenuCommand::RemoveItem).title,
              QStringLiteral("Delete Note"));
    presenter.answers = {1};
    QTest::keyClick(notes, Qt::Key_Delete);
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(travel->items().isEmpty());
    EXPECT_EQ(workflow.last(), QStringLiteral("Remove Item"));

    // The notes context menu: "Delete" for one note, the count for three.
    selectSourceRow(sourceModel().allFilesIndexOfNode(controller->nodes()->notesReflector()));
    for (const char *title : {"B", "C"})
        ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QString::fromLatin1(title)));
    ASSERT_EQ(content().rowCount(), 3);
    EXPECT_EQ(actionOf(menus().notesContextMenu(0), MenuCommand::DeleteNoteFromMenu)->text(),
              QStringLiteral("Delete"));
    notes->selectAll();
    EXPECT_EQ(actionOf(menus().notesContextMenu(0), MenuCommand::DeleteNoteFromMenu)->text(),
              QStringLiteral("Delete 3 Notes"));
}

} // namespace

// A right click gives the source list's menu only on the rows that show items or notes: every header and
// every add-group row gets none. The row of the open menu carries the ring until the menu hides.
TEST_F(WindowCommandsTest, ContextMenuByRowKind)
{
    VQVaultManager &m = unlocked();
    const VQCategory::Ptr group = m.defaultVault()->addCategoryWithTitle(QStringLiteral("Work"));
    ASSERT_TRUE(group);
    load();
    SourceListView *list = window().sourceList();
    int withMenu = 0;
    int none = 0;
    for (int n = 0; n < sourceModel().rowCount(); ++n) {
        const QModelIndex node = sourceModel().index(n, 0);
        EXPECT_FALSE(menus().sourceListContextMenu(node)) << "header " << n;
        ++none;
        for (int r = 0; r < sourceModel().rowCount(node); ++r) {
            const QModelIndex row = sourceModel().index(r, 0, node);
            const QString cell = row.data(SourceListModel::CellIdentifierRole).toString();
            const bool expected = cell == QLatin1String("DataCell") || cell == QLatin1String("TagDataCell") ||
                                  cell == QLatin1String("NoteDataCell");
            EXPECT_EQ(menus().sourceListContextMenu(row) != nullptr, expected) << cell.toStdString();
            (expected ? withMenu : none) += 1;
        }
    }
    // All Files, Work, All Notes; the vault and notes headers and their add-group rows.
    EXPECT_GE(withMenu, 3);
    EXPECT_GE(none, 4);

    const QModelIndex work = rowOf(group.get());
    Q_EMIT list->customContextMenuRequested(list->visualRect(work).center());
    EXPECT_EQ(mainwindow::contextMenuRow(list), work);
    QMenu *menu = menus().sourceListContextMenu(work);
    ASSERT_TRUE(menu);
    menu->hide();
    EXPECT_FALSE(mainwindow::contextMenuRow(list).isValid());

    // The add-group rows are the widening cells.
    const QModelIndex addRow = sourceModel().index(2, 0, work.parent());
    ASSERT_EQ(addRow.data(SourceListModel::CellIdentifierRole).toString(), QStringLiteral("NewGroupCell"));
    VQAddButtonCellView *cell = list->addButtonCellForIndex(addRow);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->addButtonWidth(), VQAddButtonCellView::kCollapsedWidth);
}

// The items list of the window shows which row is selected: the frame's stroked top edge is drawn on the
// selected row, through its live cell, and on no other row.
TEST_F(WindowCommandsTest, TheItemsListShowsItsSelection)
{
    VQVaultManager &m = unlocked();
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        addItem(m.defaultVault(), QString::fromLatin1(name));
    load();
    auto *list = window().contentsTable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content().rowCount() == 3 && list->rowWidget(1); }, kWaitMs));
    list->selectionModel()->select(content().index(1), QItemSelectionModel::ClearAndSelect);

    const QImage image = list->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor stroke = QColor::fromRgbF(0.5f, 0.54f, 0.61f);
    const auto edgeOf = [&](int row) {
        const QRect bounds = list->visualRect(content().index(row));
        return image.pixelColor(QPoint(bounds.center().x(), bounds.top() + 3) * ratio);
    };
    const auto isStroke = [&](const QColor &color) {
        return std::abs(color.red() - stroke.red()) <= 12 && std::abs(color.green() - stroke.green()) <= 12 &&
               std::abs(color.blue() - stroke.blue()) <= 12;
    };
    EXPECT_TRUE(isStroke(edgeOf(1))) << edgeOf(1).name().toStdString();
    EXPECT_FALSE(isStroke(edgeOf(0))) << edgeOf(0).name().toStdString();
    EXPECT_FALSE(isStroke(edgeOf(2))) << edgeOf(2).name().toStdString();
}

// A group row that is both selected and the drop target shows the accent border over the selection.
TEST_F(WindowCommandsTest, ASelectedDropTargetGroupShowsTheAccentBorder)
{
    VQVaultManager &m = unlocked();
    const VQCategory::Ptr group = m.defaultVault()->addCategoryWithTitle(QStringLiteral("Work"));
    ASSERT_TRUE(group);
    load();
    SourceListView *list = window().sourceList();
    const QModelIndex work = rowOf(group.get());
    selectSourceRow(work);
    const QColor accent = QColor::fromRgbF(0.84f, 0.75f, 0.47f);
    const auto borderPixel = [&] {
        const QImage image = list->viewport()->grab().toImage();
        const QRect bounds = list->visualRect(work);
        return image.pixelColor(QPoint(bounds.left() + 5, bounds.center().y()) * image.devicePixelRatio());
    };
    const auto isAccent = [&](const QColor &color) {
        return std::abs(color.red() - accent.red()) <= 8 && std::abs(color.green() - accent.green()) <= 8 &&
               std::abs(color.blue() - accent.blue()) <= 8;
    };
    EXPECT_FALSE(isAccent(borderPixel())) << "selected only: the light border";
    list->setDropTargetIndex(work);
    EXPECT_TRUE(isAccent(borderPixel())) << borderPixel().name().toStdString();
    list->setDropTargetIndex(QModelIndex());
    EXPECT_FALSE(isAccent(borderPixel()));
}

// The View menu's counter switch (the "ShowCounterNearGroup" setting) reaches the counters of the rows on
// screen at once, both ways.
TEST_F(WindowCommandsTest, TheCounterModeReachesTheRowsOnScreen)
{
    VQVaultManager &m = unlocked();
    load();
    const QModelIndex allFiles = sourceModel().allFilesIndexOfVault(m.defaultVault().get());
    VQHiddenCounterControl *counter = window().sourceList()->counterForIndex(allFiles);
    ASSERT_TRUE(counter);
    const bool before = counter->shouldShowCount();
    preferences.defaults().setValue(kVQPrefsShowCounterNearGroup, !before);
    EXPECT_EQ(counter->shouldShowCount(), !before);
    preferences.defaults().setValue(kVQPrefsShowCounterNearGroup, before);
    EXPECT_EQ(counter->shouldShowCount(), before);
}

// Quick Look selects the clicked items and opens the preview panel on them; the panel then follows
// the selection (and its arrow keys move it) until it closes; showing the notes closes it, and so does
// the window's own close at a lock.
TEST_F(WindowCommandsTest, QuickLookOpensThePreviewOnTheClickedItemsAndFollowsTheSelection)
{
    VQVaultManager &m = unlocked();
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        addItem(m.defaultVault(), QString::fromLatin1(name));
    load();
    QListView *list = window().contentsTable();
    list->selectionModel()->select(content().index(0), QItemSelectionModel::ClearAndSelect);
    list->selectionModel()->select(content().index(2), QItemSelectionModel::Select);

    actionOf(menus().itemsContextMenu(2), MenuCommand::QuickLookMenu)->trigger();
    VQPreviewPanelController *panel = controller->itemsPreview()->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->window(), kWaitMs));
    EXPECT_EQ(panel->previewItems().size(), 2u);
    EXPECT_TRUE(panel->multipleItemsAvailable());
    EXPECT_EQ(panel->currentItem(), content().objectAt(0).item().get());

    // An unselected row: it alone.
    actionOf(menus().itemsContextMenu(1), MenuCommand::QuickLookMenu)->trigger();
    EXPECT_EQ(selectedRows(list), QList<int>{1});
    EXPECT_EQ(panel->currentItem(), content().objectAt(1).item().get());
    EXPECT_FALSE(panel->multipleItemsAvailable());

    // Keys on the panel move the list's selection, and the panel follows.
    list->setCurrentIndex(content().index(1));
    QTest::keyClick(panel->window(), Qt::Key_Down);
    EXPECT_EQ(selectedRows(list), QList<int>{2});
    EXPECT_EQ(panel->currentItem(), content().objectAt(2).item().get());
    list->clearSelection();
    EXPECT_EQ(panel->panelType(), int(VQPreviewPanelController::NoSelectionPanel));

    // Closed, it no longer follows.
    panel->dismissWindow();
    list->selectionModel()->select(content().index(0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(panel->panelType(), int(VQPreviewPanelController::NoSelectionPanel));

    // The notes list closes it.
    actionOf(menus().itemsContextMenu(0), MenuCommand::QuickLookMenu)->trigger();
    ASSERT_TRUE(panel->isVisible());
    controller->selectNotesVault();
    EXPECT_FALSE(panel->isVisible());

    // The application's close of the window (a lock) closes it.
    selectSourceRow(sourceModel().allFilesIndexOfVault(m.defaultVault().get()));
    actionOf(menus().itemsContextMenu(0), MenuCommand::QuickLookMenu)->trigger();
    ASSERT_TRUE(panel->isVisible());
    controller->close();
    EXPECT_FALSE(panel->isVisible());
}

// A visible item shows its stored picture (read off the main thread, so it comes a moment later); a
// hidden one only its type's icon, name, size and the folder it was in, never its stored picture.
TEST_F(WindowCommandsTest, ThePreviewOfAHiddenItemShowsNothingOfItsContent)
{
    VQVaultManager &m = unlocked();
    const QString origin = dir.file(QStringLiteral("home/red.png"));
    const VQItem::Ptr item = redPictureItem(m.defaultVault(), origin);
    ASSERT_TRUE(item);
    load();
    const auto centreOfPicture = [this] { return centreOfPreviewPicture(); };

    actionOf(menus().itemsContextMenu(0), MenuCommand::QuickLookMenu)->trigger();
    VQPreviewPanelController *panel = controller->itemsPreview()->panel();
    ASSERT_EQ(panel->currentItem(), item.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return centreOfPicture() == QColor(Qt::red); }, kWaitMs))
        << "a visible file is previewed";
    EXPECT_EQ(panel->locationLabel()->text(), origin);

    // The item keeps its stored picture (the red one made when it was added) while hidden.
    hideAndWait({item});
    panel->reloadData();
    ASSERT_EQ(panel->currentItem(), item.get());
    EXPECT_NE(centreOfPicture(), QColor(Qt::red));
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("red.png"));
    EXPECT_EQ(panel->descriptionLabel()->text(),
              QStringLiteral("Size: %1").arg(TKFileSizer::displayItemSizeFromSize(5000)));
    EXPECT_EQ(panel->locationLabel()->text(), QStringLiteral("Was in %1").arg(QFileInfo(origin).path()));
}

// The open preview follows the item it shows: hidden by any command (its switch, its context menu, Hide
// All, the application's global Hide All key, which does not lock), it shows at once only what a hidden
// item may show; unhidden, its preview comes back.
TEST_F(WindowCommandsTest, ThePreviewFollowsTheShownItemAsItIsHiddenAndUnhidden)
{
    VQVaultManager &m = unlocked();
    const QString origin = dir.file(QStringLiteral("home/red.png"));
    const VQItem::Ptr item = redPictureItem(m.defaultVault(), origin);
    ASSERT_TRUE(item);
    load();
    const auto centreOfPicture = [this] { return centreOfPreviewPicture(); };
    const auto row = [&] { return content().rowOfObject(item.get()); };

    struct Case
    {
        const char *name;
        std::function<void()> hide;
    };
    const Case cases[] = {
        {"its switch",
         [&] {
             VQItemCellView *cell = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     cell = qobject_cast<VQItemCellView *>(window().contentsTable()->rowWidget(row()));
                     return cell != nullptr;
                 },
                 kWaitMs));
             QTest::mouseClick(cell->processButton(), Qt::LeftButton);
         }},
        {"its context menu",
         [&] { actionOf(menus().itemsContextMenu(row()), MenuCommand::HideMenu)->trigger(); }},
        {"Hide All", [&] { QTest::mouseClick(window().hideAllButton(), Qt::LeftButton); }},
        {"the global Hide All key", [&] { hideManager.hideItems(m.items()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        actionOf(menus().itemsContextMenu(row()), MenuCommand::QuickLookMenu)->trigger();
        VQPreviewPanelController *panel = controller->itemsPreview()->panel();
        ASSERT_TRUE(panel->isVisible());
        ASSERT_EQ(panel->currentItem(), item.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return centreOfPicture() == QColor(Qt::red); }, kWaitMs))
            << "a visible file is previewed";
        ASSERT_EQ(panel->locationLabel()->text(), origin);

        c.hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && item->isHidden(); }, kWaitMs));
        EXPECT_TRUE(panel->isVisible());
        EXPECT_NE(centreOfPicture(), QColor(Qt::red));
        EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("red.png"));
        EXPECT_EQ(panel->descriptionLabel()->text(),
                  QStringLiteral("Size: %1").arg(TKFileSizer::displayItemSizeFromSize(5000)));
        EXPECT_EQ(panel->locationLabel()->text(), QStringLiteral("Was in %1").arg(QFileInfo(origin).path()));

        hideManager.unhideItems({item});
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && !item->isHidden(); }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return centreOfPicture() == QColor(Qt::red); }, kWaitMs));
        EXPECT_EQ(panel->locationLabel()->text(), origin);
        panel->dismissWindow();
    }
}
