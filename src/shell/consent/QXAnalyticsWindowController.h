#pragma once

// The analytics debug window: every hit the tracker records (its debugEvent), newest first, in a table
// that stays above the application's other windows. It exists only when the setting "ShowDebugMenu" was
// YES when the process first asked for it (sharedInstance(), asked at start): setting it later changes
// nothing until the next start. The application controller shows it (showAnalyticsWindow()).
//
// Main thread only.

#include <QList>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QTableWidget;
class QXAnalyticsTracker;
namespace platform {
class Settings;
}

class QXAnalyticsWindowController : public QObject
{
    Q_OBJECT

public:
    // One hit as listed.
    struct Event
    {
        QVariantMap parameters;
        bool postponed = false;
        QString propertyId;
    };

    // Decides once, at its first instance() call, whether there is a debug window.
    class Holder
    {
    public:
        Holder(platform::Settings &settings, std::function<QXAnalyticsTracker *()> tracker);
        ~Holder();
        // The window's controller, or null when "ShowDebugMenu" was not YES at the first call.
        QXAnalyticsWindowController *instance();

    private:
        platform::Settings &m_settings;
        std::function<QXAnalyticsTracker *()> m_tracker;
        std::optional<std::unique_ptr<QXAnalyticsWindowController>> m_instance;
    };

    // The process's window over the user's settings and the default tracker, or null.
    static QXAnalyticsWindowController *sharedInstance();

    // Lists the hits of `tracker` from now on.
    explicit QXAnalyticsWindowController(QXAnalyticsTracker *tracker, QObject *parent = nullptr);
    ~QXAnalyticsWindowController() override;

    QWidget *window() const;
    void showWindow();

    // The listed hits, newest first.
    const QList<Event> &eventsArray() const { return m_events; }
    QTableWidget *table() const { return m_table; }
    // The table's columns: the hit parameters they show, "postponed" last.
    static QStringList columnKeys();

    // The handler of each hit.
    void analyticsReceived(const QVariantMap &parameters, bool postponed, const QString &propertyId);

private:
    std::unique_ptr<QWidget> m_window;
    QTableWidget *m_table;
    QList<Event> m_events;
};
