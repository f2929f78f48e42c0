// Drag and drop on the main window, driven as Qt drives it: a drag enters one of the window's widgets,
// moves over it and drops (QDragEnterEvent, QDragMoveEvent and QDropEvent sent to the source list's
// and the lists' viewports). One table says, per kind of drag and target row, what the source list
// answers and what the drop does; then the drop views of the content area (highlight, selection,
// vaults made for a drive), the lists' own drops, the drags out of the lists, and the modal check.

#include "mainwindow/dnd/DropRouter.h"

#include "../SourceListTestSupport.h"
#include "../activity/FakeTime.h"
#include "ColourContrast.h"
#include "ForeignDragData.h"
#include "engine/hiding/VQHideManager.h"
#include "mainwindow/VQMainWindowController.h"
#include "mainwindow/dnd/DragImage.h"
#include "mainwindow/dnd/DragPayload.h"
#include "mainwindow/dnd/VQDropFeedbackView.h"
#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListNodes.h"
#include "mainwindow/sourcelist/SourceListRow.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/sourcelist/VQTagsReflector.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "mainwindow/window/MainWindow.h"
#include "notes/VQNoteCategory.h"
#include "notes/VQNotesVault.h"
#include "shared/VQPreferences.h"
#include "vault/VQCategory.h"
#include "widgets/views/DragImageListView.h"
#include "widgets/views/RowWidgetListView.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace Qt::StringLiterals;
using namespace sourcelisttest;
namespace payload = mainwindow::dragpayload;

// An upper bound for waiting on the window to be exposed and for a modal window to appear or go.
constexpr int kWaitMs = 30000;
// The actions a file manager offers. In the table below, files are answered with copy, and items
// and notes with move.
constexpr Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// What one drag did: the last move's answer and whether the drop was taken.
struct DragOutcome
{
    // Stays IgnoreAction when the move was not accepted; otherwise it is the action the target
    // chose.
    Qt::DropAction moved = Qt::IgnoreAction;
    bool dropped = false;
    // The source-list row framed as the drop's target while the drag was over it, and after the drop.
    QPersistentModelIndex framed;
    // Read after the drop, to check that no frame is left behind.
    QPersistentModelIndex framedAfterDrop;
};

// What the window handed to the intake.
struct Added
{
    QStringList paths;
    // Raw pointers, compared against the fixture's own objects.
    VQVault *vault = nullptr;
    VQCategory *group = nullptr;
};

class DropRouterTest : public SourceListFixture
{
protected:
    void SetUp() override
    {
        SourceListFixture::SetUp();
        // The stick volume gets a vault and is monitored before unlocked(), and the next assertion
        // expects two vaults from this.
        ASSERT_TRUE(makeDriveVault(stick(), u"Stick.vvault"_s));
        monitoredVolumes = {stick()};
        VQVaultManager &m = unlocked();
        ASSERT_EQ(m.vaults().size(), 2);
        primary = m.defaultVault();
        // The second vault is taken as the drive's, after the default one.
        drive = m.vaults().at(1);
        work = primary->addCategoryWithTitle(u"Work"_s);
        trips = drive->addCategoryWithTitle(u"Trips"_s);
        p1 = addItem(primary, u"p1.txt"_s);
        p2 = addItem(primary, u"p2.txt"_s);
        d1 = addItem(drive, u"d1.txt"_s);
        ASSERT_TRUE(work && trips && p1 && p2 && d1);
        // p1 starts in Work and p2 in no group. The table's rows change these in order, so later
        // rows expect what earlier rows did.
        ASSERT_TRUE(primary->moveItem(p1, work.get()));
        // Tagging p1 makes a "Red" row under the tags node, which the table uses as a target.
        tagItem(*p1, u"Red"_s);
        ideas = m.notesVault()->addCategoryWithTitle(u"Ideas"_s);
        n1 = m.notesVault()->addNoteWithTitle(u"n1"_s, ideas);
        // n2 has no group; n1 is in Ideas.
        n2 = m.notesVault()->addNoteWithTitle(u"n2"_s);
        ASSERT_TRUE(ideas && n1 && n2);

        homeFile = dir.file(u"home/new.txt"_s);
        stickFile = stick() + u"/photo.jpg"_s;
        // A file on a volume that has no vault; the tests below expect it to be taken anywhere.
        otherFile = volume(u"Other"_s) + u"/clip.mov"_s;
        link = dir.file(u"home/link"_s);
        // The volume directory is made before any file is written into it.
        QDir().mkpath(volume(u"Other"_s));
        for (const QString &path : {homeFile, stickFile, otherFile})
            ASSERT_TRUE(testsupport::writeFile(path, "data"));
        // A symbolic link to homeFile; a drag made only of links is refused.
        ASSERT_TRUE(QFile::link(homeFile, link));

        // The window is built last, so it shows every vault, group, item and note made above.
        load();
    }
    void TearDown() override
    {
        // The controller and its window go before SourceListFixture::TearDown runs.
        controller.reset();
        SourceListFixture::TearDown();
    }

    void load()
    {
        // The fake services record what the window does instead of doing it. trackEvent stores
        // "action/label" strings, and addFilesURLs stores its arguments and returns no items.
        VQMainWindowController::Services s;
        s.vaultManager = manager.get();
        s.hideManager = &hideManager;
        s.preferences = &preferences;
        s.lock = [] {};
        s.trackViewIfNeeded = [](const QString &) {};
        s.trackEvent = [this](const QVariantMap &event) {
            workflow.append(event.value(u"ea"_s).toString() + u'/' + event.value(u"el"_s).toString());
        };
        s.animations = time.services();
        s.revealPaths = [](const QStringList &) {};
        s.addFilesURLs = [this](const QStringList &paths, const VQVault::Ptr &vault, VQCategory *group,
                                const VQTag *) {
            added.append({paths, vault.get(), group});
            return QList<VQItem::Ptr>();
        };
        s.applicationIsRunningModal = {}; // the window's own check
        controller = std::make_unique<VQMainWindowController>(std::move(s));
        // Contents are loaded before the window is shown and exposed, so the rows exist when the
        // tests look for them.
        controller->loadContents();
        controller->showWindow();
        // Waiting for exposure gives real viewport sizes and visual rects for the drags.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window(), kWaitMs));
    }

    MainWindow &window() { return *controller->mainWindow(); }
    SourceListModel &model() { return *controller->sourceListModel(); }
    VQDropFeedbackView &feedback() { return *controller->dropRouter()->feedbackView(); }
    SourceListNode *nodeOf(const VQVault::Ptr &vault)
    {
        return controller->nodes()->reflectorOfVault(vault.get());
    }
    SourceListNode *tagsNode() { return controller->nodes()->tagsReflector(); }
    SourceListNode *notesNode() { return controller->nodes()->notesReflector(); }

    QModelIndex header(SourceListNode *node) { return model().indexOfNode(node); }
    // The row of that title under the node ("" for the add-group row).
    QModelIndex row(SourceListNode *node, const QString &title)
    {
        // Scans the node's direct children by title and returns an invalid index when none
        // matches; each user asserts validity.
        const QModelIndex parent = model().indexOfNode(node);
        for (int r = 0; r < model().rowCount(parent); ++r) {
            const QModelIndex index = model().index(r, 0, parent);
            const std::optional<SourceListRow> value = model().rowForIndex(index);
            if (value && value->title() == title)
                return index;
        }
        return {};
    }
    QModelIndex allFiles(SourceListNode *node) { return model().allFilesIndexOfNode(node); }
    void select(const QModelIndex &index)
    {
        // ClearAndSelect leaves exactly this row selected, which is what selected() reads.
        window().sourceList()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    QModelIndex selected()
    {
        const QModelIndexList rows = window().sourceList()->selectionModel()->selectedIndexes();
        // The first selected index, or an invalid index when nothing is selected.
        return rows.isEmpty() ? QModelIndex() : rows.first();
    }

    static std::unique_ptr<QMimeData> files(const QStringList &paths)
    {
        auto data = std::make_unique<QMimeData>();
        // One file URL per path, which localFilePaths reads back as that path.
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }
    static std::unique_ptr<QMimeData> items(const QList<VQItem::Ptr> &list)
    {
        // A genuine payload written by this process, so it carries this process's token.
        return std::unique_ptr<QMimeData>(payload::itemsMimeData(list));
    }
    static std::unique_ptr<QMimeData> notes(const QList<VQNote::Ptr> &list)
    {
        return std::unique_ptr<QMimeData>(payload::notesMimeData(list));
    }
    // A genuine drag of the items with entries that name nothing put first: an item of no vault, and a
    // vault that is not open.
    std::unique_ptr<QMimeData> itemsWithGhosts(const QList<VQItem::Ptr> &list)
    {
        // Two entries are put in front. First comes an unknown object ID in the primary vault.
        // Then comes the reference of the list's last entry, paired with a vault path that is not
        // open. With an empty list, that last entry is the unknown ID just added, so the payload
        // still has two entries that name nothing.
        std::unique_ptr<QMimeData> data = items(list);
        QJsonObject root = QJsonDocument::fromJson(data->data(kVQLocalDropFilePaths)).object();
        QJsonArray entries = root.value(u"items"_s).toArray();
        entries.prepend(QJsonObject{{u"URIRepresentation"_s, u"x-object://Item/999"_s},
                                    {u"VaultURL"_s, primary->vaultDataURL()}});
        entries.prepend(QJsonObject{{u"URIRepresentation"_s, entries.last()[u"URIRepresentation"_s]},
                                    {u"VaultURL"_s, dir.file(u"elsewhere/Radezuza"_s)}});
        root.insert(u"items"_s, entries);
        // The token is kept, so the payload stays genuine and only its entries fail to resolve.
        data->setData(kVQLocalDropFilePaths, QJsonDocument(root).toJson());
        return data;
    }
    // The drag of the items as another program could offer it: well formed, without this process's token.
    static std::unique_ptr<QMimeData> forged(const QList<VQItem::Ptr> &list)
    {
        std::unique_ptr<QMimeData> data = items(list);
        QJsonObject root = QJsonDocument::fromJson(data->data(kVQLocalDropFilePaths)).object();
        // Sixty-four characters keep the token well formed, so only its value refuses the payload.
        root.insert(u"token"_s, QString(64, u'0'));
        data->setData(kVQLocalDropFilePaths, QJsonDocument(root).toJson());
        return data;
    }

    // Enters `target` at `at`, moves there and drops, as Qt does; `during` runs after the move.
    static DragOutcome drag(QWidget *target, QPoint at, const QMimeData &data,
                            Qt::DropActions actions = kFileManagerActions,
                            const std::function<void()> &during = {})
    {
        // Enter, move and drop are sent one after another and synchronously to the same widget,
        // with the same data and actions.
        DragOutcome outcome;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        // dropAction counts only when the move was accepted; otherwise IgnoreAction is recorded.
        outcome.moved = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        // Runs between the move and the drop, while highlights and frames are still showing.
        if (during)
            during();
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        outcome.dropped = drop.isAccepted();
        return outcome;
    }
    DragOutcome dragOntoRow(const QModelIndex &index, const QMimeData &data,
                            Qt::DropActions actions = kFileManagerActions)
    {
        SourceListView *list = window().sourceList();
        // Scrolls first, so the row has a non-empty visual rect to aim at.
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        EXPECT_FALSE(rect.isEmpty());
        QPersistentModelIndex framed;
        DragOutcome outcome =
            drag(list->viewport(), rect.center(), data, actions, [&] { framed = list->dropTargetIndex(); });
        outcome.framed = framed;
        outcome.framedAfterDrop = list->dropTargetIndex();
        return outcome;
    }
    DragOutcome dragOntoItems(const QMimeData &data, const std::function<void()> &during = {})
    {
        QWidget *viewport = window().contentsTable()->viewport();
        // The centre of the items viewport, where the drop goes to the list as a whole rather than
        // to a row.
        return drag(viewport, viewport->rect().center(), data, kFileManagerActions, during);
    }

    bool isTaggedRed(const VQItem::Ptr &item) const
    {
        // An item without attributes counts as untagged.
        const std::optional<vault::FileAttributes> attributes = item->attributes();
        return attributes && attributes->extendedAttributes.value(vault::FileAttributes::kTagsAttributeName)
                                 .contains("Red");
    }

    mainwindowtest::FakeTime time;
    // Manual timers never fire on their own, so hiding does not change anything during a test.
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    // Preferences over the fixture's settings, the same store the window reads.
    VQPreferences preferences{settings};
    std::unique_ptr<VQMainWindowController> controller;
    QList<Added> added;
    QStringList workflow;
    VQVault::Ptr primary, drive;
    VQCategory::Ptr work, trips;
    VQItem::Ptr p1, p2, d1;
    VQNoteCategory::Ptr ideas;
    VQNote::Ptr n1, n2;
    QString homeFile, stickFile, otherFile, link;
};

TEST_F(DropRouterTest, TheSourceListTakesEachKindOfDragOnlyWhereItBelongs)
{
    struct Case
    {
        QString name;
        std::function<std::unique_ptr<QMimeData>()> data;
        std::function<QModelIndex()> target;
        Qt::DropAction expected;
        // Runs after the drop and checks what the drop did, or left alone.
        std::function<void()> check;
    };
    // Checks only the latest intake call: exactly one path, with its vault and group.
    const auto lastAdded = [&](const QString &path, const VQVault::Ptr &vault, const VQCategory::Ptr &group) {
        ASSERT_FALSE(added.isEmpty());
        EXPECT_EQ(added.last().paths, QStringList{path});
        EXPECT_EQ(added.last().vault, vault.get());
        EXPECT_EQ(added.last().group, group.get());
    };
    // Set anew for each row, so nothingAdded compares against the count from before that row.
    qsizetype addedBefore = 0;
    const auto nothingAdded = [&] { EXPECT_EQ(added.size(), addedBefore); };
    // Rows run in order and share the fixture's objects. p2 joins Work and stays there. p1 leaves
    // Work, joins it again through the mixed drag onto Work, and leaves it again through the ghost
    // row. n1 leaves Ideas, while n2 joins it.
    const QList<Case> cases = {
        {u"files onto a group of their own vault are added into it"_s, [&] { return files({homeFile}); },
         [&] { return row(nodeOf(primary), u"Work"_s); }, Qt::CopyAction,
         [&] { lastAdded(homeFile, primary, work); }},
        {u"files onto their vault's header are added into no group"_s, [&] { return files({homeFile}); },
         [&] { return header(nodeOf(primary)); }, Qt::CopyAction,
         [&] { lastAdded(homeFile, primary, nullptr); }},
        {u"files of a drive onto that drive's All Files"_s, [&] { return files({stickFile}); },
         [&] { return allFiles(nodeOf(drive)); }, Qt::CopyAction,
         [&] { lastAdded(stickFile, drive, nullptr); }},
        {u"files onto a group of another vault are refused"_s, [&] { return files({homeFile}); },
         [&] { return row(nodeOf(drive), u"Trips"_s); }, Qt::IgnoreAction, nothingAdded},
        {u"files onto a tag are refused"_s, [&] { return files({homeFile}); },
         [&] { return row(tagsNode(), u"Red"_s); }, Qt::IgnoreAction, nothingAdded},
        {u"files onto All Notes are refused"_s, [&] { return files({homeFile}); },
         [&] { return allFiles(notesNode()); }, Qt::IgnoreAction, nothingAdded},
        {u"files onto the add-group row are refused"_s, [&] { return files({homeFile}); },
         [&] { return row(nodeOf(primary), QString()); }, Qt::IgnoreAction, nothingAdded},
        {u"items onto a group of their vault join it"_s, [&] { return items({p2}); },
         [&] { return row(nodeOf(primary), u"Work"_s); }, Qt::MoveAction,
         [&] { EXPECT_EQ(p2->category(), work.get()); }},
        {u"items onto their vault's All Files leave their group"_s, [&] { return items({p1}); },
         [&] { return allFiles(nodeOf(primary)); }, Qt::MoveAction,
         [&] { EXPECT_EQ(p1->category(), nullptr); }},
        {u"items onto a group of another vault are refused"_s, [&] { return items({p2}); },
         [&] { return row(nodeOf(drive), u"Trips"_s); }, Qt::IgnoreAction,
         [&] { EXPECT_EQ(p2->category(), work.get()); }},
        {u"items onto a vault header are refused"_s, [&] { return items({p2}); },
         [&] { return header(nodeOf(primary)); }, Qt::IgnoreAction,
         [&] { EXPECT_EQ(p2->category(), work.get()); }},
        {u"items onto a tag are tagged and keep their group"_s, [&] { return items({p2}); },
         [&] { return row(tagsNode(), u"Red"_s); }, Qt::MoveAction,
         [&] {
             EXPECT_TRUE(isTaggedRed(p2));
             EXPECT_EQ(p2->category(), work.get());
         }},
        {u"a mixed-vault drag onto a group moves only the entries of its vault"_s,
         [&] {
             // p1 comes first, so the drag's first entry is of the primary vault, yet only d1, of
             // the drive, joins Trips.
             return items({p1, d1});
         },
         [&] { return row(nodeOf(drive), u"Trips"_s); }, Qt::MoveAction,
         [&] {
             EXPECT_EQ(d1->category(), trips.get());
             EXPECT_EQ(p1->category(), nullptr);
         }},
        {u"the same drag onto the first entry's vault leaves the other vault's entry alone"_s,
         [&] {
             // Onto Work only p1 moves; d1 keeps Trips from the row before.
             return items({p1, d1});
         },
         [&] { return row(nodeOf(primary), u"Work"_s); }, Qt::MoveAction,
         [&] {
             EXPECT_EQ(p1->category(), work.get());
             EXPECT_EQ(d1->category(), trips.get());
         }},
        {u"a forged payload is refused"_s, [&] { return forged({d1}); },
         [&] { return row(tagsNode(), u"Red"_s); }, Qt::IgnoreAction, [&] { EXPECT_FALSE(isTaggedRed(d1)); }},
        {u"references that name nothing are skipped"_s, [&] { return itemsWithGhosts({p1}); },
         [&] { return allFiles(nodeOf(primary)); }, Qt::MoveAction,
         [&] { EXPECT_EQ(p1->category(), nullptr); }},
        {u"a drag that names nothing is refused"_s, [&] { return itemsWithGhosts({}); },
         [&] { return row(tagsNode(), u"Red"_s); }, Qt::IgnoreAction, [] {}},
        {u"notes onto All Notes leave their group"_s, [&] { return notes({n1}); },
         [&] { return allFiles(notesNode()); }, Qt::MoveAction, [&] { EXPECT_EQ(n1->category(), nullptr); }},
        {u"notes onto a note group join it"_s, [&] { return notes({n2}); },
         [&] { return row(notesNode(), u"Ideas"_s); }, Qt::MoveAction,
         [&] { EXPECT_EQ(n2->category(), ideas); }},
        {u"notes onto a vault's All Files are refused"_s, [&] { return notes({n2}); },
         [&] { return allFiles(nodeOf(primary)); }, Qt::IgnoreAction,
         [&] { EXPECT_EQ(n2->category(), ideas); }},
        {u"items onto a note group are refused"_s, [&] { return items({p1}); },
         [&] { return row(notesNode(), u"Ideas"_s); }, Qt::IgnoreAction,
         [&] { EXPECT_EQ(p1->category(), nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Taken before the row runs, so its own additions can be told apart.
        addedBefore = added.size();
        const std::unique_ptr<QMimeData> data = c.data();
        const QModelIndex target = c.target();
        // An invalid index would mean a row title was not found.
        ASSERT_TRUE(target.isValid());
        const DragOutcome outcome = dragOntoRow(target, *data);
        EXPECT_EQ(outcome.moved, c.expected);
        // A drop is taken exactly when the move was answered with an action.
        EXPECT_EQ(outcome.dropped, c.expected != Qt::IgnoreAction);
        // Only a row that takes the drag is framed, and no frame outlives the drop.
        EXPECT_EQ(QModelIndex(outcome.framed), c.expected != Qt::IgnoreAction ? target : QModelIndex());
        // The frame must be cleared after every drop, taken or refused.
        EXPECT_FALSE(outcome.framedAfterDrop.isValid());
        c.check();
    }
    // Only the three accepted file rows log this event; item and note moves log none.
    EXPECT_EQ(workflow.count(u"Add Item/Drag and Drop"_s), 3);
}

TEST_F(DropRouterTest, FilesOnTheItemsListGoToTheVaultOfTheirVolume)
{
    // Starting from the primary vault, so a change of selection to the drive can be seen.
    select(allFiles(nodeOf(primary)));

    // A drive's files: the drive vault's All Files row is selected first, the items area highlighted.
    bool highlighted = false;
    DragOutcome outcome = dragOntoItems(*files({stickFile}), [&] {
        // The items area alone is highlighted, not the whole window.
        highlighted =
            feedback().draggingInsideItems() && !feedback().draggingInsideApp() && feedback().isVisible();
    });
    EXPECT_EQ(outcome.moved, Qt::CopyAction);
    EXPECT_TRUE(outcome.dropped);
    EXPECT_TRUE(highlighted);
    // Every highlight is gone once the drop is over.
    EXPECT_FALSE(feedback().isSomethingDragging());
    // The file lies on the drive, so the drive vault's All Files row is selected before the file
    // is added there.
    EXPECT_EQ(selected(), allFiles(nodeOf(drive)));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.last().vault, drive.get());
    EXPECT_EQ(added.last().paths, QStringList{stickFile});

    // Into the selected group.
    select(row(nodeOf(primary), u"Work"_s));
    // With Work selected, a home file stays in the primary vault and goes into Work.
    EXPECT_EQ(dragOntoItems(*files({homeFile})).moved, Qt::CopyAction);
    EXPECT_EQ(selected(), row(nodeOf(primary), u"Work"_s));
    EXPECT_EQ(added.last().group, work.get());

    // Only links: refused, nothing highlighted.
    highlighted = false;
    // Records whether any highlight showed at all during the move.
    outcome = dragOntoItems(*files({link}), [&] { highlighted = feedback().isSomethingDragging(); });
    EXPECT_EQ(outcome.moved, Qt::IgnoreAction);
    EXPECT_FALSE(outcome.dropped);
    EXPECT_FALSE(highlighted);
    // Still two: the link was not handed to the intake.
    EXPECT_EQ(added.size(), 2);
}

TEST_F(DropRouterTest, ADriveWithoutVaultTakesFilesAnywhereAndItsNewVaultIsSelectedWhenItMounts)
{
    select(allFiles(nodeOf(primary)));
    bool wholeWindow = false;
    const DragOutcome outcome = dragOntoItems(*files({otherFile}), [&] {
        // Here the whole window is highlighted instead of the items area.
        wholeWindow = feedback().draggingInsideApp() && !feedback().draggingInsideItems();
    });
    EXPECT_EQ(controller->dropRouter()->rules().validateDraggingPaths({otherFile}), 2u);
    EXPECT_EQ(outcome.moved, Qt::CopyAction);
    EXPECT_TRUE(outcome.dropped);
    EXPECT_TRUE(wholeWindow);
    // The volume has no vault yet, so the selection stays where it was.
    EXPECT_EQ(selected(), allFiles(nodeOf(primary)));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.last().paths, QStringList{otherFile});
    // The controller now waits for a vault to appear for that drive.
    EXPECT_TRUE(controller->isFreshDriveMounted());

    // The intake makes the drive's vault; once it mounts, it is selected.
    ASSERT_TRUE(makeDriveVault(volume(u"Other"_s), u"Other.vvault"_s));
    // Mounting the new vault is what makes the controller select it.
    ASSERT_TRUE(manager->mountVaultAtURL(volume(u"Other"_s) + u"/Other.vvault"_s));
    ASSERT_TRUE(controller->selectedVault());
    EXPECT_EQ(controller->selectedVault()->title(), u"VAULT ON OTHER"_s);
    EXPECT_FALSE(controller->isFreshDriveMounted());

    // Over the source list, files that may go anywhere are taken on any row, the tags' too.
    ASSERT_TRUE(testsupport::writeFile(volume(u"Far"_s) + u"/f.txt"_s, "data"));
    // "Far" also has no vault, so even a tag row takes its file.
    EXPECT_EQ(dragOntoRow(row(tagsNode(), u"Red"_s), *files({volume(u"Far"_s) + u"/f.txt"_s})).moved,
              Qt::CopyAction);
    EXPECT_EQ(added.size(), 2);
}

TEST_F(DropRouterTest, TheListsTakeTheirOwnRows)
{
    // Items onto the items list: into the selected group, or out of their group on All Files.
    select(row(nodeOf(primary), u"Work"_s));
    // p2 begins in no group.
    ASSERT_EQ(p2->category(), nullptr);
    // p2 is of the primary vault and joins the selected Work group; d1 is of the drive and is left
    // alone.
    EXPECT_EQ(dragOntoItems(*items({p2, d1})).moved, Qt::MoveAction);
    EXPECT_EQ(p2->category(), work.get());
    EXPECT_EQ(d1->category(), nullptr); // not of the group's vault
    select(allFiles(nodeOf(primary)));
    EXPECT_TRUE(dragOntoItems(*items({p1})).dropped);
    EXPECT_EQ(p1->category(), nullptr);
    // Notes are not taken by the items list.
    EXPECT_FALSE(dragOntoItems(*notes({n2})).dropped);
    // The forged copy is refused, so p2 keeps Work.
    EXPECT_FALSE(dragOntoItems(*forged({p2})).dropped);
    EXPECT_EQ(p2->category(), work.get());

    // Notes onto the notes list; no files there.
    select(row(notesNode(), u"Ideas"_s));
    // Selecting a note group switches the window to the notes list, whose viewport is the target
    // below.
    ASSERT_TRUE(window().isShowingNotes());
    QWidget *notesViewport = window().notesTable()->viewport();
    const QPoint center = notesViewport->rect().center();
    // n2 is already in Ideas; the drop is still answered with move, and n2 stays there.
    EXPECT_EQ(drag(notesViewport, center, *notes({n2})).moved, Qt::MoveAction);
    EXPECT_EQ(n2->category(), ideas);
    EXPECT_FALSE(drag(notesViewport, center, *items({p1})).dropped);
    EXPECT_FALSE(drag(notesViewport, center, *files({homeFile})).dropped);
    // No files were taken anywhere in this test.
    EXPECT_TRUE(added.isEmpty());
}

TEST_F(DropRouterTest, ListRowsAreDraggedOutWithTheirReferences)
{
    mainwindow::ContentArrayModel &content = *controller->contentArrayController();
    select(allFiles(nodeOf(primary)));
    ASSERT_EQ(content.rowCount(), 2);
    EXPECT_TRUE(content.flags(content.index(0)) & Qt::ItemIsDragEnabled);
    // Rows can only be moved out, never copied.
    EXPECT_EQ(content.supportedDragActions(), Qt::MoveAction);
    // The rows are given in reverse, while the expected list below is built in row order, so the
    // payload follows list order, not the order given.
    const std::unique_ptr<QMimeData> data(content.mimeData({content.index(1), content.index(0)}));
    ASSERT_TRUE(data);
    // Only the internal type is written, with no URI list.
    EXPECT_EQ(data->formats(), QStringList{kVQLocalDropFilePaths});
    const std::optional<QList<payload::ItemReference>> references = payload::readItems(data.get());
    ASSERT_TRUE(references);
    QList<payload::ItemReference> expected;
    for (int r = 0; r < 2; ++r) {
        const VQItem::Ptr item = content.objectAt(r).item();
        expected.append({item->managedObjectID().toString(), primary->vaultDataURL()});
    }
    EXPECT_EQ(*references, expected);

    // Switching to the notes vault makes the same model hold notes, two of them.
    controller->selectNotesVault();
    ASSERT_EQ(content.rowCount(), 2);
    const std::unique_ptr<QMimeData> noteData(content.mimeData({content.index(0), content.index(1)}));
    ASSERT_TRUE(noteData);
    EXPECT_EQ(noteData->formats(), QStringList{kVQLocalDropNotes});
    EXPECT_EQ(payload::readNotes(noteData.get())->size(), 2);
    // Such a drag dropped back on the source list moves what it names.
    EXPECT_EQ(dragOntoRow(allFiles(notesNode()), *noteData, Qt::MoveAction).moved, Qt::MoveAction);
    // n1 was in Ideas and now belongs to no group.
    EXPECT_EQ(n1->category(), nullptr);
}

// A drag out of either list carries a picture of the first row's icon and name (and how many more go
// along), a small label rather than a box as wide as the list.
TEST_F(DropRouterTest, DraggedRowsShowTheirIconAndName)
{
    mainwindow::ContentArrayModel &content = *controller->contentArrayController();
    select(allFiles(nodeOf(primary)));
    ASSERT_EQ(content.rowCount(), 2);
    // qobject_cast returns null when a list is not a DragImageListView, which the assertion
    // reports.
    auto *items = qobject_cast<widgets::DragImageListView *>(window().contentsTable());
    auto *notes = qobject_cast<widgets::DragImageListView *>(window().notesTable());
    ASSERT_TRUE(items && notes) << "both lists draw their drags' pictures";

    items->selectionModel()->select(content.index(1), QItemSelectionModel::ClearAndSelect);
    const mainwindow::DragLabel one = mainwindow::dragLabelForRows(items->draggedRows());
    EXPECT_EQ(one.name, content.objectAt(1).item()->title());
    EXPECT_EQ(one.count, 1);
    EXPECT_FALSE(one.icon.isNull()) << "the item's own icon";

    items->selectAll();
    const mainwindow::DragLabel both = mainwindow::dragLabelForRows(items->draggedRows());
    // With both rows selected, the name is the first row's in list order, and the count is 2.
    EXPECT_EQ(both.name, content.objectAt(0).item()->title()) << "the first row in list order";
    EXPECT_EQ(both.count, 2);
    // Painted at device pixel ratio 1.0, so the pixmap's size is its logical size.
    const widgets::DragImageListView::DragImage image = mainwindow::paintDragImage(both, items->font(), 1.0);
    ASSERT_FALSE(image.pixmap.isNull());
    EXPECT_LT(image.pixmap.width(), items->viewport()->width());
    EXPECT_LT(image.pixmap.height(), 80);
    // The picture follows beside the pointer: pointing at the middle of a row of the source list (a group
    // row, or the taller notes row), it leaves that row's name in sight.
    const QSize shown = image.pixmap.size() / image.pixmap.devicePixelRatio();
    // A group row and the taller notes row, so the placement must hold for both heights.
    for (const QModelIndex &target : {row(nodeOf(primary), u"Work"_s), allFiles(notesNode())}) {
        const QRect targetRow = window().sourceList()->visualRect(target);
        ASSERT_FALSE(targetRow.isEmpty());
        const QPoint pointer = targetRow.center();
        // Where a drag would draw it: the pointer minus the hot spot, at the logical size.
        const QRect picture(pointer - image.hotSpot, shown);
        EXPECT_FALSE(picture.intersects(targetRow)) << "row of height " << targetRow.height();
        EXPECT_LT((picture.topLeft() - pointer).manhattanLength(), 60) << "beside the pointer";
    }
    // What the user sees while dragging onto the group row: the list with the picture beside the pointer.
    if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR")) {
        // Saved only when the screenshot directory variable is set; it asserts nothing.
        QPixmap seen = window().grab();
        const QRect targetRow = window().sourceList()->visualRect(row(nodeOf(primary), u"Work"_s));
        const QPoint pointer = window().sourceList()->viewport()->mapTo(&window(), targetRow.center());
        QPainter painter(&seen);
        painter.drawPixmap(pointer - image.hotSpot, image.pixmap);
        painter.setPen(Qt::red);
        // A small red cross marks the pointer.
        painter.drawLine(pointer - QPoint(4, 0), pointer + QPoint(4, 0));
        painter.drawLine(pointer - QPoint(0, 4), pointer + QPoint(0, 4));
        painter.end();
        seen.save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") + QStringLiteral("/drag-onto-group.png"));
    }
    // The name is drawn dark on the light label.
    QImage picture(image.pixmap.size(), QImage::Format_RGB32);
    // The pixmap is drawn over opaque white, so its transparent parts read as white.
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, image.pixmap);
    }
    // The label's colour is sampled three pixels in from the right edge, at mid height.
    const QColor label = picture.pixelColor(picture.width() - 3, picture.height() / 2);
    // 4.5 is the WCAG minimum contrast ratio for body text.
    EXPECT_GE(
        testsupport::textContrast(picture, QRect(44, 4, picture.width() - 50, picture.height() - 8), label),
        4.5);

    controller->selectNotesVault();
    ASSERT_EQ(content.rowCount(), 2);
    // A single note is selected, so the label names that note.
    notes->selectionModel()->select(content.index(0), QItemSelectionModel::ClearAndSelect);
    const mainwindow::DragLabel note = mainwindow::dragLabelForRows(notes->draggedRows());
    EXPECT_EQ(note.name, content.objectAt(0).note()->title());
    EXPECT_FALSE(note.icon.isNull()) << "the notes icon";
}

TEST_F(DropRouterTest, WhileAModalWindowIsUpNothingIsDroppedAndTheSelectionStays)
{
    select(allFiles(nodeOf(primary)));
    QDialog dialog(&window());
    dialog.setModal(true);
    dialog.show();
    // Waits until Qt reports the dialog as the active modal widget.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kWaitMs));

    bool highlighted = false;
    const DragOutcome outcome =
        dragOntoItems(*files({stickFile}), [&] { highlighted = feedback().isSomethingDragging(); });
    EXPECT_EQ(outcome.moved, Qt::IgnoreAction);
    EXPECT_FALSE(outcome.dropped);
    EXPECT_FALSE(highlighted);
    // The drive's file did not change the selection.
    EXPECT_EQ(selected(), allFiles(nodeOf(primary)));
    EXPECT_FALSE(dragOntoRow(allFiles(nodeOf(drive)), *files({stickFile})).dropped);
    EXPECT_FALSE(dragOntoRow(row(nodeOf(primary), u"Work"_s), *items({p2})).dropped);
    // Even a file that may go anywhere is refused on a tag row while the dialog is up.
    EXPECT_FALSE(dragOntoRow(row(tagsNode(), u"Red"_s), *files({otherFile})).dropped);
    EXPECT_TRUE(added.isEmpty());
    // p2 is still in no group; the refused move did nothing.
    EXPECT_EQ(p2->category(), nullptr);
    EXPECT_EQ(selected(), allFiles(nodeOf(primary)));

    // Once it is gone, the same drag is taken.
    dialog.hide();
    // Waits until Qt no longer reports any modal widget.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, kWaitMs));
    EXPECT_TRUE(dragOntoItems(*files({stickFile})).dropped);
    // The same drop now selects the drive's All Files, as it does without a dialog.
    EXPECT_EQ(selected(), allFiles(nodeOf(drive)));
    EXPECT_EQ(added.size(), 1);
}

TEST_F(DropRouterTest, DragsThroughTheWindowReachTheWidgetUnderThePointerNotTheFrameAboveIt)
{
    // The window's own handling: the drag goes to the widget under the pointer (then its parents).
    select(allFiles(nodeOf(primary)));
    // Events are sent to the QWindow, so Qt's own routing chooses the widget under the pointer.
    QWindow *handle = window().windowHandle();
    ASSERT_TRUE(handle);
    // Both target points are converted into window coordinates.
    const auto inWindow = [&](QWidget *widget, QPoint at) { return widget->mapTo(&window(), at); };
    QWidget *items = window().contentsTable()->viewport();
    SourceListView *list = window().sourceList();
    const QModelIndex workRow = row(nodeOf(primary), u"Work"_s);
    const QPoint overItems = inWindow(items, items->rect().center());
    const QPoint overWork = inWindow(list->viewport(), list->visualRect(workRow).center());
    const std::unique_ptr<QMimeData> data = files({homeFile});

    QDragEnterEvent enter(overItems, kFileManagerActions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    QDragMoveEvent overList(overItems, kFileManagerActions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &overList);
    // Over the items list, files from home are answered with copy.
    EXPECT_EQ(overList.dropAction(), Qt::CopyAction);
    // The frame now lies over the whole window, the source list included.
    ASSERT_TRUE(feedback().isVisible());
    // The frame covers the Work row, yet the next move reaches the source list below it; the
    // feedback view test checks that the frame lets mouse events through.
    ASSERT_TRUE(feedback().geometry().contains(feedback().parentWidget()->mapFrom(&window(), overWork)));

    // Moving onto a group row: the source list's own rule answers, and the files go into the group.
    QDragMoveEvent overGroup(overWork, kFileManagerActions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &overGroup);
    EXPECT_TRUE(overGroup.isAccepted());
    EXPECT_EQ(overGroup.dropAction(), Qt::CopyAction);
    // Over a source-list row, the items-area highlight is removed.
    EXPECT_FALSE(feedback().isSomethingDragging());
    QDropEvent drop(overWork, kFileManagerActions, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(added.size(), 1);
    // The files go into Work in the primary vault, as the source list's own rule says.
    EXPECT_EQ(added.last().group, work.get());
    EXPECT_EQ(added.last().vault, primary.get());
}

// Another program's drag: Qt asks the program for the files and waits for them (5 s a read when it never
// answers). The window judges it by the types it offers and never reads its data; the files come
// through the drags' reader, and only then is anything highlighted or taken.
class ForeignDropRouterTest : public DropRouterTest
{
protected:
    void SetUp() override
    {
        // Runs before the base SetUp, so the window is created with the fake reader already in
        // place.
        reader.becomeApplications();
        DropRouterTest::SetUp();
    }
    testsupport::ForeignDragData reader;
};

TEST_F(ForeignDropRouterTest, AnotherProgramsFilesAreTakenOnlyOnceTheyHaveComeAndTheirDataIsNeverRead)
{
    using State = platform::DragData::State;
    struct Place
    {
        const char *name;
        std::function<QWidget *()> widget;
        std::function<QPoint()> at;
        // Whether its highlight shows once the files have come.
        std::function<bool()> highlighted;
    };
    SourceListView *list = window().sourceList();
    QWidget *itemsViewport = window().contentsTable()->viewport();
    // The same sequence is played over the items list and over the drive's All Files row.
    const std::vector<Place> places = {
        {"the items list", [&] { return itemsViewport; }, [&] { return itemsViewport->rect().center(); },
         [&] { return feedback().draggingInsideItems(); }},
        {"the drive's All Files row", [&] { return list->viewport(); },
         [&] { return list->visualRect(allFiles(nodeOf(drive))).center(); },
         [&] { return list->dropTargetIndex() == allFiles(nodeOf(drive)); }},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        // Each place starts from the primary vault, so the choice of the drive can be seen.
        select(allFiles(nodeOf(primary)));
        const auto send = [&](QDropEvent &event) { QApplication::sendEvent(place.widget(), &event); };
        // This data never answers and counts every read made of it.
        testsupport::UnansweredDragData data;
        const int addedBefore = int(added.size());

        // While the files are on their way every answer is no, and a drop then is refused.
        reader.tell(State::Waiting);
        QDragEnterEvent enter(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(enter);
        QDragMoveEvent waiting(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(waiting);
        // While waiting, the move is not accepted and nothing is highlighted.
        EXPECT_FALSE(waiting.isAccepted());
        EXPECT_FALSE(feedback().isSomethingDragging());
        QDropEvent early(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(early);
        // A drop that arrives before the files have come is refused.
        EXPECT_FALSE(early.isAccepted());

        // They come: the highlight at once, the answer at the next move, and the drop takes them.
        reader.tell(State::Waiting);
        // A new enter starts a fresh drag, still waiting.
        QDragEnterEvent again(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(again);
        // The files come before the next move, which must then take them.
        reader.tell(State::Ready, {stickFile});
        QDragMoveEvent came(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(came);
        EXPECT_TRUE(place.highlighted());
        EXPECT_TRUE(came.isAccepted());
        EXPECT_EQ(came.dropAction(), Qt::CopyAction);
        QDropEvent drop(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(drop);
        EXPECT_TRUE(drop.isAccepted());
        // Exactly one new intake call, with the stick file going to the drive vault.
        ASSERT_EQ(added.size(), addedBefore + 1);
        EXPECT_EQ(added.last().paths, QStringList{stickFile});
        EXPECT_EQ(added.last().vault, drive.get());

        // They never come: refused, nothing highlighted.
        reader.tell(State::Waiting);
        QDragEnterEvent hung(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(hung);
        // The reader reports failure before the move.
        reader.tell(State::Failed);
        QDragMoveEvent failed(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(failed);
        EXPECT_FALSE(failed.isAccepted());
        EXPECT_FALSE(feedback().isSomethingDragging());
        QDropEvent refused(place.at(), kFileManagerActions, &data, Qt::LeftButton, Qt::NoModifier);
        send(refused);
        EXPECT_FALSE(refused.isAccepted());
        // The failed drag added nothing.
        EXPECT_EQ(added.size(), addedBefore + 1);

        // Every answer came through the reader, with no read of the drag's data.
        EXPECT_EQ(data.reads(), 0) << "the drag's data was read on the main thread";
    }
}

TEST(DropFeedbackViewTest, OneHighlightAtATimeAroundTheItemsAreaOrTheWindow)
{
    QWidget parent;
    parent.resize(800, 500);
    VQDropFeedbackView view(&parent);
    // The view takes its parent's whole size.
    EXPECT_EQ(view.size(), parent.size());
    // Nothing is highlighted at first.
    EXPECT_TRUE(view.highlightRect(view.size()).isEmpty());
    view.setDraggingInsideItems(true);
    // 188 from the left, 2 below the top, 3 from the right, 52 above the bottom.
    EXPECT_EQ(view.highlightRect(view.size()), QRect(QPoint(188, 2), QPoint(800 - 3 - 1, 500 - 52 - 1)));
    // Turning on the window highlight turns off the items one, so only one is ever shown.
    view.setDraggingInsideApp(true);
    EXPECT_FALSE(view.draggingInsideItems());
    // The window highlight is inset by 2 on every side: 800 minus 4 gives 796, and 500 minus 4
    // gives 496.
    EXPECT_EQ(view.highlightRect(view.size()), QRect(2, 2, 796, 496));
    view.setDraggingInsideItems(true);
    // The same holds the other way round.
    EXPECT_FALSE(view.draggingInsideApp());
    view.removeDraggingHighlights();
    EXPECT_FALSE(view.isSomethingDragging());
    // With no highlight left, the view hides.
    EXPECT_FALSE(view.isVisibleTo(&parent));
    parent.resize(600, 400);
    view.setDraggingInsideApp(true);
    // Resized while hidden, the view takes the new parent size once a highlight is set.
    EXPECT_EQ(view.size(), QSize(600, 400));
    parent.show();
    parent.resize(640, 480);
    // Once shown, it follows later resizes of the parent.
    EXPECT_EQ(view.size(), QSize(640, 480));
    // Mouse events pass through the view to the widgets below it.
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
