// The fake the application's tests use: signals by hand, inhibitor calls recorded, failures on
// request.

#include "platform/session/FakeSessionEvents.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(FakeSessionEventsTest, RecordsInhibitorCallsAndFailsOnRequest)
{
    platform::FakeSessionEvents events;
    EXPECT_TRUE(events.takeSleepDelayInhibitor());
    EXPECT_TRUE(events.holdsSleepDelayInhibitor());
    events.releaseSleepDelayInhibitor();
    EXPECT_FALSE(events.holdsSleepDelayInhibitor());

    const platform::Error failure(QString::fromLatin1(platform::kSessionErrorDomain),
                                  platform::SessionErrorCode::Unavailable, QStringLiteral("no logind"));
    events.setTakeFailure(failure);
    platform::Error error;
    EXPECT_FALSE(events.takeSleepDelayInhibitor(&error));
    EXPECT_EQ(error, failure);
    // A failed take leaves no inhibitor held, even though one was held before the release.
    EXPECT_FALSE(events.holdsSleepDelayInhibitor());
    // Both attempts count, the failed one included: one take succeeded and one failed, against the
    // single release.
    EXPECT_EQ(events.takeCount(), 2);
    EXPECT_EQ(events.releaseCount(), 1);

    // The spy listens through the base class's signal, so it also sees a signal that the test
    // emits by hand on the fake.
    QSignalSpy active(&events, &platform::SessionEvents::sessionActiveChanged);
    Q_EMIT events.sessionActiveChanged(false);
    ASSERT_EQ(active.count(), 1);
    // The first argument carries the session's new active state, here false.
    EXPECT_FALSE(active.first().at(0).toBool());
}
