#include "mainwindow/activity/VQProgressLayer.h"

#include "FakeTime.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QImage paint(VQProgressLayer &layer)
{
    QImage image(layer.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    layer.render(&image);
    return image;
}

// The fill width is the share of the inner width, rounded up, so any progress shows.
TEST(VQProgressLayerTest, FillWidthIsRoundedUp)
{
    const struct
    {
        double progress;
        double innerWidth;
        int width;
    } cases[] = {{37.2, 100, 38}, {0, 100, 0}, {100, 100, 100}, {0.1, 100, 1}, {50, 63, 32}, {50, 64, 32}};
    for (const auto &c : cases)
        EXPECT_EQ(VQProgressLayer::fillWidth(c.progress, c.innerWidth), c.width)
            << c.progress << " of " << c.innerWidth;
}

// 37.2 percent of an inner width of 100 points fills 38 points from the left, 1 point inside the
// track; the fill is revealed, the track shows beyond it and around it.
TEST(VQProgressLayerTest, DrawsTheFillRevealedFromTheLeft)
{
    mainwindowtest::FakeTime time;
    VQProgressLayer layer(time.services());
    layer.resize(102, 8);
    layer.setCurrentProgress(37.2);
    time.advance(VQProgressLayer::kProgressDuration);
    const QImage image = paint(layer);
    const QRgb fill = VQProgressLayer::kFillColor;
    EXPECT_EQ(image.pixel(1, 4), fill);
    EXPECT_EQ(image.pixel(38, 4), fill);
    EXPECT_EQ(image.pixel(39, 4), VQProgressLayer::kTrackColor);
    EXPECT_EQ(image.pixel(60, 4), VQProgressLayer::kTrackColor);
    EXPECT_EQ(image.pixel(20, 0), VQProgressLayer::kTrackEdgeColor);
    EXPECT_EQ(image.pixel(0, 4), VQProgressLayer::kTrackEdgeColor);

    layer.nullCurrentProgress();
    EXPECT_EQ(paint(layer).pixel(5, 4), VQProgressLayer::kTrackColor);
}

// A new progress moves in 0.2 s from the value on screen, easing out; a change mid-way starts from
// where the bar is, also backwards.
TEST(VQProgressLayerTest, MovesFromWhatIsOnScreen)
{
    mainwindowtest::FakeTime time;
    VQProgressLayer layer(time.services());
    layer.resize(102, 8);
    layer.setCurrentProgress(80.0);
    EXPECT_DOUBLE_EQ(layer.shownProgress(), 0.0);
    time.advance(100ms);
    const double midway = layer.shownProgress();
    EXPECT_GT(midway, 40.0); // easing out: past half-way at half the time
    EXPECT_LT(midway, 80.0);

    layer.setCurrentProgress(20.0);
    EXPECT_DOUBLE_EQ(layer.shownProgress(), midway);
    EXPECT_DOUBLE_EQ(layer.currentProgress(), 20.0);
    time.advance(100ms);
    EXPECT_LT(layer.shownProgress(), midway);
    EXPECT_GT(layer.shownProgress(), 20.0);
    time.advance(100ms);
    EXPECT_DOUBLE_EQ(layer.shownProgress(), 20.0);
    time.advance(widgets::ClockAnimation::kFrameInterval); // the last frame repaints and ends the movement
    EXPECT_EQ(time.activeTimers(), 0u);
}

} // namespace
