/*
 * Keeps two independent sort choices, one for the items list and one for the notes list, in member
 * fields that are mirrored into the preferences, and publishes the active list's choice as a
 * SortDescriptor. setSortingButton builds one menu that holds the type items of both lists plus
 * the two direction items; updateMenu hides the inactive list's items and sets the check marks.
 * Menu choices go through changeSortingAction or changeSortingDirection, which store the choice
 * and then republish. updateSortingDescriptors emits only when the descriptor really changes, and
 * setShouldShowCreationNotesDate emits only when the flag flips. Stored types are read back
 * through helpers that fall back to the default types.
 */
#include "mainwindow/sorting/VQSortingController.h"

#include "mainwindow/sorting/QXSortingPopUpButton.h"
#include "platform/Log.h"
#include "shared/Localization.h"
#include "shared/StringAdditions.h"
#include "shared/VQPreferences.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <utility>

namespace {

// Each row holds a tag, an English title, a model key and the default directions for items and
// then notes. Several types share a key; for example, DateCreated and DateAdded both sort by
// creationDate and differ only in title and list.
const VQSortingController::SortTypeInfo kSortTypes[] = {
    {VQSortingController::DateCreated, QT_TRANSLATE_NOOP("Localizable", "Date Created"), "creationDate", true,
     false},
    {VQSortingController::DateAdded, QT_TRANSLATE_NOOP("Localizable", "Date Added"), "creationDate", true,
     false},
    {VQSortingController::Name, QT_TRANSLATE_NOOP("Localizable", "Name"), "title", true, true},
    {VQSortingController::Title, QT_TRANSLATE_NOOP("Localizable", "Title"), "title", true, true},
    {VQSortingController::Path, QT_TRANSLATE_NOOP("Localizable", "Path"), "originPath", true, true},
    {VQSortingController::Size, QT_TRANSLATE_NOOP("Localizable", "Size"), "size", false, false},
    {VQSortingController::VisibilityState, QT_TRANSLATE_NOOP("Localizable", "Visibility State"), "isHidden",
     true, true},
    {VQSortingController::DateLastUsed, QT_TRANSLATE_NOOP("Localizable", "Date Last Used"), "lastUsedDate",
     false, false},
    {VQSortingController::DateEdited, QT_TRANSLATE_NOOP("Localizable", "Date Edited"), "lastUsedDate", false,
     false},
};

// A dynamic property on each menu action that holds its type or direction tag, read back by
// updateMenu and actionWithTag.
const char *const kTagProperty = "sortingTag";

// Keys whose text values are compared case-folded in the published descriptor.
bool isCaseInsensitiveKey(const QString &key)
{
    return key == QLatin1String("title") || key == QLatin1String("originPath");
}

} // namespace

const VQSortingController::SortTypeInfo *VQSortingController::sortTypeInfo(quint64 type)
{
    for (const SortTypeInfo &info : kSortTypes) {
        if (info.tag == type)
            return &info;
    }
    return nullptr;
}

QString VQSortingController::keyForType(quint64 type)
{
    const SortTypeInfo *info = sortTypeInfo(type);
    return info ? QString::fromLatin1(info->key) : QString();
}

bool VQSortingController::defaultAscendingForType(quint64 type, bool notes)
{
    const SortTypeInfo *info = sortTypeInfo(type);
    // A type outside the table defaults to ascending.
    if (!info)
        return true;
    return notes ? info->notesAscending : info->itemsAscending;
}

QList<quint64> VQSortingController::typesForList(bool notes)
{
    // Notes offer three types and items offer six, with no type in both; the menu follows this
    // order.
    if (notes)
        return {DateCreated, DateEdited, Title};
    return {DateAdded, Name, Path, Size, VisibilityState, DateLastUsed};
}

VQSortingController::VQSortingController(VQPreferences &preferences, quint32 interfaceLanguage,
                                         QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_interfaceLanguage(interfaceLanguage)
{}

VQSortingController::~VQSortingController() = default;

QXSortingPopUpButton *VQSortingController::sortingButton() const
{
    return m_button;
}

QMenu *VQSortingController::menu() const
{
    return m_menu;
}

void VQSortingController::setSortingButton(QXSortingPopUpButton *button)
{
    // The old menu is a child of the earlier button, so it is deleted here explicitly. If that
    // button is already gone, the QPointer is null and the delete does nothing.
    delete m_menu; // the menu of an earlier button
    m_button = button;
    if (!button)
        return;
    // Parenting to the button ties the menu's lifetime to it, and the action groups are children
    // of the menu.
    auto *menu = new QMenu(button);
    // The key and the direction are each one choice of several: exclusive groups, drawn as radio items.
    auto *keys = new QActionGroup(menu);
    auto *directions = new QActionGroup(menu);
    const auto addItem = [&](QActionGroup *group, const QString &title, int tag) {
        QAction *action = menu->addAction(title);
        action->setCheckable(true);
        action->setProperty(kTagProperty, tag);
        group->addAction(action);
        return action;
    };
    // Adds the type items of both lists, the items list first; updateMenu later hides whichever
    // set belongs to the inactive list.
    for (const bool notes : {false, true}) {
        for (const quint64 type : typesForList(notes)) {
            // sortTypeInfo cannot be null here, because every type that typesForList returns has a
            // row in kSortTypes.
            QAction *action = addItem(keys, shared::localizedString(sortTypeInfo(type)->title), int(type));
            connect(action, &QAction::triggered, this, [this, type] { changeSortingAction(type); });
        }
    }
    menu->addSeparator();
    for (const int tag : {kAscendingTag, kDescendingTag}) {
        const char *title = tag == kAscendingTag ? QT_TRANSLATE_NOOP("Localizable", "Ascending")
                                                 : QT_TRANSLATE_NOOP("Localizable", "Descending");
        QAction *action = addItem(directions, shared::localizedString(title), tag);
        connect(action, &QAction::triggered, this, [this, tag] { changeSortingDirection(tag); });
    }
    m_menu = menu;
    button->setSortingMenu(menu);
    // The new button shows the active list's stored type and its current in-memory direction.
    const quint64 type = m_notesAreActive ? storedNotesSortingType() : storedFilesSortingType();
    setButtonTitle(type);
    updateMenu(type, m_notesAreActive ? m_notesSortingAscending : m_filesSortingAscending);
}

quint64 VQSortingController::storedFilesSortingType() const
{
    const quint64 type = m_preferences.filesSortingType();
    if (sortTypeInfo(type))
        return type;
    // std::exchange sets the flag and returns its old value, so the warning is logged only the
    // first time. The flag is mutable so this const getter can set it.
    if (!std::exchange(m_reportedDamagedFilesType, true))
        VLOG_WARN(
            QStringLiteral("Sorting: the stored items-list sort type %1 is unknown; sorting by type %2.")
                .arg(type)
                .arg(kDefaultFilesSortingType));
    return kDefaultFilesSortingType;
}

quint64 VQSortingController::storedNotesSortingType() const
{
    const quint64 type = m_preferences.notesSortingType();
    if (sortTypeInfo(type))
        return type;
    if (!std::exchange(m_reportedDamagedNotesType, true))
        VLOG_WARN(QStringLiteral("Sorting: the stored notes sort type %1 is unknown; sorting by type %2.")
                      .arg(type)
                      .arg(kDefaultNotesSortingType));
    return kDefaultNotesSortingType;
}

void VQSortingController::setupLastUsedSorting()
{
    // The button title and check marks are set from the items-list choice whatever
    // m_notesAreActive is, while updateSortingDescriptors publishes the active list.
    const quint64 filesType = storedFilesSortingType();
    m_filesSortingKey = keyForType(filesType);
    m_filesSortingAscending = m_preferences.filesSortingAscending();
    const quint64 notesType = storedNotesSortingType();
    m_notesSortingKey = keyForType(notesType);
    m_notesSortingAscending = m_preferences.notesSortingAscending();
    setButtonTitle(filesType);
    updateMenu(filesType, m_filesSortingAscending);
    // The notes date flag follows the stored notes type even while the items list is active.
    setShouldShowCreationNotesDate(notesType == DateCreated);
    updateSortingDescriptors();
}

void VQSortingController::setNotesAreActive(bool active)
{
    m_notesAreActive = active;
    const quint64 type = active ? storedNotesSortingType() : storedFilesSortingType();
    // The direction is read from the preferences rather than the member fields; the change methods
    // write both together.
    const bool ascending =
        active ? m_preferences.notesSortingAscending() : m_preferences.filesSortingAscending();
    setButtonTitle(type);
    updateSortingDescriptors();
    updateMenu(type, ascending);
}

void VQSortingController::changeSortingAction(quint64 type)
{
    const SortTypeInfo *info = sortTypeInfo(type);
    if (!info) {
        VLOG_ERROR(QStringLiteral("Sorting Error: no sort type %1.").arg(type));
        return;
    }
    const QString key = QString::fromLatin1(info->key);
    // Choosing a type resets the direction to that type's default for the active list. Example:
    // choosing Size in the items list sets descending, since its items default is false.
    const bool ascending = defaultAscendingForType(type, m_notesAreActive);
    if (m_notesAreActive) {
        m_notesSortingKey = key;
        m_notesSortingAscending = ascending;
        // Only the notes branch updates the creation-date flag; a choice in the items list never
        // touches it.
        setShouldShowCreationNotesDate(type == DateCreated);
        m_preferences.setNotesSortingType(type);
        m_preferences.setNotesSortingAscending(ascending);
    } else {
        m_filesSortingKey = key;
        m_filesSortingAscending = ascending;
        m_preferences.setFilesSortingType(type);
        m_preferences.setFilesSortingAscending(ascending);
    }
    updateMenu(type, ascending);
    setButtonTitle(type);
    updateSortingDescriptors();
}

void VQSortingController::changeSortingDirection(int tag)
{
    // Any tag other than the two direction tags is logged and leaves the state unchanged.
    if (tag != kAscendingTag && tag != kDescendingTag) {
        VLOG_ERROR(QStringLiteral("Sorting Error: no sort direction %1.").arg(tag));
        return;
    }
    const bool ascending = tag == kAscendingTag;
    if (m_notesAreActive) {
        m_notesSortingAscending = ascending;
        m_preferences.setNotesSortingAscending(ascending);
    } else {
        m_filesSortingAscending = ascending;
        m_preferences.setFilesSortingAscending(ascending);
    }
    // Only the two direction check marks are set here, since the type stays the same and the type
    // items need no change.
    if (QAction *chosen = actionWithTag(quint64(tag)))
        chosen->setChecked(true);
    if (QAction *other = actionWithTag(quint64(ascending ? kDescendingTag : kAscendingTag)))
        other->setChecked(false);
    updateSortingDescriptors();
}

QString VQSortingController::currentNoteViewIdentifier() const
{
    return m_shouldShowCreationNotesDate ? QStringLiteral("ItemCellViewNoteCreation")
                                         : QStringLiteral("ItemCellViewNote");
}

QString VQSortingController::sortButtonTitleForType(quint64 type) const
{
    const SortTypeInfo *info = sortTypeInfo(type);
    QString title = info ? shared::localizedString(info->title) : QString();
    // Any language other than 0 lower-cases the type title before it goes into the sentence.
    if (m_interfaceLanguage != 0)
        title = title.toLower();
    // The %@ in the localized pattern is replaced by the title through formatWithArguments.
    return shared::formatWithArguments(
        shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Sort by %@")), {title});
}

void VQSortingController::setShouldShowCreationNotesDate(bool show)
{
    // Returning early on no change means notesDateTypeChanged fires only on a real switch between
    // creation and edit dates.
    if (m_shouldShowCreationNotesDate == show)
        return;
    m_shouldShowCreationNotesDate = show;
    Q_EMIT notesDateTypeChanged();
}

void VQSortingController::updateSortingDescriptors()
{
    mainwindow::SortDescriptor descriptor;
    descriptor.key = m_notesAreActive ? m_notesSortingKey : m_filesSortingKey;
    descriptor.ascending = m_notesAreActive ? m_notesSortingAscending : m_filesSortingAscending;
    descriptor.caseInsensitive = isCaseInsensitiveKey(descriptor.key);
    // The new descriptor is compared field by field with the last one published. An equal
    // descriptor emits nothing, so switching between lists with the same key and direction sends
    // no signal.
    if (descriptor == m_sortDescriptor)
        return;
    m_sortDescriptor = descriptor;
    Q_EMIT sortDescriptorsChanged(m_sortDescriptor);
}

void VQSortingController::setButtonTitle(quint64 type)
{
    // With no button set, or once the button is destroyed and the QPointer is null, the title
    // update is skipped.
    if (m_button)
        m_button->setTitle(sortButtonTitleForType(type));
}

void VQSortingController::updateMenu(quint64 type, bool ascending)
{
    if (!m_menu)
        return;
    const QList<quint64> offered = typesForList(m_notesAreActive);
    const quint64 direction = quint64(ascending ? kAscendingTag : kDescendingTag);
    for (QAction *action : m_menu->actions()) {
        if (action->isSeparator())
            continue;
        // Separators are skipped above because they carry no tag; a missing property would read as
        // 0.
        const quint64 tag = action->property(kTagProperty).toULongLong();
        // Direction items are never hidden; only type items are shown or hidden per list.
        if (tag != quint64(kAscendingTag) && tag != quint64(kDescendingTag))
            action->setVisible(offered.contains(tag));
        // Every item's check state is set explicitly: only the chosen type and the chosen
        // direction are checked. Example: DateAdded with ascending checks the Date Added and
        // Ascending items and clears all the others.
        action->setChecked(tag == type || tag == direction);
    }
}

QAction *VQSortingController::actionWithTag(quint64 tag) const
{
    if (!m_menu)
        return nullptr;
    for (QAction *action : m_menu->actions()) {
        // Returns the first match; each tag appears once, because every type is added a single
        // time and the directions are added once each.
        if (!action->isSeparator() && action->property(kTagProperty).toULongLong() == tag)
            return action;
    }
    return nullptr;
}
