#include "widgets/fields/QXExpandableSearchField.h"

#include "../controls/ActiveWindow.h"
#include "AnimationTime.h"
#include "widgets/controls/VQStrokedButton.h"
#include "widgets/fields/QXStaticCancelSearchField.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr QRect kCollapsedFrame(300, 10, 35, 28);
// The whole change, its last frame included.
constexpr auto kWholeChange =
    QXExpandableSearchField::kAnimationDuration + widgets::ClockAnimation::kFrameInterval;
// The default expanded size, moved left so that it ends 7 pixels left of the button's right edge.
constexpr QRect kExpandedFrame(300 - (135 - 28), 10, 135, 28);

class ExpandableSearchFieldTest : public testing::Test
{
protected:
    ExpandableSearchFieldTest()
        : search(time.services(), &window)
        , other(&window)
    {
        window.resize(500, 60);
        other.setGeometry(0, 0, 100, 22);
        search.setGeometry(kCollapsedFrame);
    }

    QXStaticCancelSearchField *field() { return search.searchField(); }

    void mouse(QEvent::Type type, QPoint at)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, field()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(field(), &event);
    }

    void clickCancel()
    {
        const QPoint on = field()->cancelButtonRect().center();
        mouse(QEvent::MouseButtonPress, on);
        mouse(QEvent::MouseButtonRelease, on);
    }

    testsupport::FakeTime time;
    QWidget window;
    QXExpandableSearchField search;
    // Holds the focus before the search takes it.
    QLineEdit other;
};

TEST_F(ExpandableSearchFieldTest, StartsCollapsedWithAFixedCancelButton)
{
    EXPECT_FALSE(search.searchIsActive());
    EXPECT_FALSE(search.animationInProgress());
    EXPECT_TRUE(field()->isHidden());
    EXPECT_FALSE(search.searchButton()->isHidden());
    EXPECT_TRUE(field()->isCancelButtonFixed());
    EXPECT_TRUE(field()->isCancelButtonShown()) << "shown on the empty field";

    QSignalSpy changes(&search, &QXExpandableSearchField::searchIsActiveChanged);
    search.collapseSearchFieldIfNeeded();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(search.geometry(), kCollapsedFrame);
}

// The button grows into the field over 0.23 s; a click meanwhile, on the button or on the empty field's
// cancel, is ignored; once grown, the field takes the focus 0.2 s later.
TEST_F(ExpandableSearchFieldTest, AClickWhileItAnimatesIsIgnored)
{
    if (!widgetstest::showActive(&window))
        GTEST_SKIP() << "the platform did not activate the window";
    other.setFocus();
    QTest::mouseClick(search.searchButton(), Qt::LeftButton);
    EXPECT_TRUE(search.searchIsActive()) << "active from the start of the change";
    EXPECT_TRUE(search.animationInProgress());
    EXPECT_TRUE(field()->isVisible());
    EXPECT_TRUE(search.searchButton()->isVisible());

    time.advance(115ms);
    EXPECT_GT(search.width(), kCollapsedFrame.width());
    EXPECT_LT(search.width(), kExpandedFrame.width());
    search.searchButton()->click();
    field()->cancelOperation();
    EXPECT_TRUE(search.searchIsActive());
    EXPECT_TRUE(search.animationInProgress());

    time.advance(kWholeChange - 115ms);
    EXPECT_FALSE(search.animationInProgress());
    EXPECT_EQ(search.geometry(), kExpandedFrame);
    EXPECT_TRUE(search.searchButton()->isHidden());
    EXPECT_FALSE(field()->hasFocus());
    time.advance(200ms);
    EXPECT_TRUE(field()->hasFocus());

    // Now a cancel on the empty field is taken: it shrinks back.
    field()->cancelOperation();
    EXPECT_FALSE(search.searchIsActive());
    time.advance(kWholeChange);
    EXPECT_FALSE(search.animationInProgress());
    EXPECT_EQ(search.geometry(), kCollapsedFrame);
    EXPECT_TRUE(field()->isHidden());
    EXPECT_TRUE(search.searchButton()->hasFocus()) << "the focus stays in the search";
}

// Cancel, by its button or by Escape, first empties the field (telling the search once), then a second
// cancel collapses it.
TEST_F(ExpandableSearchFieldTest, CancelWithTextClearsAndASecondCancelCollapses)
{
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"the cancel button", [this] { clickCancel(); }},
        {"Escape", [this] { QTest::keyClick(field(), Qt::Key_Escape); }},
    };
    for (const auto &[name, cancel] : ways) {
        SCOPED_TRACE(name);
        search.activateSearchFieldAnimated(false);
        ASSERT_TRUE(search.searchIsActive());
        field()->setText(QStringLiteral("plans"));
        QSignalSpy texts(field(), &QLineEdit::textChanged);

        cancel();
        EXPECT_TRUE(field()->text().isEmpty());
        EXPECT_EQ(texts.count(), 1);
        EXPECT_TRUE(search.searchIsActive());
        EXPECT_FALSE(search.animationInProgress());

        cancel();
        EXPECT_EQ(texts.count(), 1);
        EXPECT_FALSE(search.searchIsActive());
        time.advance(kWholeChange);
        EXPECT_EQ(search.geometry(), kCollapsedFrame);
        EXPECT_TRUE(field()->isHidden());
    }
}

// A press on the cancel button counts only when released on it: dragged off, nothing happens; dragged
// back on, it cancels.
TEST_F(ExpandableSearchFieldTest, APressOnCancelReleasedOutsideDoesNothing)
{
    search.activateSearchFieldAnimated(false);
    const QPoint on = field()->cancelButtonRect().center();
    const QPoint off(10, on.y());
    struct Case
    {
        const char *name;
        std::vector<QPoint> moves;
        QPoint release;
        bool cancels;
    };
    const Case cases[] = {
        {"released outside", {}, off, false},
        {"dragged off", {off}, off, false},
        {"dragged off and back", {off, on}, on, true},
        {"released on it", {}, on, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field()->setText(QStringLiteral("plans"));
        mouse(QEvent::MouseButtonPress, on);
        EXPECT_TRUE(field()->isCancelHighlighted());
        for (const QPoint &at : c.moves) {
            mouse(QEvent::MouseMove, at);
            EXPECT_EQ(field()->isCancelHighlighted(), at == on);
        }
        mouse(QEvent::MouseButtonRelease, c.release);
        EXPECT_FALSE(field()->isCancelHighlighted());
        EXPECT_EQ(field()->text().isEmpty(), c.cancels);
        EXPECT_TRUE(search.searchIsActive());
    }
}

// Without animation the change is whole at once and the focus still follows 0.2 s later; a width given
// as text sets how far the field grows.
TEST_F(ExpandableSearchFieldTest, AGivenWidthWithoutAnimation)
{
    if (!widgetstest::showActive(&window))
        GTEST_SKIP() << "the platform did not activate the window";
    other.setFocus();
    search.setExpandedWidth(QStringLiteral("200"));
    search.activateSearchFieldAnimated(false);
    EXPECT_FALSE(search.animationInProgress());
    EXPECT_EQ(search.geometry(), QRect(kCollapsedFrame.x() - 172, kCollapsedFrame.y(), 200, 28));
    EXPECT_TRUE(search.searchButton()->isHidden());
    EXPECT_FALSE(field()->hasFocus());
    time.advance(200ms);
    EXPECT_TRUE(field()->hasFocus());

    search.collapseSearchFieldIfNeeded();
    EXPECT_EQ(search.geometry(), kCollapsedFrame);
    EXPECT_TRUE(field()->isHidden());

    // Text never waits out of sight: set while collapsed, the field shows it at once.
    field()->setText(QStringLiteral("a"));
    EXPECT_TRUE(search.searchIsActive());
    EXPECT_TRUE(field()->isVisible());
}

} // namespace
