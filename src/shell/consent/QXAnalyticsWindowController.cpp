/*
 * Lists each analytics hit in a table. The tracker's debugEvent reaches analyticsReceived, which
 * stores the hit and adds a row at the top. sharedInstance() hands out one process-wide controller
 * through a Holder that reads "ShowDebugMenu" once and keeps its answer, a window or null, for the
 * rest of the run. The window itself is a parentless top-level widget owned by the controller.
 */
#include "shell/consent/QXAnalyticsWindowController.h"

#include "platform/Settings.h"
#include "shared/DefaultSettings.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/StringAdditions.h"
#include "shared/VQPreferences.h"
#include "widgets/views/ScreenFit.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Not a hit parameter: the cell under this column comes from the postponed flag instead.
const QString kPostponedColumn = QStringLiteral("postponed");

} // namespace

QXAnalyticsWindowController::Holder::Holder(platform::Settings &settings,
                                            std::function<QXAnalyticsTracker *()> tracker)
    : m_settings(settings)
    , m_tracker(std::move(tracker))
{}

QXAnalyticsWindowController::Holder::~Holder() = default;

QXAnalyticsWindowController *QXAnalyticsWindowController::Holder::instance()
{
    // An engaged but empty optional records a "no" answer, so the setting is read only on the
    // first call.
    if (!m_instance) {
        if (m_settings.boolValue(kVQPrefsShouldShowDebugMenu))
            m_instance = std::make_unique<QXAnalyticsWindowController>(m_tracker());
        else
            m_instance = std::unique_ptr<QXAnalyticsWindowController>();
    }
    // Null when the first call found the setting off.
    return m_instance->get();
}

QXAnalyticsWindowController *QXAnalyticsWindowController::sharedInstance()
{
    // Never destroyed: it may be asked for while static objects go.
    static Holder *const holder =
        new Holder(shared::defaultSettings(), [] { return QXAnalyticsTracker::defaultTracker(); });
    return holder->instance();
}

QXAnalyticsWindowController::QXAnalyticsWindowController(QXAnalyticsTracker *tracker, QObject *parent)
    : QObject(parent)
    , m_window(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint))
{
    m_window->setObjectName(QStringLiteral("analyticsWindow"));
    m_window->setWindowTitle(QStringLiteral("Debug Analytics"));
    m_window->resize(720, 360);
    new widgets::KeepOnScreen(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Seven columns, taken from columnKeys(); rows start at zero and grow by one per hit.
    m_table = new QTableWidget(0, int(columnKeys().size()), m_window.get());
    m_table->setHorizontalHeaderLabels(columnKeys());
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table);
    // Without a tracker the table stays empty.
    if (tracker)
        connect(tracker, &QXAnalyticsTracker::debugEvent, this,
                &QXAnalyticsWindowController::analyticsReceived);
}

QXAnalyticsWindowController::~QXAnalyticsWindowController() = default;

QStringList QXAnalyticsWindowController::columnKeys()
{
    return {kQXAnalyticsHitTypeKey,    kQXAnalyticsEventCategoryKey, kQXAnalyticsEventActionKey,
            kQXAnalyticsEventLabelKey, kQXAnalyticsEventValueKey,    kQXAnalyticsContentDescriptionKey,
            kPostponedColumn};
}

QWidget *QXAnalyticsWindowController::window() const
{
    return m_window.get();
}

void QXAnalyticsWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QXAnalyticsWindowController::analyticsReceived(const QVariantMap &parameters, bool postponed,
                                                    const QString &propertyId)
{
    // The list and the table both put the newest hit at index 0, so row i of the table is
    // m_events[i].
    m_events.prepend({parameters, postponed, propertyId});
    m_table->insertRow(0);
    const QStringList keys = columnKeys();
    for (int column = 0; column < keys.size(); ++column) {
        // The postponed column reads "yes" or "no", and a parameter absent from the hit leaves its
        // cell blank. For example, a hit with only a category and postponed true fills the
        // category cell and shows "yes" in the last column.
        const QString text =
            keys[column] == kPostponedColumn    ? (postponed ? QStringLiteral("yes") : QStringLiteral("no"))
            : parameters.contains(keys[column]) ? shared::textOfValue(parameters.value(keys[column]))
                                                : QString();
        m_table->setItem(0, column, new QTableWidgetItem(text));
    }
}
