#pragma once

// A hide/unhide switch whose timers and clock the test drives, with real mouse events sent to it and
// its drawing rendered into an image.

#include "widgets/switch/VQSwitchButton.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace switchtest {

using namespace std::chrono_literals;

// Receives the presses the switch passes on.
class Row : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

class SwitchFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        row = std::make_unique<Row>();
        row->resize(200, 40);
        button =
            new VQSwitchButton(VQSwitchButton::Services{[this] {
                                                            auto timer =
                                                                std::make_unique<platform::ManualTimer>();
                                                            timers.push_back(timer.get());
                                                            return timer;
                                                        },
                                                        [this] { return now; }},
                               row.get());
        // Made in this order by the switch: the animation frames, the waiting delay, the fill's emptying.
        ASSERT_EQ(timers.size(), 3u);
        frameTimer = timers[0];
        waitingTimer = timers[1];
        nullProgressTimer = timers[2];
        // Wide enough for the cancel button in every state.
        button->setGeometry(0, 0, VQSwitchButton::kProcessingWidth, VQSwitchButton::kHeight);
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++actions; });
    }

    // Lets `elapsed` pass and shows one frame.
    void advance(std::chrono::milliseconds elapsed)
    {
        now += elapsed;
        frameTimer->fire();
    }
    // Lets every running animation end.
    void settle() { advance(2s); }

    void send(QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, position, button->mapToGlobal(position),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
    void press(QPointF position) { send(QEvent::MouseButtonPress, position, Qt::LeftButton); }
    void move(QPointF position) { send(QEvent::MouseMove, position, Qt::LeftButton); }
    void release(QPointF position) { send(QEvent::MouseButtonRelease, position, Qt::NoButton); }
    void click(QPointF position)
    {
        press(position);
        release(position);
    }

    // An idle switch of a visible (`on`) or hidden item, at rest.
    void makeIdle(bool on)
    {
        button->setItemHidden(!on, false);
        settle();
    }
    // A switch whose operation runs, at rest.
    void makeProcessing(bool on, double progress = 0)
    {
        makeIdle(on);
        button->setProcessing(true, false);
        button->setProgressValue(progress, false);
        settle();
    }
    // A switch whose operation waits, its stripes shown.
    void makeWaiting(bool on)
    {
        makeIdle(on);
        button->setWaiting(true, false);
        settle();
    }

    QImage render()
    {
        QImage image(button->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button->render(&image);
        return image;
    }

    std::chrono::nanoseconds now{1'000'000'000};
    std::vector<platform::ManualTimer *> timers;
    platform::ManualTimer *frameTimer = nullptr;
    platform::ManualTimer *waitingTimer = nullptr;
    platform::ManualTimer *nullProgressTimer = nullptr;
    std::unique_ptr<Row> row;
    VQSwitchButton *button = nullptr;
    int actions = 0;
};

// Points of the switch (its bar is (5, 4, 40, 16), the cancel button (55, 4, 16, 16)).
inline const QPointF kKnobOnCentre{37, 12};
inline const QPointF kKnobOffCentre{13, 12};
inline const QPointF kCancelCentre{63, 12};
inline const QPointF kOutsideBar{48, 2};

} // namespace switchtest
