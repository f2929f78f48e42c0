#pragma once

// What an empty list says in its middle: its own words when there is nothing to show ("No Items", "No
// Notes"), "No Search Results" when a search left nothing. It shows while the list's model has no rows and
// hides with the first row.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractItemView;
class QLabel;

namespace mainwindow {

class ListPlaceholder : public QObject
{
    Q_OBJECT

public:
    // Whether a search narrows the list now.
    using Searching = std::function<bool()>;

    // Watches `list` (and whichever model it is given later); goes with the list. `emptyText` is the
    // English key of what the empty list says.
    ListPlaceholder(QAbstractItemView *list, Searching searching, const char *emptyText = "No Items");

    // The label showing the text; hidden while the list has rows.
    QLabel *label() const { return m_label; }

    // Shows or hides the text for the list's rows now.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchModel();

    // The list owns this object: both are valid for its whole life. (No QPointer: the viewport's
    // events while the list is being destroyed must not touch the list.)
    QAbstractItemView *const m_list;
    const QObject *const m_viewport;
    Searching m_searching;
    const char *m_emptyText;
    QLabel *m_label;
    QPointer<QObject> m_watchedModel;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace mainwindow
