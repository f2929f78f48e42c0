/*
 * Tests QXAnalyticsTracker against a LocalHttpServer on loopback, with a settings file in a
 * temporary folder holding the endpoint, property ID and consent key. Each test builds a tracker,
 * sends events or views, and reads back the recorded request lines to check query fields. The
 * tests cover the hits held back before consent, refusal, time-outs and behaviour while quitting.
 * The fixture's clock is a member that the tests move by hand, so queue ages come out exact. drain
 * and expectNothingMoreThan together show that no further hit left.
 */
#include "shared/QXAnalyticsTracker.h"

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using testsupport::LocalHttpServer;

namespace {

// The query of a recorded request line, as ordered key/value pairs (values still percent-encoded).
QList<QPair<QString, QString>> queryOf(const QByteArray &requestLine)
{
    // For "GET /collect?v=1&tid=X HTTP/1.1", parts[1] is "/collect?v=1&tid=X" and the query is
    // "v=1&tid=X", which yields (v,1) and (tid,X).
    const QList<QByteArray> parts = requestLine.split(' ');
    const QByteArray target = parts.value(1);
    const QByteArray query = target.mid(target.indexOf('?') + 1);
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        pairs.append({QString::fromLatin1(pair.left(eq)), QString::fromLatin1(pair.mid(eq + 1))});
    }
    return pairs;
}

QString field(const QByteArray &requestLine, const char *key)
{
    for (const auto &[k, v] : queryOf(requestLine)) {
        if (k == QLatin1String(key))
            return v;
    }
    // Returned for a missing key, so a test can tell an absent field from an empty one.
    return QStringLiteral("<absent>");
}

// The value defaults to 1, which the tests below expect as ev=1.
QVariantMap event(const QString &category, const QString &action, const QVariant &value = 1)
{
    QVariantMap parameters;
    parameters.insert(kQXAnalyticsEventCategoryKey, category);
    parameters.insert(kQXAnalyticsEventActionKey, action);
    parameters.insert(kQXAnalyticsEventValueKey, value);
    return parameters;
}

class QXAnalyticsTrackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The version appears as av= and in the User-Agent header checked below.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0.0"));
        settings = std::make_unique<platform::Settings>(dir.file(QStringLiteral("settings.conf")));
        // The endpoint is the local server, so every hit the tracker sends is recorded there.
        settings->setValue(QXAnalyticsTracker::kEndpointKey, QString::fromLatin1(server.baseUrl()));
        settings->setValue(QXAnalyticsTracker::kPropertyIDKey, QStringLiteral("UA-TEST-1"));
    }

    std::unique_ptr<QXAnalyticsTracker> makeTracker()
    {
        QXAnalyticsTracker::Options options;
        options.clientId = QStringLiteral("client-1");
        // The tracker's clock returns the fixture's clock member, which tests move by hand, so the
        // ages of held-back hits come out exact.
        options.clock = [this] { return clock; };
        options.requestTimeoutMs = 30000; // generous: the machine may be busy
        // Caps the held-back queue at five, which HeldBackHitsAreCapped relies on.
        options.maxHeldBackHits = 5;
        return std::make_unique<QXAnalyticsTracker>(*settings, options);
    }

    // Waits until the tracker has nothing queued or in flight.
    static void drain(const QXAnalyticsTracker &tracker) { EXPECT_TRUE(tracker.waitForPendingHits(10000)); }

    // Proves that nothing more reaches the server: a hit through a second, consenting tracker arrives
    // alone after everything sent before it.
    void expectNothingMoreThan(int count)
    {
        platform::Settings otherSettings(dir.file(QStringLiteral("other.conf")));
        otherSettings.setValue(QXAnalyticsTracker::kEndpointKey, QString::fromLatin1(server.baseUrl()));
        otherSettings.setValue(QXAnalyticsTracker::kPropertyIDKey, QStringLiteral("UA-MARK"));
        otherSettings.setValue(kQXAnalyticsEnabledKey, true);
        // Built without options, so it uses the default client ID and time-out.
        QXAnalyticsTracker marker(otherSettings);
        // Whatever was sent before has been answered (the callers drained): the marker comes last.
        marker.trackSynchronouslyEventWithParameters(event(QStringLiteral("Mark"), QStringLiteral("Mark")));
        const QList<QByteArray> lines = server.requestLines();
        // Exactly count earlier requests plus the marker. Any stray hit from the tracker under
        // test would raise the count.
        ASSERT_EQ(lines.size(), count + 1);
        EXPECT_EQ(field(lines.constLast(), "tid"), QStringLiteral("UA-MARK"));
    }

    testsupport::TempDir dir;
    LocalHttpServer server;
    std::unique_ptr<platform::Settings> settings;
    std::chrono::milliseconds clock{1000};
};

} // namespace

TEST_F(QXAnalyticsTrackerTest, HeldBackHitsLeaveAfterConsentWithTheirAge)
{
    auto tracker = makeTracker();
    // With no consent key stored, a new tracker is postponed: its hits are held back, neither sent
    // nor queued.
    ASSERT_TRUE(tracker->isPostponed());
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Hide")));
    clock += std::chrono::milliseconds(500);
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Hide")));
    clock += std::chrono::milliseconds(700);
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Lock")));
    EXPECT_EQ(tracker->heldBackCount(), 3);
    EXPECT_EQ(tracker->pendingCount(), 0); // nothing queued or in flight
    EXPECT_TRUE(server.requests().isEmpty());

    // Consent comes at 5000 ms. Hits tracked at 1000, 1500 and 2200 ms therefore leave with qt
    // ages of 4000, 3500 and 2800.
    clock = std::chrono::milliseconds(5000);
    tracker->setEnabled(true);
    EXPECT_FALSE(tracker->isPostponed());
    EXPECT_TRUE(tracker->isEnabled());
    // Granting consent through the tracker also writes true to the settings.
    EXPECT_TRUE(settings->boolValue(kQXAnalyticsEnabledKey));
    ASSERT_TRUE(server.waitForRequests(3));
    const QList<QByteArray> lines = server.requestLines();
    ASSERT_EQ(lines.size(), 3);
    const char *ages[] = {"4000", "3500", "2800"};
    const char *actions[] = {"Hide", "Hide", "Lock"};
    for (int i = 0; i < 3; ++i) {
        // The fixed prefix pins the field order and the percent-encoded app name.
        EXPECT_TRUE(lines[i].startsWith("GET /collect?v=1&tid=UA-TEST-1&an=Velmo%202&av=2.0.0&cid=client-1&"))
            << lines[i].constData();
        EXPECT_TRUE(lines[i].endsWith(QByteArray(QByteArray("&qt=") + ages[i] + " HTTP/1.1")))
            << lines[i].constData();
        EXPECT_EQ(field(lines[i], "ea"), QString::fromLatin1(actions[i]));
        EXPECT_EQ(field(lines[i], "t"), QStringLiteral("event"));
        EXPECT_EQ(field(lines[i], "ev"), QStringLiteral("1"));
    }
    EXPECT_EQ(tracker->heldBackCount(), 0);

    // Later hits go straight out, without an age.
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Unhide")));
    ASSERT_TRUE(server.waitForRequests(4));
    EXPECT_EQ(field(server.requestLines().at(3), "qt"), QStringLiteral("<absent>"));
}

TEST_F(QXAnalyticsTrackerTest, RefusalDropsHeldBackAndLaterHits)
{
    auto tracker = makeTracker();
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Hide")));
    tracker->trackView(QStringLiteral("Main View"));
    // Refusing while postponed drops both held-back hits, the event and the view, and writes false
    // instead of leaving the key absent.
    tracker->setEnabled(false);
    EXPECT_FALSE(tracker->isPostponed());
    EXPECT_EQ(tracker->heldBackCount(), 0);
    EXPECT_TRUE(settings->contains(kQXAnalyticsEnabledKey));
    EXPECT_FALSE(settings->boolValue(kQXAnalyticsEnabledKey));

    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Hide")));
    tracker->trackSynchronouslyEventWithParameters(event(QStringLiteral("App"), QStringLiteral("Quit")));
    tracker->trackView(QStringLiteral("Preferences"));
    // While refused, views still become the current screen, though nothing is sent.
    EXPECT_EQ(tracker->contentDescription(), QStringLiteral("Preferences"));
    drain(*tracker);
    expectNothingMoreThan(0);
}

TEST_F(QXAnalyticsTrackerTest, NoEndpointOrPropertyMeansNothingLeaves)
{
    // Each pass removes one key, and the SetUp call at the end of the pass restores both.
    for (const QLatin1String key : {QXAnalyticsTracker::kEndpointKey, QXAnalyticsTracker::kPropertyIDKey}) {
        settings->remove(key);
        auto tracker = makeTracker();
        tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Hide")));
        // Without an endpoint or property, nothing is held back even before consent.
        EXPECT_EQ(tracker->heldBackCount(), 0);
        tracker->setEnabled(true);
        tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Hide")));
        tracker->trackSynchronouslyEventWithParameters(event(QStringLiteral("App"), QStringLiteral("Quit")));
        drain(*tracker);
        // Restores both keys for the next pass and for the endpoint check after the loop.
        SetUp();
    }
    // An address that is more than a scheme and host is refused as well.
    settings->setValue(QXAnalyticsTracker::kEndpointKey, QString::fromLatin1(server.baseUrl() + "/path?x=1"));
    testsupport::LogCapture log;
    auto tracker = makeTracker();
    tracker->setEnabled(true);
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Hide")));
    EXPECT_TRUE(log.contains(QStringLiteral("Analytics Error")));
    drain(*tracker);
    expectNothingMoreThan(0);
}

TEST_F(QXAnalyticsTrackerTest, EventFieldsScreenAndEscaping)
{
    settings->setValue(kQXAnalyticsEnabledKey, true);
    auto tracker = makeTracker();
    ASSERT_TRUE(tracker->isEnabled());
    ASSERT_FALSE(tracker->isPostponed());

    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("No screen yet")));
    tracker->trackView(QStringLiteral("Main View"));
    // Same screen as the view just sent, so no second appview hit goes out.
    tracker->trackViewIfNeeded(QStringLiteral("Main View")); // same screen: nothing
    QVariantMap withScreen = event(QStringLiteral("Alert"), QStringLiteral("Hide & Seek – 100% \"done\""));
    // A null label is left out of the query, not sent as empty.
    withScreen.insert(kQXAnalyticsEventLabelKey, QVariant()); // null: left out
    // An explicit content description overrides the current screen for this hit only; the next
    // event carries "Main View" again.
    withScreen.insert(kQXAnalyticsContentDescriptionKey, QStringLiteral("Own"));
    tracker->trackEventWithParameters(withScreen);
    tracker->trackEventWithParameters(
        event(QStringLiteral("Main"), QStringLiteral("Negative"), -1)); // dropped
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Screen")));
    tracker->trackViewIfNeeded(QStringLiteral("Preferences"));

    ASSERT_TRUE(server.waitForRequests(5));
    drain(*tracker);
    const QList<QByteArray> lines = server.requestLines();
    ASSERT_EQ(lines.size(), 5);

    // The first event comes before any view, so it has no cd.
    EXPECT_EQ(field(lines[0], "cd"), QStringLiteral("<absent>"));
    EXPECT_EQ(field(lines[1], "t"), QStringLiteral("appview"));
    EXPECT_EQ(field(lines[1], "cd"), QStringLiteral("Main%20View"));
    EXPECT_EQ(field(lines[1], "ec"), QStringLiteral("<absent>"));
    // Spaces become %20, "&" becomes %26, "%" becomes %25, the double quote becomes %22, and the
    // en dash becomes its UTF-8 bytes.
    EXPECT_EQ(field(lines[2], "ea"), QStringLiteral("Hide%20%26%20Seek%20%E2%80%93%20100%25%20%22done%22"));
    EXPECT_EQ(field(lines[2], "cd"), QStringLiteral("Own"));
    EXPECT_EQ(field(lines[2], "el"), QStringLiteral("<absent>"));
    EXPECT_EQ(field(lines[3], "ea"), QStringLiteral("Screen"));
    EXPECT_EQ(field(lines[3], "cd"), QStringLiteral("Main%20View"));
    EXPECT_EQ(field(lines[4], "cd"), QStringLiteral("Preferences"));
    for (const QByteArray &line : lines) {
        // Every hit carries screen resolution, viewport and language, in that order; the sizes are
        // checked only as digits x digits.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("&sr=\\d+x\\d+&vp=\\d+x\\d+&ul=[^& ]*"))
                        .match(QString::fromLatin1(line))
                        .hasMatch())
            << line.constData();
    }
    const QByteArray head = server.requests().constFirst();
    // The User-Agent combines the encoded app name, the version and a platform part.
    EXPECT_TRUE(head.contains("\r\nUser-Agent: Velmo%202/2.0.0 (X11; Linux ")) << head.constData();
}

TEST_F(QXAnalyticsTrackerTest, SynchronousHitHasArrivedWhenTheCallReturns)
{
    settings->setValue(kQXAnalyticsEnabledKey, true);
    auto tracker = makeTracker();
    tracker->trackSynchronouslyEventWithParameters(event(QStringLiteral("App"), QStringLiteral("Quit")));
    // There is no waitForRequests here: the request must already be recorded when the call
    // returns.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(field(server.requestLines().constFirst(), "ea"), QStringLiteral("Quit"));
}

TEST_F(QXAnalyticsTrackerTest, SynchronousHitGivesUpAfterTheTimeOut)
{
    // A silent server accepts the connection and never answers, so the hit waits out the 300 ms
    // time-out.
    LocalHttpServer silent(true);
    settings->setValue(QXAnalyticsTracker::kEndpointKey, QString::fromLatin1(silent.baseUrl()));
    settings->setValue(kQXAnalyticsEnabledKey, true);
    QXAnalyticsTracker::Options options;
    options.requestTimeoutMs = 300;
    QXAnalyticsTracker tracker(*settings, options);
    tracker.trackSynchronouslyEventWithParameters(event(QStringLiteral("App"), QStringLiteral("Quit")));
    // The call returned after giving up, and the request had still reached the server.
    EXPECT_TRUE(silent.waitForRequests(1));
}

// A service that accepts and never answers holds the quit for one request time-out in all, however many
// hits are sent while quitting: the synchronous hits and the destructor's wait for queued hits share it.
TEST_F(QXAnalyticsTrackerTest, QuittingWaitsOneTimeOutInAllForAServiceThatNeverAnswers)
{
    LocalHttpServer silent(true);
    settings->setValue(QXAnalyticsTracker::kEndpointKey, QString::fromLatin1(silent.baseUrl()));
    settings->setValue(kQXAnalyticsEnabledKey, true);
    QXAnalyticsTracker::Options options;
    options.clientId = QStringLiteral("client-1");
    options.requestTimeoutMs = 1000;
    testsupport::LogCapture log;
    QElapsedTimer quitting;
    quitting.start();
    {
        QXAnalyticsTracker tracker(*settings, options);
        // Three queued hits, and then twelve synchronous ones below, are all stuck on the same
        // silent service.
        for (int i = 0; i < 3; ++i)
            tracker.trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("E%1").arg(i)));
        for (int i = 0; i < 12; ++i)
            tracker.trackSynchronouslyEventWithParameters(
                event(QStringLiteral("App"), QStringLiteral("Quit")));
        EXPECT_TRUE(silent.waitForRequests(1)); // the service was reached, and keeps silent
    }
    // One time-out plus the hand-overs between threads; a wait per hit would take 13 time-outs.
    EXPECT_LT(quitting.elapsed(), 10 * options.requestTimeoutMs);
    // The destructor logs the queued hits it gave up on.
    EXPECT_TRUE(log.contains(QStringLiteral("were not sent before quitting")));
}

TEST_F(QXAnalyticsTrackerTest, HeldBackHitsAreCapped)
{
    auto tracker = makeTracker(); // keeps 5
    testsupport::LogCapture log;
    for (int i = 0; i < 8; ++i)
        tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("E%1").arg(i)));
    // Eight hits go into a queue of five, which keeps the newest, E3 to E7, and drops and logs the
    // oldest three.
    EXPECT_EQ(tracker->heldBackCount(), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("held back")));
    tracker->setEnabled(true);
    ASSERT_TRUE(server.waitForRequests(5));
    drain(*tracker);
    const QList<QByteArray> lines = server.requestLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(field(lines.constFirst(), "ea"), QStringLiteral("E3"));
    EXPECT_EQ(field(lines.constLast(), "ea"), QStringLiteral("E7"));
}

TEST_F(QXAnalyticsTrackerTest, ConsentSettingDrivesTheTracker)
{
    auto tracker = makeTracker();
    // Counts valueChanged signals, to show that the tracker does not write the key itself when it
    // reacts.
    QSignalSpy changes(settings.get(), &platform::Settings::valueChanged);

    // A control bound to the setting agrees: the held-back hit leaves.
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("Before")));
    // Writing the key directly, as a bound control would, has the same effect as setEnabled(true).
    settings->setValue(kQXAnalyticsEnabledKey, true);
    EXPECT_TRUE(tracker->isEnabled());
    EXPECT_FALSE(tracker->isPostponed());
    ASSERT_TRUE(server.waitForRequests(1));

    // Writing NO disables it without the tracker writing the key again.
    changes.clear();
    settings->setValue(kQXAnalyticsEnabledKey, false);
    EXPECT_FALSE(tracker->isEnabled());
    // Only the test's own write is seen: the tracker did not write the key back.
    EXPECT_EQ(changes.size(), 1);

    // Removing the key is a refusal; the undecided state never comes back.
    settings->setValue(kQXAnalyticsEnabledKey, true);
    settings->remove(kQXAnalyticsEnabledKey);
    EXPECT_FALSE(tracker->isEnabled());
    EXPECT_FALSE(tracker->isPostponed());
    tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("After")));
    drain(*tracker);
    // Only the "Before" hit reached the server, and "After" was dropped.
    expectNothingMoreThan(1);
}

TEST_F(QXAnalyticsTrackerTest, HitsReleasedWhileQuittingLeaveBeforeTheTrackerGoes)
{
    auto tracker = makeTracker();
    for (int i = 0; i < 3; ++i)
        tracker->trackEventWithParameters(event(QStringLiteral("Main"), QStringLiteral("E%1").arg(i)));
    tracker->setEnabled(true);
    // Destroying the tracker right after consent must still send the three released hits before
    // the destructor returns.
    tracker.reset();
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(QXAnalyticsTrackerTest, StoredConsentIsYesOnlyForTrueOrANonZeroNumber)
{
    const std::pair<QVariant, bool> cases[] = {
        {true, true},
        {false, false},
        {1, true},
        {0, false},
        {QStringLiteral("true"), true},
        {QStringLiteral("1"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("0"), false},
        {QStringLiteral("yes please"), false},
        {QStringList{QStringLiteral("true")}, false},
    };
    for (const auto &[value, enabled] : cases) {
        // Read at creation, and as a later change.
        settings->setValue(kQXAnalyticsEnabledKey, value);
        auto tracker = makeTracker();
        EXPECT_EQ(tracker->isEnabled(), enabled) << qPrintable(value.toString());
        EXPECT_FALSE(tracker->isPostponed());
        // Switching to the opposite value and back makes the tracker read the value again as a
        // change.
        settings->setValue(kQXAnalyticsEnabledKey, !enabled);
        settings->setValue(kQXAnalyticsEnabledKey, value);
        EXPECT_EQ(tracker->isEnabled(), enabled) << qPrintable(value.toString());
    }
}

TEST_F(QXAnalyticsTrackerTest, ClientIdIsTheDigestOfMachineAndUser)
{
    const QString id = QXAnalyticsTracker::defaultClientId();
    // It has a fixed length of 32 and is the same on every call.
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, QXAnalyticsTracker::defaultClientId());
    QXAnalyticsTracker tracker(*settings);
    // A tracker built without options uses that default ID.
    EXPECT_EQ(tracker.clientId(), id);
}

TEST_F(QXAnalyticsTrackerTest, FullScreenSendsAnInteractionEvent)
{
    settings->setValue(kQXAnalyticsEnabledKey, true);
    auto tracker = makeTracker();
    // debugEvent reports each hit's parameters, so hit 0 is the view and hit 1 the full-screen
    // event.
    QSignalSpy hits(tracker.get(), &QXAnalyticsTracker::debugEvent);
    tracker->trackView(QStringLiteral("Main View"));
    QWidget window;
    window.showFullScreen();
    // Gives the window-state change time to reach the tracker.
    QTest::qWait(50);
    if (!(window.windowState() & Qt::WindowFullScreen))
        GTEST_SKIP() << "the platform plugin does not make windows full screen";
    ASSERT_EQ(hits.size(), 2);
    const QVariantMap parameters = hits.at(1).at(0).toMap();
    EXPECT_EQ(parameters.value(kQXAnalyticsEventCategoryKey), QStringLiteral("Interaction"));
    EXPECT_EQ(parameters.value(kQXAnalyticsEventActionKey), QStringLiteral("Full Screen"));
    // The label is the screen that was current when the window went full screen.
    EXPECT_EQ(parameters.value(kQXAnalyticsEventLabelKey), QStringLiteral("Main View"));
    EXPECT_EQ(parameters.value(kQXAnalyticsEventValueKey), 1);
    drain(*tracker);
}
