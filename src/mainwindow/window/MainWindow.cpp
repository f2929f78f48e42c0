/*
 * Builds the window's whole widget tree in the constructor and keeps pointers to the parts its
 * getters hand out. A background view holds a row of the left strip and the right side, over the
 * activity strip. The right side stacks the search bar, a stacked widget with the files and notes
 * pages, and the command row. After construction, the window only recomputes the search field's
 * width limit, from an event filter on the search row, and gates a close through the optional
 * callback unless closeWithoutAsking() is running.
 */
#include "mainwindow/window/MainWindow.h"

#include "mainwindow/activity/ActivityBarView.h"
#include "mainwindow/notes/VQClickableTextView.h"
#include "mainwindow/notes/VQNotesBackgroundView.h"
#include "mainwindow/notes/VQNotesSplitView.h"
#include "mainwindow/scroll/ScrollFades.h"
#include "mainwindow/sorting/QXSortingPopUpButton.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "shared/Localization.h"
#include "widgets/controls/KeyboardButton.h"
#include "widgets/controls/VQStrokedButton.h"
#include "widgets/controls/VQTitleLockButton.h"
#include "widgets/fields/QXExpandableSearchField.h"
#include "widgets/fields/QXStaticCancelSearchField.h"
#include "widgets/views/DragImageListView.h"
#include "widgets/views/FocusRing.h"
#include "widgets/views/ResourceImage.h"
#include "widgets/views/RowWidgetListView.h"
#include "widgets/views/VQBackgroundView.h"
#include "widgets/views/VQLeftBackgroundView.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

MainWindow::MainWindow(platform::Settings &settings, const widgets::AnimationServices &animations,
                       QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Velmo"));

    // The dark background: the source list's strip at the left, the content's gradient on the right,
    // under the search field and the sort button (both drawn light for it).
    auto *central = new VQBackgroundView(this);
    // The background paints its strip as wide as the fixed left column, so both use
    // kLeftTableWidth.
    central->setLeftWidth(kLeftTableWidth);
    auto *rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // Stretch 1 gives the columns all the height the activity strip leaves.
    rows->addLayout(columns, 1);

    // Left: the source list over the lock button.
    auto *left = new VQLeftBackgroundView(central);
    left->setFixedWidth(kLeftTableWidth);
    auto *leftColumn = new QVBoxLayout(left);
    // Only 6 pixels under the lock button; elsewhere the list meets the strip's edges.
    leftColumn->setContentsMargins(0, 0, 0, 6);
    m_sourceList = new SourceListView(settings, left);
    // The source list takes the same timer factory as the other animations.
    m_sourceList->setTimerFactory(animations.timers);
    m_sourceList->setObjectName(QStringLiteral("categoriesTable"));
    // The rows are drawn light on the strip, which shows through the list.
    QPalette transparent = m_sourceList->palette();
    // Base, AlternateBase and Window are all cleared, so neither rows, nor alternate rows, nor the
    // frame paint over the strip.
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase, QPalette::Window})
        transparent.setColor(role, Qt::transparent);
    m_sourceList->setPalette(transparent);
    // The viewport fills its background apart from the palette, so that filling is switched off
    // too.
    m_sourceList->viewport()->setAutoFillBackground(false);
    // The source list is the keyboard's way to the groups, tags and notes: it shows when it has the keys.
    new widgets::FocusRing(m_sourceList);
    leftColumn->addWidget(m_sourceList, 1);
    m_lockButton = new VQTitleLockButton(shared::localizedString("Lock"), left);
    m_lockButton->setObjectName(QStringLiteral("lockButton"));
    m_lockButton->setIcon(QIcon(widgets::resourceImagePath(QStringLiteral("LockIcon"))));
    widgets::makeKeyboardButton(m_lockButton);
    auto *lockRow = new QHBoxLayout;
    lockRow->setContentsMargins(8, 0, 8, 0);
    lockRow->addWidget(m_lockButton);
    // The stretch keeps the lock button at its own width at the left.
    lockRow->addStretch(1);
    leftColumn->addLayout(lockRow);
    columns->addWidget(left);

    // Right: search and sorting above the content.
    auto *right = new QWidget(central);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    // The search grows to the left from its button, next to the sort button.
    m_search = new QXExpandableSearchField(animations, right);
    m_search->setObjectName(QStringLiteral("expandableSearchField"));
    m_search->setOnAutoLayout(true);
    m_search->setExpandedWidth(QStringLiteral("200"));
    // The expandable widget holds the line edit itself; the window keeps both for its getters.
    m_searchField = m_search->searchField();
    m_searchField->setObjectName(QStringLiteral("searchFieldView"));
    m_searchField->setPlaceholderText(shared::localizedString("Search"));
    // The stretch before them keeps search and sort at the right edge, leaving the room the field
    // expands into.
    bar->addStretch(1);
    bar->addWidget(m_search);
    m_sortingButton = new QXSortingPopUpButton(right);
    m_sortingButton->setObjectName(QStringLiteral("sortingButton"));
    // Ctrl+F (the standard Find key) goes into the search field, expanded at once, with its text selected.
    auto *find = new QAction(shared::localizedString("Find"), this);
    find->setObjectName(QStringLiteral("findAction"));
    find->setShortcut(QKeySequence::Find);
    // A window shortcut fires whichever widget of this window has the focus.
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        m_search->focusSearchField();
        m_searchField->selectAll();
    });
    // A QAction's shortcut works only once the action is added to a widget; this one is in no
    // menu.
    addAction(find);
    bar->addWidget(m_sortingButton);
    rightColumn->addLayout(bar);
    m_searchRow = right;
    m_searchBar = bar;
    // The filter sends this row's events to eventFilter(), which renews the search limit on each
    // resize or relayout.
    right->installEventFilter(this);

    m_contentContainer = new QStackedWidget(right);
    m_contentContainer->setObjectName(QStringLiteral("contentContainerView"));
    rightColumn->addWidget(m_contentContainer, 1);

    // Under the content: the commands on the list.
    auto *commands = new QHBoxLayout;
    commands->setContentsMargins(8, 4, 8, 4);
    // Gives every command button the same size policy and keyboard setup; the title is translated,
    // and the name becomes the object name.
    const auto commandButton = [right](const char *title, const char *name) {
        auto *button = new VQStrokedButton(shared::localizedString(title), right);
        // At most its natural width; narrower on a small screen, down to its whole title.
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        widgets::makeKeyboardButton(button);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    m_addFileButton = commandButton("Add Files…", "addFileButton");
    m_hideAllButton = commandButton("Hide All", "hideAllButton");
    m_unhideAllButton = commandButton("Unhide All", "unhideAllButton");
    m_actionMenuButton = commandButton("Actions", "actionMenuButton");
    commands->addWidget(m_addFileButton);
    // The stretch leaves "Add Files…" at the left and the other three at the right.
    commands->addStretch(1);
    commands->addWidget(m_hideAllButton);
    commands->addWidget(m_unhideAllButton);
    commands->addWidget(m_actionMenuButton);
    rightColumn->addLayout(commands);
    columns->addWidget(right, 1);

    m_filesView = new QWidget(m_contentContainer);
    m_filesView->setObjectName(QStringLiteral("filesView"));
    auto *filesLayout = new QVBoxLayout(m_filesView);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    m_contentsTable = new widgets::RowWidgetListView(m_filesView);
    m_contentsTable->setObjectName(QStringLiteral("contentsTable"));
    // Several rows can be selected, and rows are never edited in place.
    m_contentsTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_contentsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    filesLayout->addWidget(m_contentsTable);
    // No pointer is kept to the fades or the focus ring.
    new mainwindow::ScrollFades(m_contentsTable);
    new widgets::FocusRing(m_contentsTable);
    m_contentContainer->addWidget(m_filesView);

    m_notesView = new QWidget(m_contentContainer);
    m_notesView->setObjectName(QStringLiteral("notesView"));
    auto *notesLayout = new QVBoxLayout(m_notesView);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    m_notesSplitView = new VQNotesSplitView(m_notesView);
    m_notesSplitView->setObjectName(QStringLiteral("notesSplitView"));
    m_notesTable = new widgets::DragImageListView(m_notesSplitView);
    m_notesTable->setObjectName(QStringLiteral("notesTable"));
    m_notesTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_notesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_notesSplitView->addWidget(m_notesTable);
    new mainwindow::ScrollFades(m_notesTable);
    new widgets::FocusRing(m_notesTable);
    auto *editor = new VQNotesBackgroundView(m_notesSplitView);
    auto *editorColumn = new QVBoxLayout(editor);
    m_noteTitleField = new QLineEdit(editor);
    m_noteTitleField->setObjectName(QStringLiteral("noteTitleField"));
    editorColumn->addWidget(m_noteTitleField);
    m_noteTextView = new VQClickableTextView(editor);
    m_noteTextView->setObjectName(QStringLiteral("noteTextView"));
    editorColumn->addWidget(m_noteTextView, 1);
    m_notesSplitView->addWidget(editor);
    // Index 1 is the editor, the only page with a stretch, so it takes any extra width while the
    // notes list keeps its size.
    m_notesSplitView->setStretchFactor(1, 1);
    notesLayout->addWidget(m_notesSplitView);
    // The stack shows its first page, filesView, until replaceContentViewWith() switches it.
    m_contentContainer->addWidget(m_notesView);

    // Bottom: the activity strip across the window.
    m_activityBar = new ActivityBarView(animations, central);
    m_activityBar->setObjectName(QStringLiteral("activityBar"));
    rows->addWidget(m_activityBar);

    setCentralWidget(central);
    // Small enough for an 800x600 screen, also at a scale of 1.5, with every control in reach.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kDefaultWidth, kDefaultHeight);
}

MainWindow::~MainWindow() = default;

void MainWindow::replaceContentViewWith(QWidget *view)
{
    // The view must already be one of the two pages added in the constructor.
    m_contentContainer->setCurrentWidget(view);
}

bool MainWindow::isShowingNotes() const
{
    // Read from the stack's current page, so this always matches what is shown.
    return m_contentContainer->currentWidget() == m_notesView;
}

void MainWindow::closeWithoutAsking()
{
    // The flag is true only for this close() call, so closeEvent() skips the question once, and a
    // later close by the user asks again.
    const QScopedValueRollback closing(m_closingWithoutAsking, true);
    close();
}

// A change in the sort button's width reaches this filter as a layout request on the row.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The row changed width, or the sort button its title.
    if (watched == m_searchRow && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        limitSearchWidth();
    // The event is always passed on, never consumed.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::limitSearchWidth()
{
    // spacing() is -1 when the style decides it; the clamp counts that as 0.
    const QMargins margins = m_searchBar->contentsMargins();
    const int spacing = std::max(0, m_searchBar->spacing());
    const QWidget *sort = m_sortingButton;
    // Only one spacing is subtracted, between search and sort, since the stretch takes no fixed
    // width. A 500-pixel row with margins 8 + 8, spacing 6 and a sort hint of 90 leaves 500 - 16 -
    // 6 - 90 = 378.
    m_search->setWidthLimit(m_searchRow->width() - margins.left() - margins.right() - spacing -
                            sort->sizeHint().width());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The callback is asked only when it is set and the close is not the application's own; a
    // false answer ignores the event and the window stays open.
    if (!m_closingWithoutAsking && m_shouldClose && !m_shouldClose()) {
        event->ignore();
        return;
    }
    // Otherwise the base class accepts the event and the window closes.
    QMainWindow::closeEvent(event);
}
