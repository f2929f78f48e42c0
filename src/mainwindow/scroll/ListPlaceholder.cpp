/*
 * Shows a centred label over an empty list's viewport and hides it while the model has rows.
 * refresh makes the decision and runs again on the viewport's and list's resize, show and polish
 * events and on the model's row, reset and layout signals. watchModel rewires those signals
 * whenever the list's model has changed since the last refresh.
 */
#include "mainwindow/scroll/ListPlaceholder.h"

#include "shared/Localization.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>

namespace mainwindow {

ListPlaceholder::ListPlaceholder(QAbstractItemView *list, Searching searching, const char *emptyText)
    : QObject(list)
    , m_list(list)
    , m_viewport(list->viewport())
    , m_searching(std::move(searching))
    , m_emptyText(emptyText)
    , m_label(new QLabel(list->viewport()))
{
    m_label->setObjectName(QStringLiteral("placeholder"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The list's own placeholder colour: readable on whatever background the list has.
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, list->palette().color(QPalette::PlaceholderText));
    m_label->setPalette(palette);
    QFont font = m_label->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    m_label->setFont(font);
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    // The first refresh also connects the model the list already has.
    refresh();
}

bool ListPlaceholder::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_viewport || watched == m_list) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Polish))
        refresh();
    return QObject::eventFilter(watched, event);
}

void ListPlaceholder::watchModel()
{
    QAbstractItemModel *model = m_list->model();
    // A model set later is noticed at the next refresh, which any resize or show triggers; the
    // same model keeps its connections.
    if (model == m_watchedModel)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_watchedModel = model;
    if (!model)
        return;
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        m_connections << connect(model, signal, this, &ListPlaceholder::refresh);
    m_connections << connect(model, &QAbstractItemModel::modelReset, this, &ListPlaceholder::refresh)
                  << connect(model, &QAbstractItemModel::layoutChanged, this, &ListPlaceholder::refresh);
}

void ListPlaceholder::refresh()
{
    watchModel();
    const QAbstractItemModel *model = m_list->model();
    // Rows are counted under the list's root index, so a list showing a subtree is empty when that
    // subtree has no children.
    const bool empty = !model || model->rowCount(m_list->rootIndex()) == 0;
    if (empty) {
        const bool searching = m_searching && m_searching();
        m_label->setText(shared::localizedString(searching ? "No Search Results" : m_emptyText));
        // Sized to the viewport only while shown; a hidden label keeps its last geometry.
        m_label->setGeometry(m_list->viewport()->rect());
    }
    m_label->setVisible(empty);
}

} // namespace mainwindow
