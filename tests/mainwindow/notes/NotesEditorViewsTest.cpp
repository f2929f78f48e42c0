/*
 * Checks three notes-editor widgets by driving or rendering them directly. A press on the
 * clickable text view must take the focus from another field and place the cursor in the same
 * click. The split view's divider must be a one-pixel, nearly transparent white column. The
 * background view must fill a rounded rectangle in the palette's window colour. The two painting
 * tests render each widget into an image with the shared rendered helper and compare single
 * pixels.
 */
#include "WidgetTestSupport.h"
#include "mainwindow/notes/VQClickableTextView.h"
#include "mainwindow/notes/VQNotesBackgroundView.h"
#include "mainwindow/notes/VQNotesSplitView.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using testsupport::expectColor;
using testsupport::rendered;

} // namespace

TEST(VQClickableTextViewTest, APressTakesTheFocusFromAnotherFieldAndPlacesTheCursorWithTheSameClick)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *view = new VQClickableTextView;
    layout->addWidget(field);
    layout->addWidget(view);
    view->setPlainText(QStringLiteral("first line\nsecond line"));
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // Activation can fail without a usable display; the test is skipped then, since the focus
    // could not move from the field at all.
    if (!QTest::qWaitForWindowActive(&window, 30000))
        GTEST_SKIP() << "the test window could not be made active, so the focus cannot move";
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    // A press delivered as it is, without the application's click-to-focus.
    QTextCursor target(view->document());
    // "first line\n" is 11 characters and "sec" adds 3, so the target is position 14, inside the
    // second line after "sec".
    target.setPosition(QStringLiteral("first line\nsec").size());
    // The centre of that position's cursor rectangle, in viewport coordinates, so the press lands
    // exactly on the boundary before the fourth character of "second".
    const QPointF at = view->cursorRect(target).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sending the press straight to the viewport skips any focus change the platform click would
    // make, so the view itself must take the focus on the press.
    QCoreApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &release);

    EXPECT_TRUE(view->hasFocus());
    // The same click must also move the cursor, not just focus the view and keep the old position.
    EXPECT_EQ(view->textCursor().position(), target.position());
}

TEST(VQNotesSplitViewTest, TheDividerIsAFaintWhiteLineOnePixelWide)
{
    VQNotesSplitView split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    // Two panes of 100 plus a one-pixel handle give the 201-pixel width rendered below.
    split.setSizes({100, 100});
    const QImage image = rendered(split, QSize(201, 20));
    const QRect divider = split.handle(1)->geometry();
    EXPECT_EQ(divider.width(), 1);
    // White at 3% opacity, checked halfway down the 20-pixel height.
    expectColor(image.pixelColor(divider.x(), 10), QColor::fromRgbF(1, 1, 1, 0.03f), "the divider");
    // The column left of the handle is fully transparent, so the colour is confined to the
    // one-pixel line.
    EXPECT_EQ(image.pixelColor(divider.x() - 1, 10).alpha(), 0);
}

TEST(VQNotesBackgroundViewTest, FillsARoundedRectangleInTheWindowBackgroundColour)
{
    VQNotesBackgroundView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, QColor(40, 50, 60));
    view.setPalette(palette);
    const QImage image = rendered(view, QSize(40, 30));
    expectColor(image.pixelColor(20, 15), QColor(40, 50, 60), "the middle");
    expectColor(image.pixelColor(20, 0), QColor(40, 50, 60), "the top edge");
    // The corners are rounded off.
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 128);
    EXPECT_LT(image.pixelColor(39, 29).alpha(), 128);
}
