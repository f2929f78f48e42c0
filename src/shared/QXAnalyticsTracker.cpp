/*
 * Builds analytics hit URLs from parameter maps and settings and hands them to an AnalyticsSender,
 * queued or sent synchronously. Consent comes from settings. With no stored value the tracker is
 * postponed and keeps hits with their recording time in a bounded list. The first setEnabled call
 * ends postponing, and if it enables, it dispatches those hits with their age appended as qt. A
 * mutex guards the enabled and postponed flags, the held-back list and the quit deadline.
 */
#include "shared/QXAnalyticsTracker.h"

#include "platform/Log.h"
#include "platform/Settings.h"
#include "shared/AnalyticsSender.h"
#include "shared/DefaultSettings.h"
#include "shared/StringAdditions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Inserted into the request text and the user agent exactly as it stands, with no escaping
// applied.
const QString kApplicationName = QStringLiteral("Velmo%202");

QString loginName()
{
    // sysconf may return -1 when no limit is known, and the buffer then falls back to 16384 bytes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry = {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    // With no password entry the USER variable is used, and the text (null) when that is unset
    // too.
    return qEnvironmentVariable("USER", QStringLiteral("(null)"));
}

QString machineId()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    // An unreadable or empty file gives the text (null), so the client id is still derived from a
    // defined string.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(null)");
    const QString id = QString::fromLatin1(file.readAll()).trimmed();
    return id.isEmpty() ? QStringLiteral("(null)") : id;
}

// Up to three leading numbers of a version text, missing ones 0.
QList<int> versionNumbers(const QString &text)
{
    QList<int> numbers;
    const QRegularExpression number(QStringLiteral("\\d+"));
    auto it = number.globalMatch(text);
    // For example, 6.8.0-45-generic gives 6, 8, 0, and 5.15 gives 5, 15, 0.
    while (it.hasNext() && numbers.size() < 3)
        numbers.append(it.next().captured().toInt());
    while (numbers.size() < 3)
        numbers.append(0);
    return numbers;
}

// The consent as stored: YES only for a true boolean or a non-zero number (an INI file gives back
// "true" or "1" as text); anything else, a missing value included, is NO.
bool consentOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    // For example, " TRUE " and "1" give YES, while "yes" and "0" give NO.
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        return isNumber && number != 0;
    }
    default:
        return false;
    }
}

} // namespace

QXAnalyticsTracker::QXAnalyticsTracker(platform::Settings &settings, QObject *parent)
    : QXAnalyticsTracker(settings, Options(), parent)
{}

QXAnalyticsTracker::QXAnalyticsTracker(platform::Settings &settings, const Options &options, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_options(options)
    , m_sender(std::make_unique<shared::AnalyticsSender>(options.requestTimeoutMs, options.maxQueuedHits))
    , m_clientId(options.clientId.isEmpty() ? defaultClientId() : options.clientId)
{
    // Installed only under a QApplication, since the filter reacts to widget window-state changes.
    if (m_options.observeFullScreen && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QCoreApplication::instance()->installEventFilter(this);

    // A missing key means no decision was stored: hits are held back until setEnabled decides.
    if (!m_settings.contains(kQXAnalyticsEnabledKey)) {
        m_postponed = true;
        m_enabled = false;
    } else {
        m_postponed = false;
        m_enabled = consentOf(m_settings.value(kQXAnalyticsEnabledKey));
    }
    // A change from settings is applied without writing the key back; a removed key reads as
    // disabled and also ends postponing.
    connect(&m_settings, &platform::Settings::valueChanged, this, [this](const QString &key) {
        if (key == kQXAnalyticsEnabledKey)
            setEnabled(m_settings.contains(kQXAnalyticsEnabledKey) &&
                           consentOf(m_settings.value(kQXAnalyticsEnabledKey)),
                       false);
    });
}

QXAnalyticsTracker::~QXAnalyticsTracker()
{
    // Waits for queued hits only until the shared quit deadline, which an earlier synchronous send
    // may already have fixed.
    if (m_sender->pendingCount() > 0 && !m_sender->waitForIdleUntil(quitDeadline()))
        VLOG_WARN(QStringLiteral("Analytics Error: %1 hits were not sent before quitting")
                      .arg(m_sender->pendingCount()));
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

QXAnalyticsTracker *QXAnalyticsTracker::defaultTracker()
{
    // The QPointer lets a new tracker be made if the previous one was deleted; its parent is the
    // application instance, which may be null.
    static QPointer<QXAnalyticsTracker> instance;
    if (!instance)
        instance = new QXAnalyticsTracker(shared::defaultSettings(), QCoreApplication::instance());
    return instance;
}

QString QXAnalyticsTracker::defaultClientId()
{
    // Derived from the machine id followed by the login name, each of which is (null) when
    // unavailable.
    return shared::md5Hash(machineId() + loginName());
}

// The event hit of `parameters`: hit type "event", the current screen unless given, null values left out.
QVariantMap QXAnalyticsTracker::eventHit(const QVariantMap &parameters) const
{
    QVariantMap hit = parameters;
    // Always overwrites any hit type the caller passed.
    hit.insert(kQXAnalyticsHitTypeKey, QStringLiteral("event"));
    if (m_hasCurrentScreen && !hit.contains(kQXAnalyticsContentDescriptionKey))
        hit.insert(kQXAnalyticsContentDescriptionKey, m_currentScreen);
    // Invalid and null values are dropped here, so they never become parameters in the URL.
    for (auto it = hit.begin(); it != hit.end();) {
        if (!it.value().isValid() || it.value().isNull())
            it = hit.erase(it);
        else
            ++it;
    }
    return hit;
}

void QXAnalyticsTracker::trackEventWithParameters(const QVariantMap &parameters)
{
    send(eventHit(parameters), false);
}

void QXAnalyticsTracker::trackSynchronouslyEventWithParameters(const QVariantMap &parameters)
{
    send(eventHit(parameters), true);
}

void QXAnalyticsTracker::trackView(const QString &name)
{
    // Recorded even when disabled, so later events and full-screen labels name this screen.
    m_currentScreen = name;
    m_hasCurrentScreen = true;
    QVariantMap parameters;
    parameters.insert(kQXAnalyticsHitTypeKey, QStringLiteral("appview"));
    parameters.insert(kQXAnalyticsContentDescriptionKey, name);
    send(parameters, false);
}

void QXAnalyticsTracker::trackViewIfNeeded(const QString &name)
{
    // Repeating the current name sends nothing, and the first call always sends.
    if (!m_hasCurrentScreen || name != m_currentScreen)
        trackView(name);
}

void QXAnalyticsTracker::setEnabled(bool enabled)
{
    setEnabled(enabled, true);
}

void QXAnalyticsTracker::setEnabled(bool enabled, bool notifyUserDefaults)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
    // Only the first decision after postponing acts on the held-back hits: disabling discards them
    // and enabling sends them.
    if (m_postponed) {
        m_postponed = false;
        std::vector<HeldBackHit> heldBack;
        heldBack.swap(m_heldBack);
        // Sent in the background, oldest first, ahead of any later hit.
        if (enabled) {
            const auto current = now();
            for (const HeldBackHit &hit : heldBack) {
                // The age is clamped at zero in case an injected clock goes back; for example, a
                // hit recorded at 1000 ms and released at 4500 ms gets qt=3500.
                const auto age = std::max(current - hit.recorded, std::chrono::milliseconds(0));
                // Asynchronous only: a synchronous dispatch would call quitDeadline, which takes
                // the mutex already held here.
                dispatch(hit.url + QStringLiteral("&qt=%1").arg(quint64(age.count())), false);
            }
        }
    }
    // Skipped when the change came from settings, so the key is not written back.
    if (notifyUserDefaults)
        m_settings.setValue(kQXAnalyticsEnabledKey, enabled);
}

bool QXAnalyticsTracker::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

bool QXAnalyticsTracker::isPostponed() const
{
    std::lock_guard lock(m_mutex);
    return m_postponed;
}

int QXAnalyticsTracker::heldBackCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_heldBack.size());
}

int QXAnalyticsTracker::pendingCount() const
{
    return m_sender->pendingCount();
}

bool QXAnalyticsTracker::waitForPendingHits(int timeoutMs) const
{
    // The same wait as the destructor's, but bounded by a timeout instead of the quit deadline.
    return m_sender->waitForIdle(timeoutMs);
}

void QXAnalyticsTracker::windowWillEnterFullScreen()
{
    QVariantMap parameters;
    parameters.insert(kQXAnalyticsEventCategoryKey, QStringLiteral("Interaction"));
    parameters.insert(kQXAnalyticsEventActionKey, QStringLiteral("Full Screen"));
    // Before any screen was reported the label is left out.
    if (m_hasCurrentScreen)
        parameters.insert(kQXAnalyticsEventLabelKey, m_currentScreen);
    parameters.insert(kQXAnalyticsEventValueKey, 1);
    trackEventWithParameters(parameters);
}

bool QXAnalyticsTracker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // Only a change into full screen counts; other state changes of a window already in full
        // screen send nothing.
        if (widget->isWindow() && (widget->windowState() & Qt::WindowFullScreen) &&
            !(change->oldState() & Qt::WindowFullScreen))
            windowWillEnterFullScreen();
    }
    // Never consumes the event.
    return QObject::eventFilter(watched, event);
}

void QXAnalyticsTracker::send(const QVariantMap &parameters, bool synchronous)
{
    std::unique_lock lock(m_mutex);
    // A disabled tracker drops the hit, while a postponed one still builds it so it can be held
    // back.
    if (!m_enabled && !m_postponed)
        return;
    // A negative event value drops the hit; an absent value reads as 0 and passes.
    if (parameters.value(kQXAnalyticsEventValueKey).toLongLong() < 0)
        return;
    const QString base = configuredEndpoint();
    const QString propertyId = m_settings.stringValue(kPropertyIDKey);
    // A missing endpoint or property id drops the hit without a message, whether it would be held
    // back or sent.
    if (base.isEmpty() || propertyId.isEmpty())
        return;
    const QString url = requestText(base, propertyId, parameters);
    // Emitted for every hit that gets this far, whether held back or sent, while the mutex is
    // still held.
    Q_EMIT debugEvent(parameters, m_postponed, propertyId);

    if (m_postponed) {
        if (m_options.maxHeldBackHits <= 0)
            return;
        // At the limit the oldest hit is removed first, so the list keeps the latest
        // maxHeldBackHits hits; the warning is logged once per tracker.
        if (int(m_heldBack.size()) >= m_options.maxHeldBackHits) {
            if (!m_warnedHeldBackFull)
                VLOG_WARN(QStringLiteral("Analytics Error: %1 hits are held back, the oldest are dropped")
                              .arg(m_options.maxHeldBackHits));
            m_warnedHeldBackFull = true;
            m_heldBack.erase(m_heldBack.begin());
        }
        m_heldBack.push_back({now(), url});
        return;
    }
    // Unlocked before dispatch, because a synchronous send calls quitDeadline, which takes this
    // mutex, and may block for a while.
    lock.unlock();
    dispatch(url, synchronous);
}

QString QXAnalyticsTracker::configuredEndpoint() const
{
    QString text = m_settings.stringValue(kEndpointKey).trimmed();
    if (text.isEmpty())
        return QString();
    // Trailing slashes are removed so that appending /collect gives exactly one slash.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    // Only a scheme and host are accepted; any path, query, fragment or user info makes the
    // setting invalid.
    const bool valid = url.isValid() &&
                       (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
                       !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() &&
                       !url.hasFragment() && url.userInfo().isEmpty();
    if (!valid) {
        // Logged once per tracker, even though every send checks the setting again.
        if (!m_warnedBadEndpoint)
            VLOG_ERROR(
                QStringLiteral("Analytics Error: the endpoint setting is not a http(s) scheme and host, "
                               "nothing is sent"));
        m_warnedBadEndpoint = true;
        return QString();
    }
    return text;
}

QString QXAnalyticsTracker::requestText(const QString &base, const QString &propertyId,
                                        const QVariantMap &parameters) const
{
    // Cached after the first read, since this method runs for every hit.
    if (m_applicationVersion.isNull())
        m_applicationVersion = QCoreApplication::applicationVersion();
    QString text = base + QStringLiteral("/collect?v=1&tid=") + shared::escapeForURL(propertyId) +
                   QStringLiteral("&an=") + kApplicationName + QStringLiteral("&av=") +
                   shared::escapeForURL(m_applicationVersion) + QStringLiteral("&cid=") +
                   shared::escapeForURL(m_clientId);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        QString value = shared::escapeForURL(shared::textOfValue(it.value()));
        // Any & left after escaping becomes %26, so a value cannot split into a new parameter;
        // keys get no such step.
        value.replace(QLatin1Char('&'), QLatin1String("%26"));
        text += QLatin1Char('&') + shared::escapeForURL(it.key()) + QLatin1Char('=') + value;
    }

    // Without a screen or an active window the sizes stay invalid (-1), and std::max below writes
    // them as 0, giving for example sr=0x0.
    QSize screen;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        app && app->primaryScreen())
        screen = app->primaryScreen()->geometry().size();
    QSize window;
    if (QWidget *active = QApplication::activeWindow())
        window = active->frameGeometry().size();
    // The first system UI language, or empty when there is none.
    const QString language = QLocale::system().uiLanguages().value(0);
    text += QStringLiteral("&sr=%1x%2&vp=%3x%4&ul=")
                .arg(std::max(screen.width(), 0))
                .arg(std::max(screen.height(), 0))
                .arg(std::max(window.width(), 0))
                .arg(std::max(window.height(), 0)) +
            shared::escapeForURL(language);
    return text;
}

QByteArray QXAnalyticsTracker::userAgent() const
{
    // For example, kernel 6.8.0-45 gives Linux 6_8_0 in the agent.
    const QList<int> kernel = versionNumbers(QSysInfo::kernelVersion());
    const QString agent = kApplicationName + QLatin1Char('/') + QCoreApplication::applicationVersion() +
                          QStringLiteral(" (X11; Linux ") + QString::number(kernel.at(0)) + QLatin1Char('_') +
                          QString::number(kernel.at(1)) + QLatin1Char('_') + QString::number(kernel.at(2)) +
                          QLatin1Char(')');
    return agent.toUtf8();
}

void QXAnalyticsTracker::dispatch(const QString &urlText, bool synchronous)
{
    const QUrl url = QUrl::fromEncoded(urlText.toLatin1(), QUrl::StrictMode);
    // An invalid URL is logged and the hit dropped, with no retry.
    if (!url.isValid()) {
        VLOG_ERROR(QStringLiteral("Analytics Error: cant make a request of the hit"));
        return;
    }
    // A synchronous send waits at most until the quit deadline, and the sender's result is not
    // used.
    if (synchronous)
        m_sender->sendSync(url, userAgent(), quitDeadline());
    else
        m_sender->sendAsync(url, userAgent());
}

std::chrono::steady_clock::time_point QXAnalyticsTracker::quitDeadline()
{
    std::lock_guard lock(m_mutex);
    // Fixed at the first call as now plus the request timeout and never moved, so later
    // synchronous sends and the destructor share one deadline; for example, a 3000 ms timeout
    // gives one 3 s window.
    if (!m_quitDeadline)
        m_quitDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.requestTimeoutMs);
    return *m_quitDeadline;
}

std::chrono::milliseconds QXAnalyticsTracker::now() const
{
    // An injected clock replaces steady_clock for the ages of held-back hits.
    if (m_options.clock)
        return m_options.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}
