#include "mainwindow/activity/VQActivityController.h"

#include "AllowingHideDelegate.h"
#include "FakeTime.h"
#include "TestSupport.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "mainwindow/activity/ActivityBarView.h"
#include "mainwindow/activity/VQProgressLayer.h"
#include "platform/ObservableObject.h"
#include "shared/Localization.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QLabel>
#include <QSemaphore>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Stands in for the hide manager: the same three observable properties, set by the test.
class FakeProgressSource : public platform::ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(quint64 remainingTime READ remainingTime NOTIFY remainingTimeChanged)

public:
    bool isProcessing() const { return m_processing; }
    double progress() const { return m_progress; }
    quint64 remainingTime() const { return m_remainingTime; }

    void setProcessing(bool processing)
    {
        announce("isProcessing", [&] { m_processing = processing; });
    }
    void setProgress(double progress)
    {
        announce("progress", [&] { m_progress = progress; });
    }
    void setRemainingTime(quint64 seconds)
    {
        announce("remainingTime", [&] { m_remainingTime = seconds; });
    }

Q_SIGNALS:
    void isProcessingChanged();
    void progressChanged();
    void remainingTimeChanged();

private:
    template<typename Change> void announce(const char *key, Change change)
    {
        willChangeValueForKey(key);
        change();
        didChangeValueForKey(key);
    }

    bool m_processing = false;
    double m_progress = 0.0;
    quint64 m_remainingTime = 0;
};

class ActivityControllerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shared::installTranslations(); }

    void SetUp() override
    {
        controller.reset();
        view.reset();
        source = std::make_unique<FakeProgressSource>();
        view = std::make_unique<ActivityBarView>(time.services());
        view->resize(400, 0);
        controller = std::make_unique<VQActivityController>(time.services());
        controller->setBarView(view.get());
        ASSERT_TRUE(controller->setupWithSource(source.get()));
        time.advance(5s); // the idle state taken at set-up settles
    }

    // Advances to `at` (milliseconds after the start of the scenario).
    void advanceTo(std::chrono::milliseconds at)
    {
        const auto target = start + at;
        if (target > time.now())
            time.advance(target - time.now());
    }

    QString label() const { return view->remainingLabel()->text(); }

    mainwindowtest::FakeTime time;
    std::unique_ptr<FakeProgressSource> source;
    std::unique_ptr<ActivityBarView> view;
    std::unique_ptr<VQActivityController> controller;
    std::chrono::nanoseconds start{0};
};

// A whole batch: the text changes at once, the strip opens 0.7 s after the start (sliding for
// 0.25 s), stays open with "Completed!" and a full bar for a second after the end, slides shut,
// and its bar is emptied 0.3 s after it is out of sight.
TEST_F(ActivityControllerTest, OpensAfterTheStartAndShutsASecondAfterTheEnd)
{
    start = time.now();
    source->setProgress(0.0);
    source->setProcessing(true);
    EXPECT_EQ(label(), QStringLiteral("Processing…"));
    EXPECT_TRUE(controller->isActive());
    advanceTo(699ms);
    EXPECT_EQ(view->stripHeight(), 0);
    advanceTo(800ms);
    EXPECT_GT(view->stripHeight(), 0);
    EXPECT_LT(view->stripHeight(), ActivityBarView::kOpenHeight);
    advanceTo(960ms);
    EXPECT_EQ(view->stripHeight(), ActivityBarView::kOpenHeight);

    source->setProgress(40.0);
    source->setRemainingTime(30);
    EXPECT_EQ(label(), QStringLiteral("About 31 seconds"));
    advanceTo(2000ms);
    EXPECT_DOUBLE_EQ(view->progressLayer()->shownProgress(), 40.0);

    // The manager's end: processing off, then progress 100.
    source->setProcessing(false);
    source->setProgress(100.0);
    EXPECT_EQ(label(), QStringLiteral("Completed!"));
    advanceTo(2999ms);
    EXPECT_EQ(view->stripHeight(), ActivityBarView::kOpenHeight);
    EXPECT_DOUBLE_EQ(view->progressLayer()->shownProgress(), 100.0);
    advanceTo(3260ms);
    EXPECT_EQ(view->stripHeight(), 0);
    EXPECT_DOUBLE_EQ(view->progressLayer()->shownProgress(), 100.0);
    advanceTo(3600ms);
    EXPECT_DOUBLE_EQ(view->progressLayer()->shownProgress(), 0.0);
    EXPECT_EQ(label(), QStringLiteral("Completed!"));
    EXPECT_EQ(time.activeTimers(), 0u);
}

// Changes of the processing state at given times, and the strip's height sampled through the
// scenario: a short batch never opens it, a short pause never shuts it, a late step re-checks.
TEST_F(ActivityControllerTest, DelayedStepsFollowTheStateWhenTheyRun)
{
    struct Change
    {
        std::chrono::milliseconds at;
        bool processing;
    };
    struct Case
    {
        const char *name;
        std::vector<Change> changes;
        int heightAt1s;
        int heightAt2500ms;
        int heightAt5s;
    };
    const int open = ActivityBarView::kOpenHeight;
    const Case cases[] = {
        {"a batch of 0.5 s", {{0ms, true}, {500ms, false}}, 0, 0, 0},
        {"a batch of 0.8 s opens briefly", {{0ms, true}, {800ms, false}}, open, 0, 0},
        {"off and on within a second stays open",
         {{0ms, true}, {1200ms, false}, {1900ms, true}},
         open,
         open,
         open},
        {"on, off and on before the first step",
         {{0ms, true}, {300ms, false}, {500ms, true}},
         open,
         open,
         open},
        {"a long batch shuts a second after its end", {{0ms, true}, {3000ms, false}}, open, open, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        start = time.now();
        std::map<int, int> heights; // milliseconds -> height
        std::size_t next = 0;
        for (int ms = 0; ms <= 5000; ms += 10) {
            while (next < c.changes.size() && c.changes[next].at <= std::chrono::milliseconds(ms)) {
                advanceTo(c.changes[next].at);
                source->setProcessing(c.changes[next].processing);
                ++next;
            }
            advanceTo(std::chrono::milliseconds(ms));
            heights[ms] = view->stripHeight();
        }
        EXPECT_EQ(heights[1000], c.heightAt1s);
        EXPECT_EQ(heights[2500], c.heightAt2500ms);
        EXPECT_EQ(heights[5000], c.heightAt5s);
        if (c.heightAt1s == 0 && c.heightAt5s == 0 && c.heightAt2500ms == 0) {
            for (const auto &[ms, height] : heights)
                EXPECT_EQ(height, 0) << "at " << ms << " ms";
        }
    }
}

// What the line says as the manager's estimate comes in: the estimate is the manager's (its
// one-second clock), the text is the bar's.
TEST_F(ActivityControllerTest, RemainingTimeTextFollowsTheEstimate)
{
    struct Step
    {
        double progress;                      // < 0: no progress announcement
        std::optional<quint64> remainingTime; // none: the estimate's clock did not tick
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        QString text;
        double barTarget;
    };
    const Case cases[] = {
        {"start: nothing announced yet", {}, QStringLiteral("Processing…"), 0.0},
        {"a clock that does not move", {{12.0, {}}, {30.0, {}}}, QStringLiteral("Processing…"), 30.0},
        {"0 percent: the manager's 0 means not known yet",
         {{0.0, 0}, {-1, 0}},
         QStringLiteral("Processing…"),
         0.0},
        {"steady progress", {{25.0, 30}, {50.0, 20}, {75.0, 10}}, QStringLiteral("About 11 seconds"), 75.0},
        {"a stall makes the estimate grow",
         {{25.0, 30}, {-1, 33}, {-1, 120}},
         QStringLiteral("About 2 minutes"),
         25.0},
        {"progress going back as items join",
         {{60.0, 8}, {20.0, 4000}},
         QStringLiteral("About 1 hour"),
         20.0},
        {"very short", {{99.5, 0}}, QStringLiteral("About 1 second"), 99.5},
        {"very long", {{0.001, 40'000'000}}, QStringLiteral("About 365 days"), 0.001},
        {"100 percent", {{100.0, 0}}, QStringLiteral("About 1 second"), 100.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        source->setProgress(0.0);
        source->setProcessing(true);
        for (const Step &step : c.steps) {
            if (step.progress >= 0)
                source->setProgress(step.progress);
            if (step.remainingTime)
                source->setRemainingTime(*step.remainingTime);
        }
        EXPECT_EQ(label(), c.text);
        EXPECT_EQ(controller->text(), c.text);
        EXPECT_DOUBLE_EQ(view->progressLayer()->currentProgress(), c.barTarget);
    }
}

// "About" with the count of the unit of seconds + 1, rounded down; at most 365 days.
TEST_F(ActivityControllerTest, RemainingTimeTextPicksTheUnit)
{
    const std::pair<quint64, const char *> cases[] = {
        {0, "About 1 second"},
        {1, "About 2 seconds"},
        {58, "About 59 seconds"},
        {59, "About 1 minute"},
        {119, "About 2 minutes"},
        {3598, "About 59 minutes"},
        {3599, "About 1 hour"},
        {86398, "About 23 hours"},
        {86399, "About 1 day"},
        {40'000'000, "About 365 days"},
        {std::numeric_limits<quint64>::max(), "About 365 days"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(VQActivityController::remainingTimeText(seconds), QString::fromUtf8(text)) << seconds;
}

// A hide that tells a quarter of its bytes written and then waits to be let go.
class QuarterWayOperation : public VQItemHideOperation
{
public:
    using VQItemHideOperation::VQItemHideOperation;
    uint hide() override
    {
        progressHandler()(250, 1000);
        gate->acquire();
        return Done;
    }
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
};

// Bound to the real hide manager: the progress of its batch moves the bar and its once-a-second
// estimate (ticked here by hand) rewrites the line; a tick while nothing is done leaves the line alone.
TEST_F(ActivityControllerTest, FollowsTheHideManager)
{
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("letter.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, QByteArray(1000, 'x')));
    VQVault::Ptr vault = VQVault::createVaultAtURL(dir.file(QStringLiteral("V.vvault")),
                                                   QStringLiteral("correct horse"), nullptr);
    ASSERT_TRUE(vault);
    VQItem::Ptr item = vault->addItemWithOriginURL(file, nullptr, 1000, false);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));

    VQHideManager manager([] { return std::make_unique<platform::ManualTimer>(); });
    testsupport::AllowingHideDelegate allowing;
    manager.setDelegate(&allowing);
    std::shared_ptr<QuarterWayOperation> operation;
    manager.setOperationFactory([&](const VQItem::Ptr &made, uint direction) {
        operation = std::make_shared<QuarterWayOperation>(made, vault, VQHideOperation::Direction(direction));
        return operation;
    });
    controller->setupWithHideManager(&manager);
    const QString before = label();
    manager.recalculateTime();
    EXPECT_EQ(label(), before);

    bool batchDone = false;
    manager.hideItems({item}, {}, [&] { batchDone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->progressValue() == 25.0; }, 30000));
    EXPECT_DOUBLE_EQ(view->progressLayer()->currentProgress(), 25.0);
    // Ten seconds for a quarter: thirty more for the rest.
    for (int tick = 0; tick < 10; ++tick)
        manager.recalculateTime();
    EXPECT_EQ(manager.remainingTime(), 30u);
    EXPECT_EQ(label(), QStringLiteral("About 31 seconds"));

    operation->gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return batchDone; }, 30000));
    vault->unload();
}

// The strip can be handed over after the set-up: it takes the state of the moment.
TEST_F(ActivityControllerTest, AViewGivenLaterShowsTheCurrentState)
{
    controller->setBarView(nullptr);
    source->setProcessing(true);
    source->setProgress(30.0);
    source->setRemainingTime(100);
    time.advance(2s);
    EXPECT_EQ(controller->stripHeight(), ActivityBarView::kOpenHeight);

    ActivityBarView later(time.services());
    controller->setBarView(&later);
    EXPECT_EQ(later.stripHeight(), ActivityBarView::kOpenHeight);
    EXPECT_EQ(later.remainingLabel()->text(), QStringLiteral("About 1 minute"));
    EXPECT_DOUBLE_EQ(later.progressLayer()->currentProgress(), 30.0);
}

} // namespace

#include "VQActivityControllerTest.moc"
