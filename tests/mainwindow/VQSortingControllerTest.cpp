#include "mainwindow/sorting/VQSortingController.h"

#include "TestSupport.h"
#include "mainwindow/sorting/QXSortingPopUpButton.h"
#include "platform/Settings.h"
#include "shared/VQPreferences.h"
#include "widgets/controls/AccentColor.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using mainwindow::SortDescriptor;

namespace mainwindow {
static void PrintTo(const SortDescriptor &descriptor, std::ostream *out)
{
    *out << "{" << descriptor.key.toStdString() << (descriptor.ascending ? ", ascending" : ", descending")
         << (descriptor.caseInsensitive ? ", case-insensitive}" : "}");
}
} // namespace mainwindow

namespace {

class VQSortingControllerTest : public ::testing::Test
{
protected:
    VQSortingControllerTest() { reopen(); }

    // The preferences over the test's settings file, read anew, and a controller with a button over them.
    void reopen(quint32 language = 0)
    {
        controller.reset();
        preferences.reset();
        settings = std::make_unique<platform::Settings>(dir.file(QStringLiteral("settings.conf")));
        preferences = std::make_unique<VQPreferences>(*settings);
        controller = std::make_unique<VQSortingController>(*preferences, language);
        controller->setSortingButton(&button);
    }

    QAction *action(quint64 tag) const
    {
        for (QAction *candidate : controller->menu()->actions()) {
            if (!candidate->isSeparator() && candidate->property("sortingTag").toULongLong() == tag)
                return candidate;
        }
        return nullptr;
    }
    QList<quint64> checkedTags() const
    {
        QList<quint64> tags;
        for (QAction *candidate : controller->menu()->actions()) {
            if (candidate->isChecked())
                tags.append(candidate->property("sortingTag").toULongLong());
        }
        return tags;
    }
    static QString buttonText(const char *type)
    {
        return QStringLiteral("Sort by %1 \u25BE").arg(QLatin1String(type));
    }

    testsupport::TempDir dir;
    QXSortingPopUpButton button;
    std::unique_ptr<platform::Settings> settings;
    std::unique_ptr<VQPreferences> preferences;
    std::unique_ptr<VQSortingController> controller;
};

} // namespace

// Every type of the table, chosen from the menu in either list, sorts by its key in its default
// direction, is stored, titles the button and carries the check marks; each direction item then flips
// the direction alone.
TEST_F(VQSortingControllerTest, EachTypeAndDirectionSortsStoresAndChecks)
{
    struct Row
    {
        quint64 tag;
        const char *title;
        const char *key;
        bool itemsAscending;
        bool notesAscending;
    };
    const Row table[] = {
        {1019, "Date Created", "creationDate", true, false},
        {1020, "Date Added", "creationDate", true, false},
        {1021, "Name", "title", true, true},
        {1022, "Title", "title", true, true},
        {1023, "Path", "originPath", true, true},
        {1024, "Size", "size", false, false},
        {1025, "Visibility State", "isHidden", true, true},
        {1026, "Date Last Used", "lastUsedDate", false, false},
        {1027, "Date Edited", "lastUsedDate", false, false},
    };
    controller->setupLastUsedSorting();
    for (const bool notes : {false, true}) {
        controller->setNotesAreActive(notes);
        for (const Row &row : table) {
            SCOPED_TRACE(testing::Message()
                         << "type " << row.tag << (notes ? " in the notes list" : " in the items list"));
            const bool ascending = notes ? row.notesAscending : row.itemsAscending;
            const bool caseInsensitive = QLatin1String(row.key) == QLatin1String("title") ||
                                         QLatin1String(row.key) == QLatin1String("originPath");
            action(row.tag)->trigger();
            EXPECT_EQ(controller->sortDescriptor(),
                      (SortDescriptor{QLatin1String(row.key), ascending, caseInsensitive}));
            EXPECT_EQ(notes ? preferences->notesSortingType() : preferences->filesSortingType(), row.tag);
            EXPECT_EQ(notes ? preferences->notesSortingAscending() : preferences->filesSortingAscending(),
                      ascending);
            EXPECT_EQ(button.text(), buttonText(row.title));
            EXPECT_EQ(checkedTags(), (QList<quint64>{row.tag, ascending ? 1028u : 1029u}));

            for (const quint64 direction : {1029u, 1028u}) {
                action(direction)->trigger();
                EXPECT_EQ(controller->sortDescriptor().key, QLatin1String(row.key));
                EXPECT_EQ(controller->sortDescriptor().ascending, direction == 1028);
                EXPECT_EQ(notes ? preferences->notesSortingType() : preferences->filesSortingType(), row.tag);
                EXPECT_EQ(notes ? preferences->notesSortingAscending() : preferences->filesSortingAscending(),
                          direction == 1028);
                EXPECT_EQ(checkedTags(), (QList<quint64>{row.tag, direction}));
            }
        }
    }
}

// The key and the direction are exclusive choices, so the menu draws them as radio items (a menu draws an
// action of an exclusive group with a round indicator) and each keeps its own choice.
TEST_F(VQSortingControllerTest, TheKeyAndTheDirectionAreDrawnAsRadioItems)
{
    const QActionGroup *keys = action(1021)->actionGroup();
    const QActionGroup *directions = action(1028)->actionGroup();
    ASSERT_TRUE(keys && directions);
    EXPECT_NE(keys, directions);
    for (const quint64 tag : {1019u, 1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 1026u, 1027u, 1028u, 1029u}) {
        SCOPED_TRACE(tag);
        const QActionGroup *group = action(tag)->actionGroup();
        ASSERT_TRUE(group);
        EXPECT_TRUE(group->isExclusive());
        EXPECT_EQ(group, tag >= 1028u ? directions : keys);
    }
}

// Fresh preferences sort the items by date added, ascending, and the notes by edit date, descending;
// the menu offers each list its own types. A choice is restored by the next launch, and switching
// lists publishes each list's own choice.
TEST_F(VQSortingControllerTest, ChoicesAreRestoredAndEachListKeepsItsOwn)
{
    QSignalSpy descriptors(controller.get(), &VQSortingController::sortDescriptorsChanged);
    controller->setupLastUsedSorting();
    EXPECT_EQ(controller->sortDescriptor(), (SortDescriptor{QStringLiteral("creationDate"), true, false}));
    EXPECT_EQ(button.text(), buttonText("Date Added"));
    EXPECT_EQ(descriptors.count(), 1);
    EXPECT_TRUE(action(1024)->isVisible());
    EXPECT_FALSE(action(1027)->isVisible());

    action(1024)->trigger();
    controller->setNotesAreActive(true);
    EXPECT_EQ(controller->sortDescriptor(), (SortDescriptor{QStringLiteral("lastUsedDate"), false, false}));
    EXPECT_EQ(button.text(), buttonText("Date Edited"));
    EXPECT_EQ(checkedTags(), (QList<quint64>{1027, 1029}));
    EXPECT_FALSE(action(1024)->isVisible());
    EXPECT_TRUE(action(1027)->isVisible());
    action(1022)->trigger();

    reopen();
    controller->setupLastUsedSorting();
    EXPECT_EQ(controller->sortDescriptor(), (SortDescriptor{QStringLiteral("size"), false, false}));
    EXPECT_EQ(button.text(), buttonText("Size"));
    EXPECT_EQ(checkedTags(), (QList<quint64>{1024, 1029}));
    controller->setNotesAreActive(true);
    EXPECT_EQ(controller->sortDescriptor(), (SortDescriptor{QStringLiteral("title"), true, true}));
    controller->setNotesAreActive(false);
    EXPECT_EQ(controller->sortDescriptor().key, QStringLiteral("size"));
}

// A stored sort type outside the table reads as its list's registered default (the key and title of
// Date Added for items, Date Edited for notes), reported once, instead of sorting by no key under an
// empty title.
TEST_F(VQSortingControllerTest, ADamagedStoredTypeFallsBackToTheRegisteredDefault)
{
    const QVariant damaged[] = {0, 1018, 1028, 5000, -1, QStringLiteral("garbage"), QStringLiteral("1020x")};
    for (const QVariant &stored : damaged) {
        SCOPED_TRACE(stored.toString().toStdString());
        settings->setValue(QString(kVQPrefsFilesSortingType), stored);
        settings->setValue(QString(kVQPrefsNotesSortingType), stored);
        settings->setValue(QString(kVQPrefsNotesSortingAscending), true);
        testsupport::LogCapture log;
        reopen();
        controller->setupLastUsedSorting();
        EXPECT_EQ(controller->sortDescriptor(),
                  (SortDescriptor{QStringLiteral("creationDate"), true, false}));
        EXPECT_EQ(button.text(), buttonText("Date Added"));
        EXPECT_EQ(checkedTags(), (QList<quint64>{1020, 1028}));
        controller->setNotesAreActive(true);
        EXPECT_EQ(controller->sortDescriptor(),
                  (SortDescriptor{QStringLiteral("lastUsedDate"), true, false}));
        EXPECT_EQ(button.text(), buttonText("Date Edited"));
        EXPECT_EQ(controller->currentNoteViewIdentifier(), QStringLiteral("ItemCellViewNote"));
        controller->setNotesAreActive(false);
        EXPECT_EQ(log.lines().filter(QStringLiteral("sort type")).size(), 2)
            << log.lines().join(u'\n').toStdString();
    }
    // The registered defaults are what the fallback uses.
    settings->remove(QString(kVQPrefsFilesSortingType));
    settings->remove(QString(kVQPrefsNotesSortingType));
    EXPECT_EQ(preferences->filesSortingType(), VQSortingController::kDefaultFilesSortingType);
    EXPECT_EQ(preferences->notesSortingType(), VQSortingController::kDefaultNotesSortingType);
}

// Choosing Date Created in the notes list switches the note rows to creation dates with one
// announcement; choosing it again announces nothing; a stored Date Created is restored.
TEST_F(VQSortingControllerTest, NotesDateTypeIsAnnouncedOnChangeOnly)
{
    QSignalSpy changed(controller.get(), &VQSortingController::notesDateTypeChanged);
    controller->setupLastUsedSorting();
    controller->setNotesAreActive(true);
    EXPECT_EQ(changed.count(), 0);
    action(1019)->trigger();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(controller->shouldShowCreationNotesDate());
    EXPECT_EQ(controller->currentNoteViewIdentifier(), QStringLiteral("ItemCellViewNoteCreation"));
    action(1019)->trigger();
    action(1028)->trigger();
    EXPECT_EQ(changed.count(), 1);

    reopen();
    controller->setupLastUsedSorting();
    EXPECT_TRUE(controller->shouldShowCreationNotesDate());
    EXPECT_EQ(controller->sortDescriptor().key, QStringLiteral("creationDate")); // the items list is shown
    controller->setNotesAreActive(true);
    EXPECT_EQ(controller->sortDescriptor(), (SortDescriptor{QStringLiteral("creationDate"), true, false}));
    action(1027)->trigger();
    EXPECT_FALSE(controller->shouldShowCreationNotesDate());
}

TEST_F(VQSortingControllerTest, AnotherLanguageShowsTheTypeInLowerCase)
{
    reopen(1);
    controller->setupLastUsedSorting();
    EXPECT_EQ(button.text(), buttonText("date added"));
    EXPECT_EQ(controller->sortButtonTitleForType(4242), QStringLiteral("Sort by "));
}

// A press drops the menu just below the button and highlights the button until the menu closes;
// it is never a click. Without a menu the button clicks like any other.
TEST_F(VQSortingControllerTest, PressDropsTheMenuBelowTheButton)
{
    QWidget window;
    window.resize(300, 200);
    button.setParent(&window);
    button.move(20, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    controller->setupLastUsedSorting();
    QSignalSpy clicked(&button, &QPushButton::clicked);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(2, 2));
    QMenu *menu = controller->menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
    EXPECT_EQ(button.menuPosition(), button.mapToGlobal(QPoint(0, button.height() + 4)));
    EXPECT_EQ(menu->pos(), button.menuPosition());
    EXPECT_TRUE(button.isDown());
    menu->hide();
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(clicked.count(), 0);

    button.setSortingMenu(nullptr);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicked.count(), 1);
    button.setParent(nullptr);
}

// Tab reaches the button, which draws its focus; Space, Return, Enter and Down drop the menu with the
// checked item active, and the arrows and Return choose from it. Without a menu Return clicks it.
TEST_F(VQSortingControllerTest, TheKeyboardDropsTheMenuAndChoosesFromIt)
{
    QWidget window;
    window.resize(300, 200);
    button.setParent(&window);
    button.move(20, 10);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    controller->setupLastUsedSorting();
    EXPECT_TRUE(button.focusPolicy() & Qt::TabFocus);
    button.setFocus(Qt::TabFocusReason);
    const QImage focused = button.grab().toImage();
    // In the accent colour of the other buttons' focus, not the platform's highlight.
    const QColor ring = focused.pixelColor(focused.width() / 2, 1);
    EXPECT_LT(std::abs(ring.red() - widgets::accentColor().red()), 40) << ring.name().toStdString();
    EXPECT_GT(ring.red(), ring.blue()) << ring.name().toStdString();
    button.clearFocus();
    EXPECT_NE(button.grab().toImage(), focused) << "the focus is not drawn";
    button.setFocus(Qt::TabFocusReason);
    QSignalSpy clicked(&button, &QPushButton::clicked);

    QMenu *menu = controller->menu();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Down}) {
        SCOPED_TRACE(key);
        QTest::keyClick(&button, key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
        ASSERT_TRUE(menu->activeAction());
        EXPECT_TRUE(menu->activeAction()->isChecked());
        EXPECT_TRUE(button.isDown());
        menu->hide();
        EXPECT_FALSE(button.isDown());
    }
    EXPECT_EQ(clicked.count(), 0);

    // Down and Return in the menu choose the next item.
    QSignalSpy triggered(menu, &QMenu::triggered);
    QTest::keyClick(&button, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
    QAction *checked = menu->activeAction();
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 30000));
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_NE(triggered.at(0).at(0).value<QAction *>(), checked);

    button.setSortingMenu(nullptr);
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
    button.setParent(nullptr);
}
