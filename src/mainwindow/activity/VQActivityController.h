#pragma once

// Drives the activity strip of the main window from the hide manager's three observable properties
// (isProcessing, progress, remainingTime); it never calls the manager. When processing starts the
// text reads "Processing..." at once and the strip slides open 0.7 s later; when it ends the text
// reads "Completed!" at once and the strip slides shut 1.0 s later, its bar emptied 0.3 s after
// that, out of sight. A delayed step does nothing when the state has turned again meanwhile, so a
// batch under 0.7 s never opens the strip and a pause under a second never shuts it. Each
// remaining-time announcement rewrites the text as "About <n> <unit>".
//
// How a window uses it: make the strip (ActivityBarView), place it at the bottom of the window, hand it
// over with setBarView(), then call setupWithHideManager() once its content is built. The bindings
// go with the controller. Timers and the clock are injected (tests step them). Main thread only.

#include "widgets/animation/ClockAnimation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class ActivityBarView;
class VQHideManager;

class VQActivityController : public QObject
{
    Q_OBJECT
    // Bound to the manager's "isProcessing", "progress" and "remainingTime".
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(double progressValue READ progressValue WRITE setProgressValue NOTIFY progressValueChanged)
    Q_PROPERTY(quint64 remainingTime READ remainingTime WRITE setRemainingTime NOTIFY remainingTimeChanged)

public:
    static constexpr std::chrono::milliseconds kOpenDelay{700};
    static constexpr std::chrono::milliseconds kCloseDelay{1000};
    static constexpr std::chrono::milliseconds kResetDelay{300};
    static constexpr std::chrono::milliseconds kSlideDuration{250};

    explicit VQActivityController(QObject *parent = nullptr);
    explicit VQActivityController(widgets::AnimationServices services, QObject *parent = nullptr);
    ~VQActivityController() override;

    // The strip this controller drives (not owned; may be given before or after the set-up). It is
    // brought to the controller's current height, text and progress.
    void setBarView(ActivityBarView *view);
    ActivityBarView *barView() const { return m_view; }

    // Follows the manager's "isProcessing", "progress" and "remainingTime", taking their current values
    // now. Once, after the window built its content.
    void setupWithHideManager(VQHideManager *manager);
    // The same over any object with properties of those names and NOTIFY signals (a stand-in in tests).
    // A missing property is logged and not followed; false then. A later call replaces the source.
    bool setupWithSource(QObject *source);

    bool isActive() const { return m_active; }
    // Stores the flag, shows "Processing..." or "Completed!" and schedules the opening (0.7 s) or the
    // shutting (1.0 s) step, which re-checks the flag when it runs.
    void setActive(bool active);

    double progressValue() const { return m_progressValue; }
    // Moves the bar to `progress` percent.
    void setProgressValue(double progress);

    quint64 remainingTime() const { return m_remainingTime; }
    // Stores the estimate and shows its text. While no progress has been made the manager announces 0
    // for "not known yet": the text then stays as it is ("Processing...").
    void setRemainingTime(quint64 seconds);

    // The text shown now and the height of the strip now (mid-slide included), also without a view.
    QString text() const { return m_text; }
    int stripHeight() const;

    // "About %@" with the counted unit of `seconds` + 1: seconds below 60, minutes below 3600, hours
    // below 86400, else days (at most 365), each count rounded down.
    static QString remainingTimeText(quint64 seconds);
    static QString processingText();
    static QString completedText();

Q_SIGNALS:
    void activeChanged();
    void progressValueChanged();
    void remainingTimeChanged();
    // The text of the strip changed (also without a view).
    void textChanged(const QString &text);

private Q_SLOTS:
    void sourceProcessingChanged();
    void sourceProgressChanged();
    void sourceRemainingTimeChanged();

private:
    void setText(const QString &text);
    void schedule(std::chrono::milliseconds delay, std::function<void()> step);
    void reallySetActive();
    void dismiss();
    void slideTo(int height, const QEasingCurve &curve, widgets::ClockAnimation::Done done = {});

    widgets::AnimationServices m_services;
    QPointer<ActivityBarView> m_view;
    QPointer<QObject> m_source;
    std::vector<std::unique_ptr<platform::Timer>> m_delays;
    widgets::ClockAnimation m_height;
    bool m_active = false;
    double m_progressValue = 0.0;
    quint64 m_remainingTime = 0;
    QString m_text;
};
