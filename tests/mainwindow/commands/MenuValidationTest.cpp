// The validation of the main window's menu items as one table: what an item acts on (nothing clicked,
// visible, hidden, busy objects, one or several notes), the focused list and the clicked or selected
// source-list row give its state, its title (English catalogue) and the items it shows or hides.

#include "mainwindow/commands/MenuValidation.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace mainwindow;
using State = MenuValidationState;
using Responder = State::Responder;
using RowKind = State::RowKind;
using C = MenuCommand;

// Going by how the table's cases treat these three constants, the first field marks a hidden
// object and the second a busy one, so kVisible is neither.
constexpr MenuObjectState kVisible{false, false};
constexpr MenuObjectState kHidden{true, false};
constexpr MenuObjectState kBusy{false, true};

// Sets only the clicked objects and leaves the selection and responder at their defaults, so a
// rule that reads the focused selection sees nothing; the "1005 ignores a click" row relies on
// this and comes out disabled.
State clicked(QList<MenuObjectState> objects)
{
    State state;
    state.clickedObjects = std::move(objects);
    return state;
}

// The responder defaults to ItemsList, so the tag-1005 and Delete (970) rows read the selection as
// the focused items list; NotesList turns the Delete title into a note count, and Other disables
// it.
State selected(QList<MenuObjectState> objects, Responder responder = Responder::ItemsList)
{
    State state;
    state.selectedObjects = std::move(objects);
    state.responder = responder;
    return state;
}

// Fills both the clicked and the selected source row with the same kind, so each row holds
// whichever of the two a rule reads; focused makes the source list the responder, which the
// "delete: a group" rows need, and otherwise Other keeps both lists out of the Delete rule.
State sourceRow(RowKind kind, bool parentIsNotes = false, bool focused = false)
{
    State state;
    state.clickedSourceRow = {kind, parentIsNotes};
    state.selectedSourceRow = {kind, parentIsNotes};
    state.responder = focused ? Responder::SourceList : Responder::Other;
    return state;
}

// The separator flag comes back as the state of item 991 in hiddenByTag: shown true gives {{991,
// true}}, false gives {{991, false}}, as the two "new group on a tag" rows trace.
State withSeparator990(State state, bool shown)
{
    state.sourceNewGroupSeparatorShown = shown;
    return state;
}

// The expected answer: enabled, hidden (-1 unchanged, 0 shown, 1 hidden), title (null: unchanged),
// and the other items shown or hidden.
struct Expected
{
    bool enabled;
    int hidden;
    const char *title;
    // Compared as a whole with the answer's hiddenByTag, so the empty default asserts that the
    // item hides or shows no other item.
    QHash<int, bool> others = {};
};

struct Case
{
    // Passed to SCOPED_TRACE, so a failing expectation names its row of the table.
    const char *name;
    // Both tag and command go to validateMenuItem, and the answer depends on both: 970 with
    // RemoveItem is the Delete rule, while 970 with AddNote is always enabled.
    int tag;
    MenuCommand command;
    State state;
    Expected expected;
};

class MenuValidationTest : public ::testing::Test
{
protected:
    // The English catalogue is installed because titles are compared as translated English text;
    // if the load or the install fails, the ASSERT ends the test before any row runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_translator.load(QStringLiteral(":/translations/velmo_en.qm")));
        ASSERT_TRUE(QCoreApplication::installTranslator(&m_translator));
    }
    // Removes the translator from the application, so it stays installed only for the test that
    // installed it.
    void TearDown() override { QCoreApplication::removeTranslator(&m_translator); }

private:
    // A member, so that it outlives its installation for the whole test.
    QTranslator m_translator;
};

// All rows run in one loop; EXPECT failures do not stop it, so one run reports every row that
// fails, each labelled by its trace.
TEST_F(MenuValidationTest, EveryRuleOfTheTable)
{
    // A default State: nothing clicked, nothing selected, the default responder; this is the
    // "nothing" that the nil rows and the always-enabled rows use.
    const auto none = State();
    // clang-format off
    const std::vector<Case> cases = {
        // Always enabled, whatever is selected.
        {"above 1019", 1020, C::AddFile, none, {true, -1, nullptr}},
        {"cancel all", 1024, C::CancelAllOperations, none, {true, -1, nullptr}},
        // The selection commands.
        {"hide selected, nothing", 1010, C::HideSelected, none, {false, -1, nullptr}},
        {"hide selected, one", 1010, C::HideSelected, selected({kVisible}), {true, -1, nullptr}},
        {"unhide selected, nothing", 1011, C::UnhideSelected, none, {false, -1, nullptr}},
        {"remove selected, one", 1012, C::RemoveSelected, selected({kHidden}), {true, -1, nullptr}},
        {"other selection item", 1013, C::AddNote, none, {true, -1, nullptr}},

        // Items context menu opened below the last row: disabled, the plain titles.
        {"nil: hide", 1001, C::HideMenu, none, {false, 0, "Hide Item"}},
        {"nil: unhide", 1002, C::UnhideMenu, none, {false, 0, "Unhide Item"}},
        {"nil: remove", 1007, C::DontHideItem, none, {false, -1, "Remove from List"}},
        {"nil: show", 1004, C::ShowInFinderMenu, none, {false, -1, "Show in File Manager"}},
        {"nil: quick look", 1006, C::QuickLookMenu, none, {false, -1, nullptr}},
        {"nil: cancel", 1003, C::CancelMenu, none, {true, 1, nullptr}},
        // One visible item.
        {"visible: hide", 1001, C::HideMenu, clicked({kVisible}), {true, 0, "Hide Item"}},
        {"visible: unhide", 1002, C::UnhideMenu, clicked({kVisible}), {true, 1, "Unhide Item"}},
        {"visible: remove", 1007, C::DontHideItem, clicked({kVisible}), {true, -1, "Remove Item from List"}},
        {"visible: show", 1004, C::ShowInFinderMenu, clicked({kVisible}), {true, -1, "Show in File Manager"}},
        {"visible: cancel", 1003, C::CancelMenu, clicked({kVisible}), {true, 1, nullptr}},
        // One hidden item.
        {"hidden: hide", 1001, C::HideMenu, clicked({kHidden}), {true, 1, "Hide Item"}},
        {"hidden: unhide", 1002, C::UnhideMenu, clicked({kHidden}), {true, 0, "Unhide Item"}},
        {"hidden: remove", 1007, C::DontHideItem, clicked({kHidden}), {true, -1, "Unhide Item and Remove from List"}},
        {"hidden: show", 1004, C::ShowInFinderMenu, clicked({kHidden}), {false, -1, "Show in File Manager"}},
        // One hidden and one visible item.
        {"mixed: hide", 1001, C::HideMenu, clicked({kHidden, kVisible}), {true, 0, "Hide 2 Items"}},
        {"mixed: unhide", 1002, C::UnhideMenu, clicked({kHidden, kVisible}), {true, 0, "Unhide 2 Items"}},
        {"mixed: remove", 1007, C::DontHideItem, clicked({kHidden, kVisible}), {true, -1, "Unhide 2 Items and Remove from List"}},
        {"mixed: show", 1004, C::ShowInFinderMenu, clicked({kHidden, kVisible}), {false, -1, "Show 2 Items in File Manager"}},
        {"two visible: show", 1004, C::ShowInFinderMenu, clicked({kVisible, kVisible}), {true, -1, "Show 2 Items in File Manager"}},
        // One item being processed.
        {"busy: hide", 1001, C::HideMenu, clicked({kBusy}), {true, 1, "Hide Item"}},
        {"busy: unhide", 1002, C::UnhideMenu, clicked({kBusy}), {true, 1, "Unhide Item"}},
        {"busy: cancel", 1003, C::CancelMenu, clicked({kBusy}), {true, 0, nullptr}},
        {"busy: show", 1004, C::ShowInFinderMenu, clicked({kBusy}), {false, -1, "Show in File Manager"}},
        // A busy item among others: the others decide; the cancel item is for one object only.
        {"busy and hidden: hide", 1001, C::HideMenu, clicked({kBusy, kHidden}), {true, 1, "Hide 2 Items"}},
        {"busy and hidden: unhide", 1002, C::UnhideMenu, clicked({kBusy, kHidden}), {true, 0, "Unhide 2 Items"}},
        {"busy and visible: cancel", 1003, C::CancelMenu, clicked({kBusy, kVisible}), {true, 1, nullptr}},
        {"busy and visible: show", 1004, C::ShowInFinderMenu, clicked({kBusy, kVisible}), {true, -1, "Show 2 Items in File Manager"}},
        // Tag 1005: the selection while the items list has the focus, else nothing.
        {"1005 focused", 1005, C::UnhideItemMainMenu, selected({kHidden, kHidden, kVisible}), {true, 0, "Unhide 3 Items"}},
        {"1005 focused, all hidden", 1005, C::HideItemMainMenu, selected({kHidden, kHidden}), {true, 1, "Hide 2 Items"}},
        {"1005 elsewhere", 1005, C::HideItemMainMenu, selected({kVisible}, Responder::Other), {false, 0, "Hide Item"}},
        {"1005 ignores a click", 1005, C::HideItemMainMenu, clicked({kVisible}), {false, 0, "Hide Item"}},

        // Notes context menu.
        {"no note", 981, C::DeleteNoteFromMenu, none, {false, -1, "Delete"}},
        {"one note", 981, C::DeleteNoteFromMenu, clicked({kVisible}), {true, -1, "Delete"}},
        {"three notes", 981, C::DeleteNoteFromMenu, clicked({kVisible, kVisible, kVisible}), {true, -1, "Delete 3 Notes"}},
        {"new note", 980, C::CreateNewNoteFromMenu, none, {true, -1, nullptr}},

        // Source-list context menu.
        {"rename all files", 993, C::RenameGroup, sourceRow(RowKind::Overall), {true, 1, nullptr, {{994, true}}}},
        {"remove tag", 995, C::RemoveGroup, sourceRow(RowKind::Tag), {true, 1, nullptr, {{994, true}}}},
        {"rename group", 993, C::RenameGroup, sourceRow(RowKind::Group), {true, 0, nullptr, {{994, false}}}},
        {"remove note group", 995, C::RemoveGroup, sourceRow(RowKind::NoteGroup, true), {true, 0, nullptr, {{994, false}}}},
        {"new group on a group", 992, C::AddNewGroupFromMenu, sourceRow(RowKind::Group), {true, 0, nullptr}},
        {"new group on a tag, 990 shown", 992, C::AddNewGroupFromMenu, withSeparator990(sourceRow(RowKind::Tag), true), {true, 1, nullptr, {{991, true}}}},
        {"new group on a tag, 990 hidden", 992, C::AddNewGroupFromMenu, withSeparator990(sourceRow(RowKind::Tag), false), {true, 1, nullptr, {{991, false}}}},
        {"hide all in a vault's group", 996, C::HideAllInGroup, sourceRow(RowKind::Group), {true, 0, nullptr, {{991, false}}}},
        {"hide all in a tag", 996, C::HideAllInGroup, sourceRow(RowKind::Tag), {true, 0, nullptr, {{991, false}}}},
        {"hide all in all notes", 996, C::HideAllInGroup, sourceRow(RowKind::Overall, true), {true, 1, nullptr, {{991, true}}}},

        // The Delete command by the focused list.
        {"delete: a group", 970, C::RemoveItem, sourceRow(RowKind::Group, false, true), {true, -1, "Delete Group"}},
        {"delete: a note group", 970, C::RemoveItem, sourceRow(RowKind::NoteGroup, true, true), {true, -1, "Delete Group"}},
        {"delete: all files", 970, C::RemoveItem, sourceRow(RowKind::Overall, false, true), {false, -1, "Delete Group"}},
        {"delete: a tag", 970, C::RemoveItem, sourceRow(RowKind::Tag, false, true), {false, -1, "Delete Group"}},
        {"delete: one item", 970, C::RemoveItem, selected({kVisible}), {true, -1, "Unhide Item and Remove from List"}},
        {"delete: two items", 970, C::RemoveItem, selected({kVisible, kHidden}), {true, -1, "Unhide 2 Items and Remove from List"}},
        {"delete: no item", 970, C::RemoveItem, selected({}), {false, -1, "Unhide Items and Remove from List"}},
        {"delete: one note", 970, C::RemoveItem, selected({kVisible}, Responder::NotesList), {true, -1, "Delete Note"}},
        {"delete: three notes", 970, C::RemoveItem, selected({kVisible, kVisible, kVisible}, Responder::NotesList), {true, -1, "Delete 3 Notes"}},
        {"delete: elsewhere", 970, C::RemoveItem, selected({kVisible}, Responder::Other), {false, -1, nullptr}},
        {"other below 980", 970, C::AddNote, none, {true, -1, nullptr}},
    };
    // clang-format on

    for (const Case &c : cases) {
        // Lives until the end of the loop body, so every failure below carries this row's name.
        SCOPED_TRACE(c.name);
        // The only call under test; each row gets a fresh answer from its tag, command and state.
        const MenuItemState answer = validateMenuItem(c.tag, c.command, c.state);
        EXPECT_EQ(answer.enabled, c.expected.enabled);
        // A negative expectation means the answer must leave hidden unset; otherwise 1 compares as
        // optional(true) and 0 as optional(false). For example, "nil: cancel" expects 1, which is
        // optional(true).
        if (c.expected.hidden < 0)
            EXPECT_FALSE(answer.hidden.has_value());
        else
            EXPECT_EQ(answer.hidden, std::optional<bool>(c.expected.hidden == 1));
        // value_or replaces a missing title with "<unchanged>", so a row that expects a title but
        // gets none fails with a readable value instead of an empty string. The message in the
        // else branch is built only when the expectation fails, which happens only when a title is
        // present, so dereferencing it there is guarded.
        if (c.expected.title)
            EXPECT_EQ(answer.title.value_or(QStringLiteral("<unchanged>")),
                      QString::fromUtf8(c.expected.title));
        else
            EXPECT_FALSE(answer.title.has_value()) << answer.title->toStdString();
        // Checks the other items' visibility for every row, including the rows that expect none.
        EXPECT_EQ(answer.hiddenByTag, c.expected.others);
    }
}

} // namespace
