// The analytics debug window: whether it exists, decided once, and the tracker's hits it lists.

#include "shell/consent/QXAnalyticsWindowController.h"

#include "TestSupport.h"
#include "platform/Settings.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"

#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

TEST(QXAnalyticsWindowControllerTest, ExistsOnlyWhenShowDebugMenuWasOnWhenFirstAskedFor)
{
    testsupport::TempDir dir;
    platform::Settings settings(dir.file(QStringLiteral("settings.ini")));
    // Counts calls to the tracker factory; returning null means no real tracker is needed here.
    int trackersAsked = 0;
    const auto tracker = [&]() -> QXAnalyticsTracker * {
        ++trackersAsked;
        return nullptr;
    };

    // Covers both off states: QVariant() is invalid, so the first pass leaves the key unset, and
    // the second sets it to false.
    for (const QVariant &value : {QVariant(), QVariant(false)}) {
        SCOPED_TRACE(value.toString().toStdString());
        if (value.isValid())
            settings.setValue(kVQPrefsShouldShowDebugMenu, value);
        // Whatever instance() first returns, this holder keeps returning it, as the checks after
        // each setting change show.
        QXAnalyticsWindowController::Holder holder(settings, tracker);
        EXPECT_FALSE(holder.instance());
        // Setting it later changes nothing in this process.
        settings.setValue(kVQPrefsShouldShowDebugMenu, true);
        EXPECT_FALSE(holder.instance());
        // Removing the key restores the unset state, so the next pass starts clean.
        settings.remove(kVQPrefsShouldShowDebugMenu);
    }
    // A holder that yields no window never invokes the tracker factory.
    EXPECT_EQ(trackersAsked, 0);

    settings.setValue(kVQPrefsShouldShowDebugMenu, true);
    QXAnalyticsWindowController::Holder holder(settings, tracker);
    QXAnalyticsWindowController *window = holder.instance();
    ASSERT_TRUE(window);
    settings.setValue(kVQPrefsShouldShowDebugMenu, false);
    // Turning the setting off later neither drops nor replaces the window already made.
    EXPECT_EQ(holder.instance(), window);
    // Repeated instance() calls on one holder ask for the tracker exactly once.
    EXPECT_EQ(trackersAsked, 1);
}

TEST(QXAnalyticsWindowControllerTest, ListsTheTrackersHitsNewestFirstAboveTheOtherWindows)
{
    testsupport::TempDir dir;
    platform::Settings settings(dir.file(QStringLiteral("settings.ini")));
    // A configured service, and an undecided user: hits are recorded and held back, nothing is sent.
    settings.setValue(QXAnalyticsTracker::kEndpointKey, QStringLiteral("http://127.0.0.1:9"));
    settings.setValue(QXAnalyticsTracker::kPropertyIDKey, QStringLiteral("UA-1"));
    QXAnalyticsTracker::Options options;
    options.clientId = QStringLiteral("client");
    options.observeFullScreen = false;
    QXAnalyticsTracker tracker(settings, options);
    QXAnalyticsWindowController controller(&tracker);
    // The debug window is flagged to stay above the app's other windows.
    EXPECT_TRUE(controller.window()->windowFlags() & Qt::WindowStaysOnTopHint);

    tracker.trackView(QStringLiteral("Main View"));
    tracker.trackEventWithParameters({{kQXAnalyticsEventCategoryKey, QStringLiteral("Workflow")},
                                      {kQXAnalyticsEventActionKey, QStringLiteral("Add Item")},
                                      {kQXAnalyticsEventValueKey, 1}});
    tracker.setEnabled(false);
    // A refused hit is not recorded at all.
    tracker.trackView(QStringLiteral("Passcode"));

    // Only the view and the event tracked before disabling are listed, newest first, so the event
    // is at index 0 and the view at index 1.
    ASSERT_EQ(controller.eventsArray().size(), 2);
    EXPECT_EQ(controller.eventsArray()[0].parameters.value(kQXAnalyticsEventActionKey),
              QStringLiteral("Add Item"));
    EXPECT_EQ(controller.eventsArray()[1].parameters.value(kQXAnalyticsContentDescriptionKey),
              QStringLiteral("Main View"));
    // The held-back hit is marked postponed and records the property ID that was configured when
    // it was tracked.
    EXPECT_TRUE(controller.eventsArray()[0].postponed);
    EXPECT_EQ(controller.eventsArray()[0].propertyId, QStringLiteral("UA-1"));

    QTableWidget *table = controller.table();
    ASSERT_EQ(table->rowCount(), 2);
    const QStringList columns = QXAnalyticsWindowController::columnKeys();
    // Columns are found by key through columnKeys(), so these lookups don't depend on column
    // order.
    const auto cell = [&](int row, const QString &key) {
        return table->item(row, int(columns.indexOf(key)))->text();
    };
    EXPECT_EQ(cell(0, kQXAnalyticsHitTypeKey), QStringLiteral("event"));
    EXPECT_EQ(cell(0, kQXAnalyticsEventCategoryKey), QStringLiteral("Workflow"));
    EXPECT_EQ(cell(0, kQXAnalyticsEventActionKey), QStringLiteral("Add Item"));
    // The event row also carries the screen viewed before it, "Main View".
    EXPECT_EQ(cell(0, kQXAnalyticsContentDescriptionKey), QStringLiteral("Main View"));
    EXPECT_EQ(cell(1, kQXAnalyticsHitTypeKey), QStringLiteral("appview"));
    // A hit without a key still has an item in that column, with empty text.
    EXPECT_EQ(cell(1, kQXAnalyticsEventActionKey), QString());
}

} // namespace
