/*
 * A flat list model of the objects of an item source, filtered by an optional matcher and sorted
 * by a descriptor's key. m_content mirrors the source's list, and m_sourceIndex gives each
 * object's first position in it. m_arranged is what the view shows: arrange() derives it from
 * m_content, and rearrangeTo() reaches it through row removals, a layout change and row insertions
 * rather than a reset. Insertions and removals announced by the source are applied row by row when
 * they exactly match the previous content; anything else reloads the whole content. Each shown
 * object is tracked by a connection that emits dataChanged for its row.
 */
#include "mainwindow/lists/ContentArrayModel.h"

#include "platform/Log.h"

#include <QSet>
#include <algorithm>

namespace mainwindow {

namespace {

// Only changes of the source's value under this key concern the list; both change handlers ignore
// every other key.
const QByteArray kItemsKey = QByteArrayLiteral("items");

// Whether `indexes` are ascending, distinct and below `size`.
bool validIndexes(const platform::ObservableObject::Indexes &indexes, qsizetype size)
{
    // Example: {1, 3} with size 5 passes, while {3, 1}, {1, 1} and {5} fail; an empty set fails
    // too, so a change naming no index ends in a full reload.
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        if (indexes[i] < 0 || indexes[i] >= size || (i > 0 && indexes[i] <= indexes[i - 1]))
            return false;
    }
    return !indexes.isEmpty();
}

// Whether `shorter` is `longer` without the objects at `indexes` (valid indexes of `longer`).
bool sameWithout(const QList<ListObject> &longer, const platform::ObservableObject::Indexes &indexes,
                 const QList<ListObject> &shorter)
{
    // Example: longer [a, b, c, d] with indexes {1, 3} and shorter [a, c] gives 4 = 2 + 2; b and d
    // are skipped and a, c match, so true. The size check keeps `position` within `shorter`.
    if (longer.size() != shorter.size() + indexes.size())
        return false;
    qsizetype next = 0;
    qsizetype position = 0;
    for (qsizetype i = 0; i < longer.size(); ++i) {
        if (next < indexes.size() && indexes[next] == i) {
            ++next;
            continue;
        }
        if (!(longer[i] == shorter[position++]))
            return false;
    }
    return true;
}

} // namespace

ContentArrayModel::ContentArrayModel(QObject *parent)
    : QAbstractListModel(parent)
{}

ContentArrayModel::~ContentArrayModel()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_objectConnections))
        disconnect(connection);
}

void ContentArrayModel::setItemSource(ItemSource *source)
{
    // The old source's connections are cut first, so its later signals cannot reload the model
    // from the new source at the wrong moments.
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    m_source = source;
    // Without an announcer the content is read only here; later sort or filter changes rearrange
    // that copy.
    m_announcer = source ? source->itemsAnnouncer() : nullptr;
    if (m_announcer) {
        m_sourceConnections.append(connect(m_announcer, &platform::ObservableObject::valuesDidChange, this,
                                           &ContentArrayModel::sourceValuesDidChange));
        m_sourceConnections.append(connect(m_announcer, &platform::ObservableObject::valueDidChange, this,
                                           [this](const QByteArray &key) {
                                               if (key == kItemsKey)
                                                   reloadContent();
                                           }));
        m_sourceConnections.append(connect(m_announcer, &QObject::destroyed, this, [this] {
            // m_source is cleared before the reload, so the list empties and nothing reads the
            // source again.
            m_source = nullptr;
            reloadContent();
        }));
    }
    reloadContent();
}

void ContentArrayModel::setSortDescriptor(const SortDescriptor &descriptor)
{
    m_sortDescriptor = descriptor;
    rearrangeObjects();
}

void ContentArrayModel::setFilterMatcher(std::optional<shared::SearchMatcher> matcher)
{
    m_filter = std::move(matcher);
    rearrangeObjects();
}

ListObject ContentArrayModel::objectAt(int row) const
{
    // A row out of range gives a null ListObject rather than failing.
    return row >= 0 && row < m_arranged.size() ? m_arranged.at(row) : ListObject();
}

int ContentArrayModel::rowOfObject(const QObject *object) const
{
    // Linear search of the shown rows; -1 for null or an object not shown.
    if (!object)
        return -1;
    for (qsizetype row = 0; row < m_arranged.size(); ++row) {
        if (m_arranged.at(row).object() == object)
            return int(row);
    }
    return -1;
}

void ContentArrayModel::rearrangeObjects()
{
    rearrangeTo(arrange(m_content));
}

int ContentArrayModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_arranged.size());
}

Qt::ItemFlags ContentArrayModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // Rows are draggable only when a drag writer is set, matching mimeData() returning null
    // without one.
    if (index.isValid() && m_dragWriter)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QMimeData *ContentArrayModel::mimeData(const QModelIndexList &indexes) const
{
    if (!m_dragWriter)
        return nullptr;
    QList<int> rows;
    for (const QModelIndex &index : indexes) {
        // Each row is taken once and only from this model, then sorted, so the drag lists objects
        // in the shown order whatever order the selection came in.
        if (index.isValid() && index.model() == this && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QList<ListObject> objects;
    for (int row : rows)
        objects.append(objectAt(row));
    // Null when no valid row was given; otherwise the writer's data, which by Qt's mimeData()
    // contract the caller owns.
    return objects.isEmpty() ? nullptr : m_dragWriter(objects);
}

QVariant ContentArrayModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes, indexes of other models, rows out of range and child indexes.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const ListObject &object = m_arranged.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return object.valueForKey(QStringLiteral("title"));
    case ObjectRole:
        return QVariant::fromValue<QObject *>(object.object());
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ContentArrayModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ObjectRole, QByteArrayLiteral("objectValue"));
    return names;
}

void ContentArrayModel::sourceValuesDidChange(platform::ObservableObject::ChangeKind kind,
                                              const platform::ObservableObject::Indexes &indexes,
                                              const QByteArray &key)
{
    if (key != kItemsKey)
        return;
    bool applied = false;
    // Only insertions and removals are applied row by row. A replacement, or an announcement that
    // does not match the current content, falls through to a full reload; a warning is logged
    // except for a replacement.
    if (kind == platform::ObservableObject::ChangeKind::Insertion)
        applied = insertFromSource(indexes);
    else if (kind == platform::ObservableObject::ChangeKind::Removal)
        applied = removeFromSource(indexes);
    if (applied)
        return;
    if (kind != platform::ObservableObject::ChangeKind::Replacement)
        VLOG_WARN(
            QStringLiteral("Items List: a change of the items did not fit the list shown; reloading it."));
    reloadContent();
}

void ContentArrayModel::reloadContent()
{
    setContent(m_source ? m_source->listObjects() : QList<ListObject>());
    rearrangeObjects();
}

bool ContentArrayModel::insertFromSource(const platform::ObservableObject::Indexes &indexes)
{
    QList<ListObject> content = m_source ? m_source->listObjects() : QList<ListObject>();
    // The indexes are checked against the new content, which, without those positions, must equal
    // the old content exactly; otherwise nothing changes and false leads to a reload.
    if (!validIndexes(indexes, content.size()) || !sameWithout(content, indexes, m_content))
        return false;
    setContent(std::move(content));
    const QString &key = m_sortDescriptor.key;
    for (const qsizetype index : indexes) {
        const ListObject &object = m_content.at(index);
        // Skipped when null, already shown (it has a tracking connection), listed earlier in the
        // content (its first place is not this index) or filtered out.
        if (object.isNull() || m_objectConnections.contains(object.object()) ||
            m_sourceIndex.value(object.object()) != index || (m_filter && !object.matches(*m_filter)))
            continue;
        const QVariant value = key.isEmpty() ? QVariant() : object.valueForKey(key);
        const auto position =
            std::partition_point(m_arranged.cbegin(), m_arranged.cend(), [&](const ListObject &shown) {
                const QVariant shownValue = key.isEmpty() ? QVariant() : shown.valueForKey(key);
                return arrangedBefore(shown, shownValue, object, value);
            });
        insertArrangedRow(int(position - m_arranged.cbegin()), object);
    }
    return true;
}

bool ContentArrayModel::removeFromSource(const platform::ObservableObject::Indexes &indexes)
{
    QList<ListObject> content = m_source ? m_source->listObjects() : QList<ListObject>();
    // Here the indexes are checked against the old content, and the new content must be the old
    // one without them.
    if (!validIndexes(indexes, m_content.size()) || !sameWithout(m_content, indexes, content))
        return false;
    QList<ListObject> removed;
    for (const qsizetype index : indexes)
        removed.append(m_content.at(index));
    setContent(std::move(content));
    for (const ListObject &object : std::as_const(removed)) {
        // An object listed twice is still in the new content after one of its places goes, so its
        // row stays.
        if (m_sourceIndex.contains(object.object()))
            continue; // still listed elsewhere
        const int row = rowOfObject(object.object());
        if (row < 0)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        untrack(m_arranged.takeAt(row));
        endRemoveRows();
    }
    return true;
}

void ContentArrayModel::setContent(QList<ListObject> content)
{
    m_content = std::move(content);
    // The position map is rebuilt whole on each content change.
    m_sourceIndex.clear();
    m_sourceIndex.reserve(m_content.size());
    // From the end, so that an object listed twice keeps its first place.
    for (qsizetype i = m_content.size() - 1; i >= 0; --i) {
        if (!m_content.at(i).isNull())
            m_sourceIndex.insert(m_content.at(i).object(), i);
    }
}

QList<ListObject> ContentArrayModel::arrange(const QList<ListObject> &content) const
{
    struct Entry
    {
        ListObject object;
        QVariant value;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(content.size()));
    QSet<const QObject *> seen;
    const QString &key = m_sortDescriptor.key;
    for (const ListObject &object : content) {
        // Duplicates are marked seen before the filter, so only an object's first occurrence is
        // ever considered.
        if (object.isNull() || seen.contains(object.object()))
            continue;
        seen.insert(object.object());
        if (m_filter && !object.matches(*m_filter))
            continue;
        entries.push_back({object, key.isEmpty() ? QVariant() : object.valueForKey(key)});
    }
    if (!key.isEmpty()) {
        // Stable, so equal values keep content order; arrangedBefore() breaks ties by source
        // position the same way, so a row inserted one at a time lands where a full arrange would
        // put it.
        std::stable_sort(entries.begin(), entries.end(), [this](const Entry &left, const Entry &right) {
            return m_sortDescriptor.compare(left.value, right.value) < 0;
        });
    }
    QList<ListObject> arranged;
    arranged.reserve(qsizetype(entries.size()));
    for (Entry &entry : entries)
        arranged.append(std::move(entry.object));
    return arranged;
}

bool ContentArrayModel::arrangedBefore(const ListObject &left, const QVariant &leftValue,
                                       const ListObject &right, const QVariant &rightValue) const
{
    if (!m_sortDescriptor.key.isEmpty()) {
        const int order = m_sortDescriptor.compare(leftValue, rightValue);
        if (order != 0)
            return order < 0;
    }
    // An object missing from the source index counts as -1 and goes first.
    return m_sourceIndex.value(left.object(), -1) < m_sourceIndex.value(right.object(), -1);
}

void ContentArrayModel::rearrangeTo(const QList<ListObject> &target)
{
    QSet<const QObject *> wanted;
    wanted.reserve(target.size());
    for (const ListObject &object : target)
        wanted.insert(object.object());

    // Rows of objects that are no longer shown go, in runs from the bottom.
    for (qsizetype row = m_arranged.size() - 1; row >= 0;) {
        if (wanted.contains(m_arranged.at(row).object())) {
            --row;
            continue;
        }
        qsizetype first = row;
        // Widens the run upward. Example: with 8 rows where only rows 5 and 6 are unwanted, the
        // run is 5–6, removed in one beginRemoveRows(), and the scan goes on at row 4.
        while (first > 0 && !wanted.contains(m_arranged.at(first - 1).object()))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(row));
        // Untracked before removal, so their value changes no longer emit dataChanged.
        for (qsizetype i = first; i <= row; ++i)
            untrack(m_arranged.at(i));
        m_arranged.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }

    // The objects that stay take the target's order.
    QSet<const QObject *> staying;
    staying.reserve(m_arranged.size());
    for (const ListObject &object : std::as_const(m_arranged))
        staying.insert(object.object());
    QList<ListObject> stayingOrder;
    stayingOrder.reserve(m_arranged.size());
    for (const ListObject &object : target) {
        if (staying.contains(object.object()))
            stayingOrder.append(object);
    }
    // A layout change is emitted only when the remaining objects change order; each persistent
    // index is moved to the new row of its object.
    if (stayingOrder != m_arranged) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        QHash<const QObject *, int> newRows;
        for (qsizetype row = 0; row < stayingOrder.size(); ++row)
            newRows.insert(stayingOrder.at(row).object(), int(row));
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from)
            to.append(this->index(newRows.value(m_arranged.at(index.row()).object()), index.column()));
        m_arranged = stayingOrder;
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // New objects come in at their rows, in runs from the top.
    for (qsizetype row = 0; row < target.size();) {
        if (staying.contains(target.at(row).object())) {
            ++row;
            continue;
        }
        qsizetype last = row;
        while (last + 1 < target.size() && !staying.contains(target.at(last + 1).object()))
            ++last;
        // The staying objects are already in target order, and each run goes in at its target
        // rows. Example: target [a, x, b, y, z] with a and b staying inserts x at row 1, then y
        // and z at rows 3–4.
        beginInsertRows(QModelIndex(), int(row), int(last));
        for (qsizetype i = row; i <= last; ++i) {
            m_arranged.insert(i, target.at(i));
            track(target.at(i));
        }
        endInsertRows();
        row = last + 1;
    }
}

void ContentArrayModel::insertArrangedRow(int row, const ListObject &object)
{
    beginInsertRows(QModelIndex(), row, row);
    m_arranged.insert(row, object);
    track(object);
    endInsertRows();
}

void ContentArrayModel::track(const ListObject &object)
{
    QObject *target = object.object();
    m_objectConnections.insert(
        target, connect(object.object(), &platform::ObservableObject::valueDidChange, this, [this, target] {
            const int row = rowOfObject(target);
            if (row >= 0)
                Q_EMIT dataChanged(index(row), index(row));
        }));
}

void ContentArrayModel::untrack(const ListObject &object)
{
    // take() also removes the entry, so insertFromSource() no longer counts the object as shown.
    disconnect(m_objectConnections.take(object.object()));
}

} // namespace mainwindow
