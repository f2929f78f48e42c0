/*
 * Formats consent text as escaped, centred HTML paragraphs. Also embeds a view that follows its
 * parent's size through an event filter owned by that view.
 */
#include "shell/consent/TKGDPRAdditions.h"

#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace shell {
namespace {

// Keeps its view at the bounds of the view's parent.
class FillParent : public QObject
{
public:
    // Owned by the view, so the filter is deleted together with it.
    FillParent(QWidget *view, QWidget *parent)
        : QObject(view)
        , m_view(view)
    {
        parent->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only resizes of the view's current parent are followed; after a reparenting, the old
        // parent's resizes are ignored.
        if (event->type() == QEvent::Resize && m_view && watched == m_view->parentWidget())
            m_view->setGeometry(m_view->parentWidget()->rect());
        // The resize is not swallowed and still reaches the parent.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_view;
};

} // namespace

QString stringWithText(const QString &text)
{
    const QString paragraph = QStringLiteral("<p align=\"center\" style=\"margin:0px; white-space:pre-wrap; "
                                             "line-height:%1; -qt-line-height-type:line-distance;\">%2</p>");
    QString rich;
    // Each line becomes one paragraph: "A\nB" gives two, and an empty text gives one empty
    // paragraph.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        rich += paragraph.arg(kConsentTextLineSpacing).arg(line.toHtmlEscaped());
    return rich;
}

void embedView(QWidget *parent, QWidget *view, ViewOrdering positioned, QWidget *relativeTo)
{
    if (!view || !parent)
        return;
    view->setParent(parent);
    // A reference counts only when it is another child of the same parent. The view first goes
    // under it; Above then moves the reference under the view, leaving the view just above it.
    if (relativeTo && relativeTo->parentWidget() == parent && relativeTo != view) {
        view->stackUnder(relativeTo);
        if (positioned == ViewOrdering::Above)
            relativeTo->stackUnder(view);
    } else if (positioned == ViewOrdering::Below) {
        view->lower();
    } else {
        view->raise();
    }
    // The filter reacts only to later resizes, so the current size is applied here.
    view->setGeometry(parent->rect());
    new FillParent(view, parent);
    view->show();
}

} // namespace shell
