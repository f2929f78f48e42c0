#pragma once

// The drag and drop of the main window on its real widgets. Qt hands a drag to the widget under the
// pointer and then to its parents, never to a sibling underneath, so the window's drop views are not
// overlays: one event filter on the source list's viewport, the two lists' viewports and the window's
// central widget (the rest of the content area) applies the rules of each place (DropRules):
//
// - source list: files that no open vault takes yet may go anywhere (2, the whole window highlighted);
//   other files, items and notes follow the row under the pointer;
// - items list and the rest of the content area, while the items list is shown: files into the items
//   list (1, the items area highlighted) or anywhere (2); the items list also takes its own rows;
// - notes list: its own rows; no files.
//
// Another program's drag is judged by the types it offers: its files are asked of it once, without
// waiting (platform::DragData), and until they have come nothing is highlighted and every answer is
// no; once they have come the entry is judged anew (the highlight at once, the answer at the next
// move); a drop whose files have not come, or will not, is refused.
//
// While a modal window or a sheet is up nothing is dropped, nothing is highlighted and the delegate is
// not asked (asking may change the selection). The feedback frame is a transparent overlay
// (VQDropFeedbackView) over the central widget. The router also lets both lists start drags of their
// rows (DropRules::mimeDataForObjects through the content model).
//
// Main thread only. Made by the window controller once the window's models are set.

#include "mainwindow/dnd/DropRules.h"
#include "mainwindow/dnd/VQDropFeedbackView.h" // complete for the QPointer member

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class MainWindow;
class QDropEvent;
namespace platform {
class DragData;
}

namespace mainwindow {

class ContentArrayModel;

class DropRouter : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        DropRules::Services rules;
        // Whether a modal window or a sheet is up; none: never.
        std::function<bool()> isRunningModal;
        // What drags carry; none: the application's (platform::DragData::application()).
        platform::DragData *dragData = nullptr;
    };

    DropRouter(MainWindow *window, ContentArrayModel *content, Services services, QObject *parent = nullptr);
    ~DropRouter() override;

    DropRules &rules() { return m_rules; }
    VQDropFeedbackView *feedbackView() const { return m_feedback; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Area { SourceList, Items, Notes, Content };
    enum class Kind { None, Files, Items, Notes };
    // The drag over one of the widgets: where it entered, what it is, whether its files are on their way.
    struct Drag
    {
        Area area = Area::Content;
        Kind kind = Kind::None;
        bool waiting = false;
        QPointer<QMimeData> data;
    };

    // By the offered types only, for another program's drag: its data is not read here.
    Kind kindOf(const QDropEvent *event) const;
    // The drag's local files: none until they have come, empty when they will not.
    std::optional<QStringList> filesOf(const QMimeData *data) const;
    bool isRunningModal() const;
    bool filesViewShown() const;
    void enter(Area area, Kind kind, QDropEvent *event);
    // The entry of files, judged once their paths are known.
    void enterFiles(Area area, const QStringList &paths);
    // The files of the drag in progress have come, or will not.
    void filesArrived();
    Qt::DropAction judge(Area area, Kind kind, QDropEvent *event) const;
    // Answers the drag and frames the source-list row that would take it (none otherwise).
    void answerAndMark(Area area, Kind kind, QDropEvent *event);
    void markDropTarget(const QModelIndex &index);
    bool drop(Area area, Kind kind, QDropEvent *event);
    // What the drop view of the content area answers for files: its highlight and copy, or nothing.
    void enterContent(const QStringList &paths);
    QModelIndex sourceListIndexAt(const QDropEvent *event) const;

    QPointer<MainWindow> m_window;
    DropRules m_rules;
    std::function<bool()> m_isRunningModal;
    platform::DragData *m_dragData = nullptr;
    std::optional<Drag> m_drag;
    QPointer<VQDropFeedbackView> m_feedback;
    QPointer<QWidget> m_sourceListViewport;
    QPointer<QWidget> m_itemsViewport;
    QPointer<QWidget> m_notesViewport;
    QPointer<QWidget> m_content;
    // The answer of the last entry of files into the content area: copy or nothing.
    Qt::DropAction m_enteredOperation = Qt::IgnoreAction;
    // The last entry of files into the source list may drop them anywhere.
    bool m_categoriesTakeAnywhere = false;
};

} // namespace mainwindow
