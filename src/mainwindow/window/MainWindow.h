#pragma once

// The main window of the unlocked application, laid out in code: the source list over the lock button on the
// left; on the right the search (a button that expands into the field) and the sort button above one content
// area that shows either `filesView` (the items list, one live VQItemCellView per visible row) or `notesView`
// (the notes list beside the note editor in a splitter) over a row of command buttons (add files, hide all,
// unhide all, the action menu); the activity strip at the bottom and the lock button. The window decides
// nothing: VQMainWindowController fills its views and reacts to them.
//
// Main thread only.

#include <QMainWindow>
#include <functional>

class ActivityBarView;
class QHBoxLayout;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QXSortingPopUpButton;
class SourceListView;
class VQClickableTextView;
class VQNotesSplitView;
class QXExpandableSearchField;
class QXStaticCancelSearchField;
namespace platform {
class Settings;
}
namespace widgets {
struct AnimationServices;
class RowWidgetListView;
} // namespace widgets

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The width of the source-list strip.
    static constexpr int kLeftTableWidth = 185;
    static constexpr int kDefaultWidth = 860;
    static constexpr int kDefaultHeight = 540;
    static constexpr int kMinimumWidth = 520;
    static constexpr int kMinimumHeight = 340;

    // `settings` carries the source list's counter mode and must outlive the window; `animations` drive
    // the activity strip.
    MainWindow(platform::Settings &settings, const widgets::AnimationServices &animations,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    SourceListView *sourceList() const { return m_sourceList; }
    // The search: a magnifier button that expands into the search field.
    QXExpandableSearchField *expandableSearchField() const { return m_search; }
    QXStaticCancelSearchField *searchField() const { return m_searchField; }
    QXSortingPopUpButton *sortingButton() const { return m_sortingButton; }
    QPushButton *lockButton() const { return m_lockButton; }
    // The command buttons under the content: add files, hide all, unhide all, and the action menu.
    QPushButton *addFileButton() const { return m_addFileButton; }
    QPushButton *hideAllButton() const { return m_hideAllButton; }
    QPushButton *unhideAllButton() const { return m_unhideAllButton; }
    QPushButton *actionMenuButton() const { return m_actionMenuButton; }
    ActivityBarView *activityBar() const { return m_activityBar; }

    // The content area and its two views; exactly one of them is shown.
    QStackedWidget *contentContainer() const { return m_contentContainer; }
    QWidget *filesView() const { return m_filesView; }
    QWidget *notesView() const { return m_notesView; }
    widgets::RowWidgetListView *contentsTable() const { return m_contentsTable; }
    QListView *notesTable() const { return m_notesTable; }
    VQNotesSplitView *notesSplitView() const { return m_notesSplitView; }
    QLineEdit *noteTitleField() const { return m_noteTitleField; }
    VQClickableTextView *noteTextView() const { return m_noteTextView; }

    // Shows `view` (filesView() or notesView()) in the content area.
    void replaceContentViewWith(QWidget *view);
    bool isShowingNotes() const;

    // Asked before the user's close (the window manager's close button, Alt+F4) is honoured; false keeps
    // the window open. No answer: the window closes.
    void setShouldClose(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }
    // Closes the window without asking (the application's own close: a lock, a switch to the tray).
    void closeWithoutAsking();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The open search field takes at most the room the sort button leaves it in their row.
    void limitSearchWidth();

    std::function<bool()> m_shouldClose;
    bool m_closingWithoutAsking = false;
    SourceListView *m_sourceList;
    QXExpandableSearchField *m_search;
    QXStaticCancelSearchField *m_searchField;
    QXSortingPopUpButton *m_sortingButton;
    QWidget *m_searchRow;
    QHBoxLayout *m_searchBar;
    QPushButton *m_lockButton;
    QPushButton *m_addFileButton;
    QPushButton *m_hideAllButton;
    QPushButton *m_unhideAllButton;
    QPushButton *m_actionMenuButton;
    ActivityBarView *m_activityBar;
    QStackedWidget *m_contentContainer;
    QWidget *m_filesView;
    QWidget *m_notesView;
    widgets::RowWidgetListView *m_contentsTable;
    QListView *m_notesTable;
    VQNotesSplitView *m_notesSplitView;
    QLineEdit *m_noteTitleField;
    VQClickableTextView *m_noteTextView;
};
