#pragma once

// The model of the main window's items list and notes list: the `items` of the selected source-list
// node (an ItemSource), filtered by the search and sorted by the sorting controller's descriptor.
// Row i is arranged object i (arrangedObjects()), so selections map rows to objects directly.
//
// How a window uses it: setItemSource() with the selected node (null for none); connect
// VQSortingController::sortDescriptorsChanged() to setSortDescriptor(); setFilterMatcher() with the
// search (std::nullopt while no search is active). Both list views show this one model; a row's object
// is objectAt(row) or the ObjectRole; Qt::DisplayRole is the title.
//
// Changes of the source keep rows steady: an indexed insertion inserts the new objects that pass the
// filter at their sorted rows, an indexed removal removes the rows of the objects that left, and a
// change of the whole list (or an announcement that does not fit the list the model holds) moves only
// what differs: rows of objects that left are removed, survivors keep their rows unless their order
// changed (a layout change that moves persistent indexes and selections with their objects), new
// objects are inserted. A new filter or sort, or rearrangeObjects(), re-arranges the same way. Objects
// that change a value later keep their row until the next re-arrangement (their row reports
// dataChanged). An object listed twice by the source is shown once. Ties keep the source's order.
//
// Main thread only. The model holds the objects it shows.

#include "mainwindow/lists/ItemSource.h"
#include "mainwindow/lists/ListObject.h"
#include "mainwindow/sorting/SortDescriptor.h"
#include "platform/ObservableObject.h"
#include "shared/search/SearchMatcher.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class QMimeData;

namespace mainwindow {

class ContentArrayModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The row's object as a QObject * (a VQItem or a VQNote).
    static constexpr int ObjectRole = Qt::UserRole + 1;

    explicit ContentArrayModel(QObject *parent = nullptr);
    ~ContentArrayModel() override;

    // Shows the objects of `source` (not owned; null shows nothing). The source's announcer must
    // outlive the use, or be destroyed while set: the list then empties.
    void setItemSource(ItemSource *source);
    ItemSource *itemSource() const { return m_source; }

    void setSortDescriptor(const mainwindow::SortDescriptor &descriptor);
    const SortDescriptor &sortDescriptor() const { return m_sortDescriptor; }

    // Only objects the matcher finds are shown; std::nullopt shows all.
    void setFilterMatcher(std::optional<shared::SearchMatcher> matcher);
    // A search narrows the list.
    bool isFiltering() const { return m_filter.has_value(); }
    const std::optional<shared::SearchMatcher> &filterMatcher() const { return m_filter; }

    // The shown objects, in row order.
    const QList<ListObject> &arrangedObjects() const { return m_arranged; }
    // The source's objects, in its order.
    const QList<ListObject> &content() const { return m_content; }
    // The object of `row`; an empty one outside the rows.
    ListObject objectAt(int row) const;
    // The row of `object`, or -1.
    int rowOfObject(const QObject *object) const;

    // Filters and sorts the content again.
    void rearrangeObjects();

    // Drags of rows: the writer makes the drag's data of the rows' objects (ascending rows); while none
    // is set, rows cannot be dragged.
    using DragWriter = std::function<QMimeData *(const QList<ListObject> &objects)>;
    void setDragWriter(DragWriter writer) { m_dragWriter = std::move(writer); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void sourceValuesDidChange(platform::ObservableObject::ChangeKind kind,
                               const platform::ObservableObject::Indexes &indexes, const QByteArray &key);
    void reloadContent();
    bool insertFromSource(const platform::ObservableObject::Indexes &indexes);
    bool removeFromSource(const platform::ObservableObject::Indexes &indexes);
    void setContent(QList<ListObject> content);

    QList<ListObject> arrange(const QList<ListObject> &content) const;
    void rearrangeTo(const QList<ListObject> &target);
    // Whether `left` comes before `right`: by the sort key, then by the source's order.
    bool arrangedBefore(const ListObject &left, const QVariant &leftValue, const ListObject &right,
                        const QVariant &rightValue) const;
    void insertArrangedRow(int row, const ListObject &object);
    void track(const ListObject &object);
    void untrack(const ListObject &object);

    QPointer<platform::ObservableObject> m_announcer;
    ItemSource *m_source = nullptr;
    QList<QMetaObject::Connection> m_sourceConnections;
    QList<ListObject> m_content;
    QHash<const QObject *, qsizetype> m_sourceIndex; // content position of each object
    QList<ListObject> m_arranged;
    QHash<const QObject *, QMetaObject::Connection> m_objectConnections;
    SortDescriptor m_sortDescriptor{QString(), true, false};
    std::optional<shared::SearchMatcher> m_filter;
    DragWriter m_dragWriter;
};

} // namespace mainwindow
