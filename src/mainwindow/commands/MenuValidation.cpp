/*
 * Answers validateMenuItem by the tag ranges of MenuCommand.h, checked from the highest down:
 * always-enabled tags, selection commands, the items menu, the source menu, the notes menu, and
 * everything lower through the Delete rules. Each answer is built from the MenuValidationState
 * alone, with no side effects. Titles are translated formats, and counted nouns come from the
 * localization helper and go into the format's "%@".
 */
#include "mainwindow/commands/MenuValidation.h"

#include "shared/Localization.h"
#include "shared/QXLocalizationHelper.h"

#include <algorithm>

namespace mainwindow {

namespace {

using Row = MenuValidationState::Row;
using RowKind = MenuValidationState::RowKind;
using Responder = MenuValidationState::Responder;

QString text(const char *english)
{
    return shared::localizedString(english);
}

// The English format looked up, then the noun put in.
QString titled(const char *format, const QString &noun)
{
    // Every "%@" in the translated format is replaced, so a translation without one comes back
    // unchanged.
    QString title = shared::localizedString(format);
    return title.replace(QStringLiteral("%@"), noun);
}

// Asks the localization helper for the noun's count-dependent form, with the count widened to
// quint64.
QString smartForm(const char *noun, qsizetype count)
{
    return QXLocalizationHelper::sharedInstance().smartFormFromString(QLatin1String(noun), quint64(count));
}

bool isOverallOrTag(const Row &row)
{
    return row.kind == RowKind::Overall || row.kind == RowKind::Tag;
}

// Only `enabled` is set; hidden and title stay empty, so the item keeps its current visibility and
// text.
MenuItemState enabled(bool on = true)
{
    MenuItemState state;
    state.enabled = on;
    return state;
}

MenuItemState validateItemsMenu(int tag, MenuCommand command, const MenuValidationState &state)
{
    // The clicked objects are the default. The item tagged kItemsSelection drops them and acts on
    // the selection instead, but only while the items list has the focus and something is
    // selected; otherwise it has no objects.
    std::optional<QList<MenuObjectState>> objects = state.clickedObjects;
    if (tag == menutags::kItemsSelection) {
        objects.reset();
        if (state.responder == Responder::ItemsList && !state.selectedObjects.isEmpty())
            objects = state.selectedObjects;
    }

    // Cancel is always enabled and is shown only for exactly one busy object. For example, two
    // objects with one of them busy leave it hidden.
    if (command == MenuCommand::CancelMenu) {
        MenuItemState result = enabled();
        result.hidden = !(objects && objects->size() == 1 && objects->constFirst().busy);
        return result;
    }

    const bool isHide = command == MenuCommand::HideMenu || command == MenuCommand::HideItemMainMenu;
    const bool isUnhide = command == MenuCommand::UnhideMenu || command == MenuCommand::UnhideItemMainMenu;
    MenuItemState result;
    // With no objects, every item is disabled and gets its singular title. Hide and Unhide are
    // also forced visible, while the other items keep their visibility.
    if (!objects) {
        result.enabled = false;
        if (command == MenuCommand::DontHideItem) {
            result.title = text("Remove from List");
        } else if (isHide) {
            result.title = text("Hide Item");
            result.hidden = false;
        } else if (isUnhide) {
            result.title = text("Unhide Item");
            result.hidden = false;
        } else if (command == MenuCommand::ShowInFinderMenu) {
            result.title = text("Show in Finder");
        }
        return result;
    }

    // Busy objects set `busy` and count toward the noun, but are skipped for noneHidden and
    // allHidden. When every object is busy, both flags stay true.
    const bool busy = std::any_of(objects->begin(), objects->end(), [](const auto &o) { return o.busy; });
    bool noneHidden = true;
    bool allHidden = true;
    for (const MenuObjectState &object : std::as_const(*objects)) {
        if (object.busy)
            continue;
        noneHidden = noneHidden && !object.hidden;
        allHidden = allHidden && object.hidden;
    }
    // singleBusy means exactly one object and it is busy; it hides Hide and Unhide and disables
    // Show in Finder.
    const bool singleBusy = busy && objects->size() == 1;
    const QString noun = smartForm("Item", objects->size());

    result.enabled = true;
    if (command == MenuCommand::DontHideItem) {
        result.title =
            noneHidden ? titled("Remove %@ from List", noun) : titled("Unhide %@ and Remove from List", noun);
    } else if (isHide) {
        result.title = titled("Hide %@", noun);
        // Objects {hidden, visible} give allHidden false, so Hide shows, and noneHidden false, so
        // Unhide shows too.
        result.hidden = singleBusy || allHidden;
    } else if (isUnhide) {
        result.title = titled("Unhide %@", noun);
        result.hidden = singleBusy || noneHidden;
    } else if (command == MenuCommand::ShowInFinderMenu) {
        // A single object keeps the plain title. The item is enabled only when no non-busy object
        // is hidden and the object is not a single busy one.
        result.title = objects->size() <= 1 ? text("Show in Finder") : titled("Show %@ in Finder", noun);
        result.enabled = noneHidden && !singleBusy;
    }
    return result;
}

MenuItemState validateSourceMenu(MenuCommand command, const MenuValidationState &state)
{
    // Besides itself, each item can show or hide a separator through hiddenByTag. Rename and
    // Remove hide the separator tagged 994 along with themselves on overall and tag rows.
    // Add-group, on a tag row, sets the separator tagged 991 to whether the item tagged 990 is
    // shown now.
    const Row &row = state.clickedSourceRow;
    MenuItemState result = enabled();
    switch (command) {
    case MenuCommand::RenameGroup:
    case MenuCommand::RemoveGroup: {
        const bool hide = isOverallOrTag(row);
        result.hidden = hide;
        result.hiddenByTag.insert(menutags::kSourceRenameSeparator, hide);
        break;
    }
    case MenuCommand::AddNewGroupFromMenu:
        result.hidden = row.kind == RowKind::Tag;
        if (row.kind == RowKind::Tag)
            result.hiddenByTag.insert(menutags::kSourceHideAllSeparator, state.sourceNewGroupSeparatorShown);
        break;
    case MenuCommand::HideAllInGroup:
        // With no clicked row, the hide-all item is enabled and its visibility is left alone;
        // under the notes node it hides itself and its separator.
        if (row.kind != RowKind::None) {
            result.hidden = row.parentIsNotes;
            result.hiddenByTag.insert(menutags::kSourceHideAllSeparator, row.parentIsNotes);
        }
        break;
    default:
        break;
    }
    return result;
}

MenuItemState validateDelete(MenuCommand command, const MenuValidationState &state)
{
    // Below kNotesFirst, only RemoveItem has rules; any other command is simply enabled.
    if (command != MenuCommand::RemoveItem)
        return enabled();
    MenuItemState result;
    const qsizetype count = state.selectedObjects.size();
    // The focused list picks the title. On the items and notes lists the item is enabled only with
    // a selection. With other focus it is disabled and its title is left unchanged.
    switch (state.responder) {
    case Responder::SourceList:
        result.title = text("Delete Group");
        // Neither an "All Files"/"All Notes" row nor a tag: a group (nothing selected counts as neither).
        result.enabled = state.selectedSourceRow.kind == RowKind::Group ||
                         state.selectedSourceRow.kind == RowKind::NoteGroup;
        break;
    case Responder::ItemsList:
        result.title = titled("Unhide %@ and Remove from List", smartForm("Item", count));
        result.enabled = count != 0;
        break;
    case Responder::NotesList:
        result.title = titled("Delete %@", smartForm("Note", count));
        result.enabled = count != 0;
        break;
    case Responder::Other:
        result.enabled = false;
        break;
    }
    return result;
}

} // namespace

MenuItemState validateMenuItem(int tag, MenuCommand command, const MenuValidationState &state)
{
    // The ranges are tested from the top down, so each test needs only a lower bound. For example,
    // tag 1005 fails > 1019 and >= 1010, and lands in the items menu.
    if (tag > menutags::kAlwaysEnabledAbove)
        return enabled();
    // In this range only the three selection commands depend on state, and they are enabled by a
    // non-empty selection.
    if (tag >= menutags::kSelectionFirst) {
        if (command == MenuCommand::HideSelected || command == MenuCommand::UnhideSelected ||
            command == MenuCommand::RemoveSelected)
            return enabled(!state.selectedObjects.isEmpty());
        return enabled();
    }
    if (tag >= menutags::kItemsFirst)
        return validateItemsMenu(tag, command, state);
    if (tag >= menutags::kSourceFirst)
        return validateSourceMenu(command, state);
    if (tag >= menutags::kNotesFirst) {
        if (command != MenuCommand::DeleteNoteFromMenu)
            return enabled();
        // No clicked objects counts as 0, which disables the item. One note keeps "Delete"; three
        // put the plural form of "Note" into "Delete %@".
        const qsizetype count = state.clickedObjects ? state.clickedObjects->size() : 0;
        MenuItemState result = enabled(count != 0);
        result.title = count < 2
                           ? text("Delete")
                           : titled("Delete %@", QXLocalizationHelper::sharedInstance().pluralFormFromString(
                                                     QStringLiteral("Note"), quint64(count)));
        return result;
    }
    return validateDelete(command, state);
}

} // namespace mainwindow
