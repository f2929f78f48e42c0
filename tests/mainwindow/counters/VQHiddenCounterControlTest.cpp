/*
 * Tests the counter widget that reports how many of a group's items are visible. In counter mode
 * it draws "visible/total" text, the visible part warm and the rest grey. In indicator mode it
 * draws only a dot, and only when something is visible. The mode comes from a preference key read
 * through a platform::Settings backed by an ini file in a fresh temporary directory, so each test
 * starts with the key absent. Painting is checked by rendering into an image and sorting pixels by
 * their red-minus-blue difference. Clicks are checked by sending mouse events to a counter placed
 * inside a row widget.
 */
#include "mainwindow/counters/VQHiddenCounterControl.h"

#include "TestSupport.h"
#include "platform/Settings.h"
#include "shared/VQPreferences.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class HiddenCounterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings file lives inside the temporary directory, so a failed directory must stop
        // the test before Settings is made.
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<platform::Settings>(dir.filePath(QStringLiteral("settings.ini")));
    }

    // Writes straight to the shared Settings object; the live-switch test relies on existing
    // counters seeing this write.
    void setCounterMode(bool counter) { settings->setValue(kVQPrefsShowCounterNearGroup, counter); }

    QTemporaryDir dir;
    std::unique_ptr<platform::Settings> settings;
};

// What a painted counter shows, told apart by colour: warm pixels, grey pixels, and where they are.
struct Drawing
{
    int warm = 0;
    int grey = 0;
    // Starts at -1 so that any warm pixel's x replaces it.
    int rightmostWarm = -1;
    // Starts far beyond any image width so that any grey pixel's x is smaller.
    int leftmostGrey = 1 << 30;
    // A default QRect is null, and OR-ing it with a 1x1 rect yields that rect, so this grows to
    // the bounding box of the opaque pixels.
    QRect drawn;
};

Drawing paint(VQHiddenCounterControl &counter)
{
    // In indicator mode with nothing visible the size hint has width 0; expanding to 1x1 keeps the
    // image at least one pixel big.
    counter.resize(counter.sizeHint().expandedTo(QSize(1, 1)));
    QImage image(counter.size(), QImage::Format_ARGB32);
    // A transparent start, so the alpha test below keeps only what the counter painted.
    image.fill(Qt::transparent);
    counter.render(&image);
    Drawing drawing;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels under half opacity, such as antialiased fringes and the background, are
            // skipped.
            if (c.alpha() < 128)
                continue;
            drawing.drawn |= QRect(x, y, 1, 1);
            // Warm means red exceeds blue by more than 30, and grey means they differ by under 12;
            // for example (200,120,150) is warm and (180,180,175) is grey. Differences from 12 to
            // 30, or blue-heavy pixels, count as neither.
            if (c.red() - c.blue() > 30) {
                ++drawing.warm;
                drawing.rightmostWarm = std::max(drawing.rightmostWarm, x);
            } else if (std::abs(c.red() - c.blue()) < 12) {
                ++drawing.grey;
                drawing.leftmostGrey = std::min(drawing.leftmostGrey, x);
            }
        }
    }
    return drawing;
}

// Counter mode: "visible/total" with the visible count warm and the rest light grey, or the total
// alone in grey; the width is the text's. Indicator mode: a 10-point dot only with visible items.
TEST_F(HiddenCounterTest, ShowsTheCountsOrTheIndicator)
{
    // warmLength is how many leading characters of text are warm: 1 for "3/10" and 2 for "12/12".
    struct Case
    {
        bool counterMode;
        quint64 visible;
        quint64 total;
        QString text;
        qsizetype warmLength;
        bool drawsWarm;
        bool drawsGrey;
    };
    // The text is composed the same way in both modes; only the size and the painting change. When
    // nothing is visible the text is the total alone and warmLength is 0.
    const Case cases[] = {
        {true, 0, 5, QStringLiteral("5"), 0, false, true},
        {true, 3, 10, QStringLiteral("3/10"), 1, true, true},
        {true, 12, 12, QStringLiteral("12/12"), 2, true, true},
        {true, 0, 0, QStringLiteral("0"), 0, false, false},
        {false, 0, 5, QStringLiteral("5"), 0, false, false},
        {false, 1, 5, QStringLiteral("1/5"), 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.counterMode ? " counter" : " indicator"));
        setCounterMode(c.counterMode);
        VQHiddenCounterControl counter(*settings);
        counter.setVisibleCount(c.visible);
        counter.setTotalCount(c.total);
        // Each counter reads the mode from the setting written just before it was built.
        EXPECT_EQ(counter.shouldShowCount(), c.counterMode);
        EXPECT_EQ(counter.realString().text, c.text);
        EXPECT_EQ(counter.realString().warmLength, c.warmLength);

        if (c.counterMode) {
            EXPECT_GT(counter.sizeHint().width(), 0);
        } else {
            // In indicator mode the width is the 10-point dot when anything is visible and 0
            // otherwise.
            EXPECT_EQ(counter.sizeHint().width(), c.visible > 0 ? 10 : 0);
        }
        const Drawing drawing = paint(counter);
        EXPECT_EQ(drawing.warm > 0, c.drawsWarm);
        EXPECT_EQ(drawing.grey > 0, c.drawsGrey);
        // The order is checked only when both colours appear, by comparing the extreme x positions
        // of each.
        if (c.drawsWarm && c.drawsGrey) {
            EXPECT_LT(drawing.rightmostWarm, drawing.leftmostGrey); // the visible count comes first
        }
        if (!c.counterMode && c.drawsWarm) {
            // drawn is the bounding box of every opaque pixel, so the whole dot must lie inside
            // the indicator rectangle.
            EXPECT_TRUE(VQHiddenCounterControl::kIndicatorRect.contains(drawing.drawn));
        }
    }
}

// Counter widths grow with their text: "12/12" is wider than "3/10", which is wider than "5".
TEST_F(HiddenCounterTest, CounterWidthIsTheWidthOfItsText)
{
    setCounterMode(true);
    // Each call builds a fresh counter, so no width carries over between calls.
    auto widthOf = [&](quint64 visible, quint64 total) {
        VQHiddenCounterControl counter(*settings);
        counter.setVisibleCount(visible);
        counter.setTotalCount(total);
        return counter.sizeHint().width();
    };
    EXPECT_LT(widthOf(0, 5), widthOf(3, 10));
    EXPECT_LT(widthOf(3, 10), widthOf(12, 12));
    EXPECT_EQ(widthOf(0, 0), widthOf(0, 5)); // "0" and "5": one digit each
}

// The setting switches every live counter at once, in both directions, without recomposing the
// counts; a counter made later reads the setting.
TEST_F(HiddenCounterTest, EveryCounterFollowsTheSettingAtOnce)
{
    // The counters are held through unique_ptr, so they stay in place while the setting changes
    // under them.
    std::vector<std::unique_ptr<VQHiddenCounterControl>> counters;
    const std::pair<quint64, quint64> counts[] = {{0, 4}, {2, 7}, {9, 9}};
    for (const auto &[visible, total] : counts) {
        counters.push_back(std::make_unique<VQHiddenCounterControl>(*settings));
        counters.back()->setVisibleCount(visible);
        counters.back()->setTotalCount(total);
    }
    for (const auto &counter : counters)
        EXPECT_FALSE(counter->shouldShowCount()); // absent: indicator mode
    // {0,4} has nothing visible, so in indicator mode its width is 0; {2,7} gets the 10-point dot.
    EXPECT_EQ(counters[0]->sizeHint().width(), 0);
    EXPECT_EQ(counters[1]->sizeHint().width(), 10);

    // Taken before the switch and compared after it, to show that switching modes repaints and
    // resizes without composing the text again.
    const VQHiddenCounterControl::Text composed = counters[1]->realString();
    setCounterMode(true);
    for (const auto &counter : counters) {
        EXPECT_TRUE(counter->shouldShowCount());
        EXPECT_GT(counter->sizeHint().width(), 0);
        EXPECT_GT(paint(*counter).grey, 0);
    }
    // The "2/7" text is wider than the dot.
    EXPECT_GT(counters[1]->sizeHint().width(), 10); // "2/7"
    EXPECT_EQ(counters[1]->realString(), composed);

    // Made after the key was set to true, so it reads the current value when it is built.
    VQHiddenCounterControl later(*settings);
    EXPECT_TRUE(later.shouldShowCount());

    setCounterMode(false);
    for (const auto &counter : counters)
        EXPECT_FALSE(counter->shouldShowCount());
    EXPECT_EQ(counters[0]->sizeHint().width(), 0);
    EXPECT_EQ(counters[2]->sizeHint().width(), 10);
    EXPECT_FALSE(later.shouldShowCount());
    // A write to another key must leave the mode alone.
    settings->setValue(QStringLiteral("SomethingElse"), true); // other keys change nothing
    EXPECT_FALSE(later.shouldShowCount());
}

// A click on the counter goes to the row under it; the counter never takes the focus.
TEST_F(HiddenCounterTest, AClickGoesToTheRow)
{
    // Counts the presses and releases that reach the row; accepting stops them from going further
    // up.
    class Row : public QWidget
    {
    public:
        int presses = 0;
        int releases = 0;

    protected:
        void mousePressEvent(QMouseEvent *event) override
        {
            ++presses;
            event->accept();
        }
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            ++releases;
            event->accept();
        }
    };
    Row row;
    row.resize(200, 20);
    // A child of the row, so Qt deletes it together with the row.
    auto *counter = new VQHiddenCounterControl(*settings, &row);
    counter->setVisibleCount(1);
    counter->setTotalCount(2);
    counter->setGeometry(150, 0, 30, 20);
    // With no focus policy, a click on the counter does not take the keyboard focus from the row.
    EXPECT_EQ(counter->focusPolicy(), Qt::NoFocus);

    const QPointF local(5, 10);
    // The position is given in the counter's own coordinates, in the row's coordinates as the
    // scene position, and globally.
    QMouseEvent press(QEvent::MouseButtonPress, local, counter->mapTo(&row, local),
                      counter->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(counter, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, counter->mapTo(&row, local),
                        counter->mapToGlobal(local), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(counter, &release);
    // The events were sent to the counter yet were counted by the row: the counter leaves them
    // ignored, and Qt then passes an ignored mouse event to the parent.
    EXPECT_EQ(row.presses, 1);
    EXPECT_EQ(row.releases, 1);
}

} // namespace
