#pragma once

// The one usage-analytics tracker of the process. Screen views and events become measurement-protocol
// (version 1) GET requests, sent only with the user's consent: until the user has decided, hits are
// held back in memory (a bounded number); agreeing sends them with their age, refusing drops them.
// The service's address and property identifier are settings, empty by default: without both, no hit
// is recorded at all and nothing leaves the machine. Used from the main thread.
//
// Hits sent while quitting are synchronous. The first synchronous hit starts the quit: from then on the
// request time-out is the one budget for every wait of the tracker, that hit's, later synchronous hits'
// and the destructor's wait for queued hits, so that a service that never answers holds the quit for one
// time-out, not one per wait.
//
// Settings read:
//   "VQTrackApp"              the consent (absent: undecided)
//   "QXAnalyticsEndpoint"     scheme, host and optional port of the service, e.g. "https://collect.example"
//   "QXAnalyticsPropertyID"   the property identifier ("tid")

#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class Settings;
}
namespace shared {
class AnalyticsSender;
}

inline constexpr QLatin1String kQXAnalyticsEnabledKey{"VQTrackApp"};
inline constexpr QLatin1String kQXAnalyticsHitTypeKey{"t"};
inline constexpr QLatin1String kQXAnalyticsEventCategoryKey{"ec"};
inline constexpr QLatin1String kQXAnalyticsEventActionKey{"ea"};
inline constexpr QLatin1String kQXAnalyticsEventLabelKey{"el"};
inline constexpr QLatin1String kQXAnalyticsEventValueKey{"ev"};
inline constexpr QLatin1String kQXAnalyticsContentDescriptionKey{"cd"};
inline constexpr QLatin1String kQXAnalyticsCustomDimensionUserKey{"cd1"};
inline constexpr QLatin1String kQXAnalyticsUserTimingCategoryKey{"utc"};
inline constexpr QLatin1String kQXAnalyticsUserTimingVariableKey{"utv"};
inline constexpr QLatin1String kQXAnalyticsUserTimingTimeKey{"utt"};
inline constexpr QLatin1String kQXAnalyticsUserTimingLabelKey{"utl"};

class QXAnalyticsTracker : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1String kEndpointKey{"QXAnalyticsEndpoint"};
    static constexpr QLatin1String kPropertyIDKey{"QXAnalyticsPropertyID"};

    struct Options
    {
        QString clientId;                                 // empty: defaultClientId()
        std::function<std::chrono::milliseconds()> clock; // monotonic; empty: steady_clock
        int requestTimeoutMs = 60000;
        int maxHeldBackHits = 100; // the oldest held-back hit gives way to a new one
        int maxQueuedHits = 100;   // asynchronous hits waiting to be sent
        bool observeFullScreen = true;
    };

    explicit QXAnalyticsTracker(platform::Settings &settings, QObject *parent = nullptr);
    QXAnalyticsTracker(platform::Settings &settings, const Options &options, QObject *parent = nullptr);
    ~QXAnalyticsTracker() override;

    // The tracker of the process over the user's settings, made on first use (main thread).
    static QXAnalyticsTracker *defaultTracker();

    // One event hit ("t" = "event", the current screen as "cd" unless given, null values left out),
    // sent without waiting.
    void trackEventWithParameters(const QVariantMap &parameters);
    // The same, sent before the call returns, waiting at most until the request time-out after the first
    // synchronous hit; used while quitting.
    void trackSynchronouslyEventWithParameters(const QVariantMap &parameters);
    // Makes `name` the current screen and sends a screen view.
    void trackView(const QString &name);
    // trackView() when `name` differs from the current screen.
    void trackViewIfNeeded(const QString &name);

    // Records the user's decision and writes it to "VQTrackApp".
    void setEnabled(bool enabled);
    // Records the decision; agreeing while undecided queues the held-back hits, each with its age
    // ("qt", milliseconds); refusing drops them. Writes the setting only when `notifyUserDefaults`.
    void setEnabled(bool enabled, bool notifyUserDefaults);
    bool isEnabled() const;
    bool isPostponed() const;

    // The screen added to events: the current screen.
    QString contentDescription() const { return m_currentScreen; }
    QString clientId() const { return m_clientId; }
    int heldBackCount() const;
    // Requests queued or in flight.
    int pendingCount() const;
    // Sleeps until the queued hits have gone out, at most `timeoutMs`; false on time-out. The tracker
    // does this when it is destroyed, until the request time-out after the first synchronous hit (or
    // after the start of the destructor), so that the hits released by a consent given while quitting
    // are not lost.
    bool waitForPendingHits(int timeoutMs) const;

    // MD5 of the machine id (/etc/machine-id) followed by the login name.
    static QString defaultClientId();

    // Sends the event of a window entering full screen (called by the full-screen observer).
    void windowWillEnterFullScreen();

Q_SIGNALS:
    // Every hit that passed the consent and value checks, before it is held back or sent.
    void debugEvent(const QVariantMap &parameters, bool postponed, const QString &gaid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct HeldBackHit
    {
        std::chrono::milliseconds recorded;
        QString url;
    };

    QVariantMap eventHit(const QVariantMap &parameters) const;
    void send(const QVariantMap &parameters, bool synchronous);
    QString requestText(const QString &base, const QString &propertyId, const QVariantMap &parameters) const;
    QString configuredEndpoint() const;
    QByteArray userAgent() const;
    void dispatch(const QString &urlText, bool synchronous);
    std::chrono::milliseconds now() const;
    // The end of the quit's waits, set on first use.
    std::chrono::steady_clock::time_point quitDeadline();

    platform::Settings &m_settings;
    Options m_options;
    std::unique_ptr<shared::AnalyticsSender> m_sender;
    mutable std::recursive_mutex m_mutex;
    bool m_enabled = false;
    bool m_postponed = false;
    std::vector<HeldBackHit> m_heldBack;
    bool m_warnedHeldBackFull = false;
    QString m_clientId;
    QString m_currentScreen;
    bool m_hasCurrentScreen = false;
    mutable QString m_applicationVersion;
    mutable bool m_warnedBadEndpoint = false;
    std::optional<std::chrono::steady_clock::time_point> m_quitDeadline;
};
