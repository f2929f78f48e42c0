// The controls that fade while their window is inactive follow the window as it becomes inactive and
// active again: they repaint, and a switch's look changes with it, also while it was hidden.

#include "ActiveWindow.h"
#include "widgets/controls/VQSearchField.h"
#include "widgets/controls/VQStrokedButton.h"
#include "widgets/switch/VQSwitchButton.h"

#include <QEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace {

constexpr int kLimitMs = 30000;

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject
{
public:
    std::map<QObject *, int> paints;

    void watch(QWidget *widget)
    {
        paints[widget] = 0;
        widget->installEventFilter(this);
    }
    void reset()
    {
        for (auto &entry : paints)
            entry.second = 0;
    }
    bool allPainted() const
    {
        for (const auto &entry : paints) {
            if (entry.second == 0)
                return false;
        }
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

} // namespace

TEST(WindowActivationLookTest, FadingControlsRepaintAsTheirWindowComesAndGoes)
{
    QWidget window;
    window.resize(300, 200);
    auto *button = new VQStrokedButton(QStringLiteral("Unhide All"), &window);
    button->setGeometry(10, 10, 100, 24);
    auto *field = new VQSearchField(&window);
    field->setGeometry(10, 50, 160, 22);
    auto *toggle = new VQSwitchButton(&window);
    toggle->setGeometry(10, 90, VQSwitchButton::kProcessingWidth, VQSwitchButton::kHeight);
    QWidget other;
    other.resize(100, 100);
    other.move(400, 0);

    if (!widgetstest::showActive(&window))
        GTEST_SKIP() << "the platform did not activate the window";
    const QImage activeSwitch = toggle->grab().toImage();
    PaintCounter counter;
    for (QWidget *widget :
         {static_cast<QWidget *>(button), static_cast<QWidget *>(field), static_cast<QWidget *>(toggle)})
        counter.watch(widget);

    // Another window takes the activation: each control repaints, faded.
    if (!widgetstest::showActive(&other))
        GTEST_SKIP() << "the platform did not activate the second window";
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.allPainted(); }, kLimitMs));
    EXPECT_NE(toggle->grab().toImage(), activeSwitch) << "the switch does not look faded";

    // Back again: each repaints as it was.
    counter.reset();
    ASSERT_TRUE(widgetstest::showActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.allPainted(); }, kLimitMs));
    EXPECT_EQ(toggle->grab().toImage(), activeSwitch);

    // A switch hidden while its window came and went takes the window's state when shown again.
    toggle->hide();
    ASSERT_TRUE(widgetstest::showActive(&other));
    toggle->show();
    EXPECT_NE(toggle->grab().toImage(), activeSwitch)
        << "the switch shown in an inactive window is not faded";
    toggle->hide();
    ASSERT_TRUE(widgetstest::showActive(&window));
    toggle->show();
    EXPECT_EQ(toggle->grab().toImage(), activeSwitch);
}
