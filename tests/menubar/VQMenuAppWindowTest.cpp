/*
 * Drives the tray panel window and its bottom bar with synthetic events and checks what is drawn.
 * It covers a double close that must fade once and leave the window opaque. It covers a short
 * panel that keeps its content view at full size and shows its top. It covers the accent frame
 * that lights only while accepted files are dragged over. It covers drags from another program,
 * taken only once the drag reader reports their files. A last test checks how the Lock button and
 * the show-all button share the bar's width.
 */
#include "menubar/panel/VQMenuAppWindow.h"

#include "ForeignDragData.h"
#include "menubar/VQMenuStatusBarDropDelegate.h"
#include "menubar/panel/MenuAppView.h"
#include "menubar/panel/VQMenuLockButton.h"
#include "widgets/controls/QXHoveredButton.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Accepts any paths and appends each drop's paths to dropped; with one path per drop,
// dropped.size() counts the drops.
class TakingDelegate : public VQMenuStatusBarDropDelegate
{
public:
    bool validateDraggedItems(const QStringList &) override { return true; }
    void processDroppedItems(const QStringList &paths) override { dropped << paths; }
    QStringList dropped;
};

TEST(VQMenuAppWindow, TwoClosesStartOneFadeAndThePanelComesBackOpaque)
{
    VQMenuAppWindow panel;
    panel.resize(300, 263);
    panel.show();
    QSignalSpy closed(&panel, &VQMenuAppWindow::didClose);
    panel.closePanel();
    // The second close arrives while the fade is running and must not start another one or emit
    // didClose again.
    panel.closePanel();
    EXPECT_TRUE(panel.isClosing());
    EXPECT_TRUE(panel.isVisible()) << "it fades before it goes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, 30000));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(panel.isClosing());
    // Once hidden, the window's opacity is back at 1, so the next show is not transparent.
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0);
}

TEST(VQMenuAppWindow, ALowerPanelShowsTheTopOfItsViewAtTheViewsOwnSize)
{
    VQMenuAppWindow panel;
    auto *view = new QWidget;
    view->setFixedSize(300, 263);
    panel.setContentView(view);
    // Shrinking to 44 and 120 and growing back to 263 never moves or resizes the view: it stays at
    // the origin at 300x263, so a 44-high panel shows only its top 44 rows.
    for (const int height : {263, 44, 120, 263}) {
        SCOPED_TRACE(height);
        panel.resize(300, height);
        EXPECT_EQ(view->geometry(), QRect(0, 0, 300, 263));
    }
}

// While files it takes are dragged over it, the panel draws the accent frame over its content; the frame
// goes when the drag leaves, drops or the panel goes. Text is not taken and lights nothing.
TEST(VQMenuAppWindow, AFileDragOverThePanelShowsTheAccentFrameUntilItEnds)
{
    struct Case
    {
        const char *name;
        std::function<void(VQMenuAppWindow &, QMimeData &)> end;
    };
    // Each case ends the drag a different way, and each builds its own panel, so no highlight
    // carries over.
    const std::vector<Case> cases = {
        {"the drag leaves",
         [](VQMenuAppWindow &panel, QMimeData &) {
             QDragLeaveEvent leave;
             QApplication::sendEvent(&panel, &leave);
         }},
        {"the files are dropped",
         [](VQMenuAppWindow &panel, QMimeData &data) {
             QDropEvent drop(QPointF(150, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&panel, &drop);
         }},
        {"the panel goes", [](VQMenuAppWindow &panel, QMimeData &) { panel.hide(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TakingDelegate delegate;
        VQMenuAppWindow panel;
        QPalette palette = panel.palette();
        // A dark window and a blue highlight (58, 110, 210) make the frame measurable: the lit
        // edge's blue exceeds its red by well over 60.
        palette.setColor(QPalette::Window, QColor(38, 38, 44));
        palette.setColor(QPalette::Highlight, QColor(58, 110, 210));
        panel.setPalette(palette);
        auto *view = new QWidget;
        view->setFixedSize(300, 263);
        view->setAutoFillBackground(true);
        panel.setContentView(view);
        panel.setDropDelegate(&delegate);
        panel.resize(300, 44);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 30000));
        // Grabs the window and samples one pixel below the top edge, where the frame is drawn over
        // the auto-filled view.
        const auto edge = [&] { return panel.grab().toImage().pixelColor(150, 1); };
        const QColor before = edge();

        QMimeData text;
        text.setText(QStringLiteral("words"));
        QDragEnterEvent refused(QPoint(150, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &refused);
        EXPECT_FALSE(refused.isAccepted());
        // Plain text is neither accepted nor highlighted, so the first sample of the edge is still
        // unlit.
        EXPECT_FALSE(panel.isDropHighlighted());

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QStringLiteral("/h/one"))});
        QDragEnterEvent enter(QPoint(150, 20), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(panel.isDropHighlighted());
        const QColor lit = edge();
        EXPECT_NE(lit, before);
        EXPECT_GT(lit.blue(), lit.red() + 60) << "the panel's edge takes the accent colour";

        c.end(panel, files);
        EXPECT_FALSE(panel.isDropHighlighted());
        // Shown again so that the case that hid the panel can still be grabbed; for the other
        // cases the panel is already visible.
        panel.show();
        EXPECT_EQ(edge(), before);
    }
}

// Another program's files: Qt asks the program for them and waits (5 s a read when it never answers).
// The panel never reads the drag's data; it takes the files once the drags' reader has them, and a drag
// whose files do not come is refused.
TEST(VQMenuAppWindow, AnotherProgramsFilesAreTakenOnlyOnceTheyHaveComeAndTheirDataIsNeverRead)
{
    using State = platform::DragData::State;
    // The test sets this reader's state with tell, and the panel learns the files from the reader,
    // not from the drag's mime data.
    testsupport::ForeignDragData reader;
    TakingDelegate delegate;
    VQMenuAppWindow panel;
    panel.setDragData(&reader);
    panel.setDropDelegate(&delegate);
    panel.resize(300, 263);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 30000));
    QSignalSpy entered(&panel, &VQMenuAppWindow::dragEntered);
    const QPoint at(150, 20);
    // Counts every read of its data; the test ends by expecting none.
    testsupport::UnansweredDragData data;
    const auto send = [&](QDropEvent &event) { QApplication::sendEvent(&panel, &event); };

    struct Case
    {
        const char *name;
        State comes; // what the reader tells after the entry (Waiting: nothing before the drop)
        bool taken;
    };
    for (const Case &c :
         {Case{"the files come", State::Ready, true}, Case{"they never come", State::Failed, false},
          Case{"the drop comes first", State::Waiting, false}}) {
        SCOPED_TRACE(c.name);
        const int enteredBefore = int(entered.count());
        const qsizetype droppedBefore = delegate.dropped.size();
        // Every case starts Waiting, so the entry is not answered with a copy and nothing is lit
        // yet.
        reader.tell(State::Waiting);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(enter);
        EXPECT_NE(enter.dropAction(), Qt::CopyAction);
        EXPECT_FALSE(panel.isDropHighlighted());
        QDragMoveEvent waiting(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(waiting);
        EXPECT_FALSE(waiting.isAccepted()) << "taken before its files came";

        // The reader's answer alone lights the panel and emits dragEntered, and does so only for
        // Ready.
        reader.tell(c.comes, {QStringLiteral("/h/one")});
        EXPECT_EQ(panel.isDropHighlighted(), c.taken);
        EXPECT_EQ(entered.count(), enteredBefore + (c.taken ? 1 : 0));
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(move);
        EXPECT_EQ(move.isAccepted(), c.taken);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(drop);
        EXPECT_EQ(drop.isAccepted(), c.taken);
        EXPECT_EQ(delegate.dropped.size(), droppedBefore + (c.taken ? 1 : 0));
        // The highlight is off after the drop whether or not it was taken.
        EXPECT_FALSE(panel.isDropHighlighted());
    }
    // Only the Ready case dropped, so the delegate holds that one path.
    EXPECT_EQ(delegate.dropped, QStringList{QStringLiteral("/h/one")});
    EXPECT_EQ(data.reads(), 0) << "the drag's data was read on the main thread";
}

} // namespace

// The bottom bar: the Lock button is as wide as its title and the show-all button takes the rest, so
// that the empty panel's "Show Velmo to Add Files..." reads whole beside "Lock Velmo"; holding Alt
// widens the Lock button for its longer title and the show-all title gives way, and back.
TEST(MenuAppView, TheShowAllTitleTakesTheRoomTheLockButtonLeaves)
{
    MenuAppView view;
    view.setLocked(false);
    QPushButton *showAll = view.showAllInVelmoButton();
    VQMenuLockButton *lock = view.lockAppButton();
    const QString title = QStringLiteral("Show Velmo to Add Files...");
    view.setShowAllTitle(title);
    // Normal, alternate, then normal again: the Lock button widens for its longer title and
    // shrinks back.
    for (const bool alternate : {false, true, false}) {
        SCOPED_TRACE(alternate);
        lock->setAlternateState(alternate);
        EXPECT_EQ(lock->text(), alternate ? lock->alternateTitleString() : lock->normalTitle());
        EXPECT_GE(lock->width(), lock->sizeHint().width()) << "the Lock title is whole";
        // Up to 2 pixels of slack over the size hint; the show-all button keeps the rest of the
        // width.
        EXPECT_LE(lock->width(), lock->sizeHint().width() + 2) << "and leaves the rest";
        EXPECT_EQ(showAll->x(), 0);
        // The two buttons tile the bar with no gap: show-all from 0 to the Lock button, and the
        // Lock button up to kWidth.
        EXPECT_EQ(showAll->geometry().right() + 1, lock->x());
        EXPECT_EQ(lock->geometry().right() + 1, MenuAppView::kWidth);
        // A tooltip marks an elided show-all title, which is allowed only while the wider
        // alternate Lock title is shown, and it then ends in an ellipsis.
        if (showAll->toolTip().isEmpty()) {
            EXPECT_EQ(showAll->text(), title);
        } else {
            EXPECT_TRUE(alternate) << "elided beside the short Lock title";
            EXPECT_TRUE(showAll->text().endsWith(QChar(0x2026)));
        }
    }
    // Back in the normal state, the full title returns and its tooltip is cleared.
    EXPECT_EQ(showAll->text(), title);
    EXPECT_TRUE(showAll->toolTip().isEmpty());
}
