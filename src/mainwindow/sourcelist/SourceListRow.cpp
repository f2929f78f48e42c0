/*
 * Builds SourceListRow values through one factory per kind, each pairing a kind tag with its
 * shared object. The typed getters cast the stored object back only when the tag matches and
 * return null otherwise. title(), itemsCount() and unhiddenItemsCount() switch on the tag and ask
 * the matching getter. The add-group row falls through every switch, giving an empty string or
 * zero.
 */
#include "mainwindow/sourcelist/SourceListRow.h"

#include "mainwindow/sourcelist/VQNewCategoryReflector.h"
#include "mainwindow/sourcelist/VQOverallCategory.h"
#include "notes/VQNoteCategory.h"
#include "vault/VQCategory.h"
#include "vault/tags/VQTag.h"

// The kind and the object are paired only by the static factories below, and the typed getters'
// casts rely on that pairing.
SourceListRow::SourceListRow(Kind kind, std::shared_ptr<platform::ObservableObject> object)
    : m_kind(kind)
    , m_object(std::move(object))
{}

SourceListRow SourceListRow::overall(std::shared_ptr<VQOverallCategory> category)
{
    return {Kind::Overall, std::move(category)};
}

SourceListRow SourceListRow::group(std::shared_ptr<VQCategory> category)
{
    return {Kind::Group, std::move(category)};
}

SourceListRow SourceListRow::noteGroup(std::shared_ptr<VQNoteCategory> category)
{
    return {Kind::NoteGroup, std::move(category)};
}

SourceListRow SourceListRow::tag(std::shared_ptr<VQTag> tag)
{
    return {Kind::Tag, std::move(tag)};
}

SourceListRow SourceListRow::newGroup(std::shared_ptr<VQNewCategoryReflector> row)
{
    return {Kind::NewGroup, std::move(row)};
}

QString SourceListRow::title() const
{
    // Each case calls only the getter of its own kind, so the pointer it dereferences is the one
    // the factory stored.
    switch (m_kind) {
    case Kind::Overall:
        return overallCategory()->title();
    case Kind::Group:
        return category()->title();
    case Kind::NoteGroup:
        return noteCategory()->title();
    case Kind::Tag:
        // Keeps the text before the first newline: a tag titled "Work\nxyz" shows "Work", and a
        // title without a newline is returned whole.
        return tag()->title().section(QLatin1Char('\n'), 0, 0);
    case Kind::NewGroup:
        break;
    }
    return QString();
}

qsizetype SourceListRow::itemsCount() const
{
    switch (m_kind) {
    case Kind::Overall:
        // The overall row asks its category for the count, while groups, note groups and tags
        // count their items lists directly.
        return overallCategory()->itemsCount();
    case Kind::Group:
        return category()->items().size();
    case Kind::NoteGroup:
        return noteCategory()->items().size();
    case Kind::Tag:
        return tag()->items().size();
    case Kind::NewGroup:
        break;
    }
    return 0;
}

quint64 SourceListRow::unhiddenItemsCount() const
{
    switch (m_kind) {
    case Kind::Overall:
        return overallCategory()->unhiddenItemsCount();
    case Kind::Group:
        return category()->unhiddenItemsCount();
    case Kind::NoteGroup:
        return noteCategory()->unhiddenItemsCount();
    case Kind::Tag:
        return tag()->unhiddenItemsCount();
    case Kind::NewGroup:
        break;
    }
    return 0;
}

bool SourceListRow::isNotesVault() const
{
    // Any row other than the overall row answers false without touching its object.
    return m_kind == Kind::Overall && overallCategory()->isNotesVault();
}

VQOverallCategory *SourceListRow::overallCategory() const
{
    // The static_cast is correct only because the Overall tag is set solely by overall(), which
    // took a VQOverallCategory.
    return m_kind == Kind::Overall ? static_cast<VQOverallCategory *>(m_object.get()) : nullptr;
}

VQCategory *SourceListRow::category() const
{
    return m_kind == Kind::Group ? static_cast<VQCategory *>(m_object.get()) : nullptr;
}

VQNoteCategory *SourceListRow::noteCategory() const
{
    return m_kind == Kind::NoteGroup ? static_cast<VQNoteCategory *>(m_object.get()) : nullptr;
}

VQTag *SourceListRow::tag() const
{
    return m_kind == Kind::Tag ? static_cast<VQTag *>(m_object.get()) : nullptr;
}
