#pragma once

// One row under a top-level node of the source list: the overall row ("All Files" / "All Notes"), a
// group of a vault, a note group, a tag, or the add-group row. A small value that holds its object
// (the row keeps it alive while a node lists it) and says which kind it is; the window reaches the
// object through object() or the typed getters, the model through the shared keys below.

#include "platform/ObservableObject.h"

#include <QString>
#include <memory>

class VQCategory;
class VQNewCategoryReflector;
class VQNoteCategory;
class VQOverallCategory;
class VQTag;

class SourceListRow
{
public:
    enum class Kind { Overall, Group, NoteGroup, Tag, NewGroup };

    static SourceListRow overall(std::shared_ptr<VQOverallCategory> category);
    static SourceListRow group(std::shared_ptr<VQCategory> category);
    static SourceListRow noteGroup(std::shared_ptr<VQNoteCategory> category);
    static SourceListRow tag(std::shared_ptr<VQTag> tag);
    static SourceListRow newGroup(std::shared_ptr<VQNewCategoryReflector> row);

    Kind kind() const { return m_kind; }
    // The represented object (never null).
    platform::ObservableObject *object() const { return m_object.get(); }

    // The keys every row answers. A tag's title is its name without the colour suffix of its tag
    // string; the add-group row has an empty title, no items and a count of 0.
    QString title() const;
    qsizetype itemsCount() const;
    quint64 unhiddenItemsCount() const;
    // Only the overall row of the secure notes.
    bool isNotesVault() const;
    // The overall row, a group, a note group and a tag can be selected; the add-group row cannot.
    bool isSelectable() const { return m_kind != Kind::NewGroup; }

    // The object when the row is of that kind, else null.
    VQOverallCategory *overallCategory() const;
    VQCategory *category() const;
    VQNoteCategory *noteCategory() const;
    VQTag *tag() const;

    friend bool operator==(const SourceListRow &a, const SourceListRow &b)
    {
        return a.m_object == b.m_object;
    }

private:
    SourceListRow(Kind kind, std::shared_ptr<platform::ObservableObject> object);

    Kind m_kind;
    std::shared_ptr<platform::ObservableObject> m_object;
};
