/*
 * Puts a file item or a note behind one face for the lists. object() is the identity that equality
 * compares. valueForKey() answers sort keys through one template for both types, and matches()
 * applies a search to the text each kind offers. An empty ListObject gives a null object and
 * invalid values, and it matches only a matcher that matches everything.
 */
#include "mainwindow/lists/ListObject.h"

#include "shared/search/SearchMatcher.h"

#include <QTextDocument>

namespace mainwindow {

namespace {

QVariant dateValue(const QDateTime &date)
{
    // An invalid date becomes an invalid QVariant, so a missing date reads the same as an unknown
    // key.
    return date.isValid() ? QVariant(date) : QVariant();
}

// Items and notes answer the same sort keys.
template<typename Object> QVariant valueOf(const Object &object, const QString &key)
{
    if (key == QLatin1String("creationDate"))
        return dateValue(object.creationDate());
    if (key == QLatin1String("title"))
        return object.title();
    if (key == QLatin1String("originPath"))
        return object.originPath();
    if (key == QLatin1String("size"))
        return QVariant::fromValue<qulonglong>(object.size());
    if (key == QLatin1String("isHidden"))
        return object.isHidden();
    if (key == QLatin1String("lastUsedDate"))
        return dateValue(object.lastUsedDate());
    return QVariant();
}

} // namespace

ListObject::ListObject(VQItem::Ptr item)
    : m_item(std::move(item))
{}

ListObject::ListObject(VQNote::Ptr note)
    : m_note(std::move(note))
{}

platform::ObservableObject *ListObject::object() const
{
    if (m_item)
        return m_item.get();
    return m_note.get();
}

QVariant ListObject::valueForKey(const QString &key) const
{
    if (m_item)
        return valueOf(*m_item, key);
    if (m_note)
        return valueOf(*m_note, key);
    return QVariant();
}

bool ListObject::matches(const shared::SearchMatcher &matcher) const
{
    // The short cut comes before any text is read, so a note's body is not turned into plain text
    // for a search that finds everything.
    if (matcher.matchesEverything())
        return true;
    if (m_item)
        return matcher.matches(m_item->originPath());
    if (m_note) {
        if (matcher.matches(m_note->title()))
            return true;
        const QTextDocument *body = m_note->content();
        // A note without a body document can be found only by its title.
        return body && matcher.matches(body->toPlainText());
    }
    return false;
}

} // namespace mainwindow
