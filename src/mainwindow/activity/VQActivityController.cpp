/*
 * Follows a source object by property name through Qt's meta-object system. Each notification
 * reads its property back and passes it to a setter. The setter stores the value, updates the view
 * when one is attached, and emits a change signal only when the value differs. Opening and
 * shutting the strip go through schedule(), which gives each delayed step its own injected timer.
 * They also go through slideTo(), which animates m_height and copies each rounded value onto the
 * view.
 */
#include "mainwindow/activity/VQActivityController.h"

#include "engine/hiding/VQHideManager.h"
#include "mainwindow/activity/ActivityBarView.h"
#include "mainwindow/activity/VQProgressLayer.h"
#include "platform/Log.h"
#include "shared/Localization.h"
#include "shared/QXLocalizationHelper.h"
#include "widgets/animation/TimingCurves.h"

#include <QLabel>
#include <QMetaProperty>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using widgets::easeInOutCurve;
using widgets::easeOutCurve;

} // namespace

VQActivityController::VQActivityController(QObject *parent)
    : VQActivityController(widgets::AnimationServices::standard(), parent)
{}

VQActivityController::VQActivityController(widgets::AnimationServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_height(m_services, 0.0)
{}

VQActivityController::~VQActivityController() = default;

void VQActivityController::setBarView(ActivityBarView *view)
{
    m_view = view;
    if (!view)
        return;
    view->setStripHeight(stripHeight());
    view->remainingLabel()->setText(m_text);
    view->progressLayer()->setCurrentProgress(m_progressValue);
}

void VQActivityController::setupWithHideManager(VQHideManager *manager)
{
    setupWithSource(manager);
}

bool VQActivityController::setupWithSource(QObject *source)
{
    // The previous source's connections to this object are dropped first, so a replaced source
    // never keeps feeding the same slots.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (!source) {
        VLOG_ERROR(QStringLiteral("Activity Error: no hide manager to follow"));
        return false;
    }
    struct Binding
    {
        const char *property;
        const char *slot;
    };
    static constexpr Binding kBindings[] = {{"isProcessing", "sourceProcessingChanged()"},
                                            {"progress", "sourceProgressChanged()"},
                                            {"remainingTime", "sourceRemainingTimeChanged()"}};
    bool complete = true;
    const QMetaObject *sourceMeta = source->metaObject();
    for (const Binding &binding : kBindings) {
        // For an unknown name, indexOfProperty gives -1, and property(-1) is an invalid
        // QMetaProperty, which the check below catches.
        const QMetaProperty property = sourceMeta->property(sourceMeta->indexOfProperty(binding.property));
        if (!property.isValid() || !property.hasNotifySignal()) {
            VLOG_ERROR(QStringLiteral("Activity Error: %1 has no observable property %2")
                           .arg(QLatin1String(sourceMeta->className()), QLatin1String(binding.property)));
            // A missing binding is skipped rather than ending the loop, so the other properties
            // are still followed.
            complete = false;
            continue;
        }
        // The slot is looked up by its signature string on this class. The slots take no
        // arguments, so they accept any notify signal.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot(binding.slot));
        connect(source, property.notifySignal(), this, slot);
    }
    // The current values, in the order of the bindings.
    sourceProcessingChanged();
    // Order matters: the remaining-time text replaces "Processing..." only if the progress just
    // read is above zero.
    sourceProgressChanged();
    sourceRemainingTimeChanged();
    return complete;
}

void VQActivityController::sourceProcessingChanged()
{
    const QVariant value = m_source ? m_source->property("isProcessing") : QVariant();
    // An invalid value (no source, or no such property) leaves the state as it was.
    if (value.isValid())
        setActive(value.toBool());
}

void VQActivityController::sourceProgressChanged()
{
    const QVariant value = m_source ? m_source->property("progress") : QVariant();
    if (value.isValid())
        setProgressValue(value.toDouble());
}

void VQActivityController::sourceRemainingTimeChanged()
{
    const QVariant value = m_source ? m_source->property("remainingTime") : QVariant();
    if (value.isValid())
        setRemainingTime(value.toULongLong());
}

void VQActivityController::setActive(bool active)
{
    const bool changed = active != m_active;
    m_active = active;
    // The text changes at once, even when the flag does not. The strip moves only when the delayed
    // step runs.
    setText(active ? processingText() : completedText());
    // Pending steps stay: each looks at the flag when it runs.
    if (active)
        schedule(kOpenDelay, [this] { reallySetActive(); });
    else
        schedule(kCloseDelay, [this] { dismiss(); });
    // Every call schedules a step, but only a real change emits. For example, true twice 0.5 s
    // apart queues two opening steps, and whichever runs while the flag is still set opens the
    // strip.
    if (changed)
        Q_EMIT activeChanged();
}

void VQActivityController::setProgressValue(double progress)
{
    const bool changed = progress != m_progressValue;
    m_progressValue = progress;
    if (m_view)
        m_view->progressLayer()->setCurrentProgress(progress);
    if (changed)
        Q_EMIT progressValueChanged();
}

void VQActivityController::setRemainingTime(quint64 seconds)
{
    const bool changed = seconds != m_remainingTime;
    m_remainingTime = seconds;
    // The check uses the progress already stored. An estimate that arrives before the first
    // progress update leaves the text alone until the next estimate.
    if (m_progressValue > 0.0)
        setText(remainingTimeText(seconds));
    if (changed)
        Q_EMIT remainingTimeChanged();
}

int VQActivityController::stripHeight() const
{
    return int(std::lround(m_height.value()));
}

QString VQActivityController::remainingTimeText(quint64 seconds)
{
    // The +1 is skipped at the maximum so that it cannot wrap to 0. Example: 89 becomes n = 90,
    // which is "minute" with count 90 / 60 = 1.
    const quint64 n = seconds == std::numeric_limits<quint64>::max() ? seconds : seconds + 1;
    const char *unit = "day";
    // The day count is computed first and capped. For example, n = 40,000,000 gives 462 days,
    // shown as 365.
    quint64 count = std::min<quint64>(n / 86400, 365);
    if (n < 60) {
        unit = "second";
        count = n;
    } else if (n < 3600) {
        unit = "minute";
        count = n / 60;
    } else if (n < 86400) {
        unit = "hour";
        count = n / 3600;
    }
    QString text = shared::localizedString("About %@");
    const QString counted =
        QXLocalizationHelper::sharedInstance().pluralFormFromString(QLatin1String(unit), count);
    return text.replace(QLatin1String("%@"), counted);
}

QString VQActivityController::processingText()
{
    return shared::localizedString("Processing...");
}

QString VQActivityController::completedText()
{
    return shared::localizedString("Completed!");
}

void VQActivityController::setText(const QString &text)
{
    if (m_view)
        m_view->remainingLabel()->setText(text);
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged(text);
}

void VQActivityController::schedule(std::chrono::milliseconds delay, std::function<void()> step)
{
    // Timers of steps already taken are dropped here, never inside their own action.
    std::erase_if(m_delays, [](const std::unique_ptr<platform::Timer> &timer) { return !timer->isActive(); });
    std::unique_ptr<platform::Timer> timer = m_services.timers();
    timer->start(delay, false, std::move(step));
    m_delays.push_back(std::move(timer));
}

void VQActivityController::reallySetActive()
{
    if (!m_active)
        return;
    slideTo(ActivityBarView::kOpenHeight, easeInOutCurve());
}

void VQActivityController::dismiss()
{
    if (m_active)
        return;
    // The reset is scheduled only once the slide completes. The bar therefore empties 250 + 300 =
    // 550 ms after dismiss() starts, which is 1550 ms after processing ended.
    slideTo(0, easeOutCurve(), [this] {
        // Emptied once out of sight.
        schedule(kResetDelay, [this] {
            if (m_view)
                m_view->progressLayer()->nullCurrentProgress();
        });
    });
}

void VQActivityController::slideTo(int height, const QEasingCurve &curve, widgets::ClockAnimation::Done done)
{
    // Starting from the current animated value lets a new slide take over mid-movement, for
    // example from 40 back up to 64, without a jump.
    m_height.start(
        m_height.value(), height, kSlideDuration, curve,
        [this](double value) {
            // The animation runs without a view too, so stripHeight() still follows the slide.
            if (m_view)
                m_view->setStripHeight(int(std::lround(value)));
        },
        std::move(done));
}
