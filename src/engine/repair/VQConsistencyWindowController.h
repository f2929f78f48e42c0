#pragma once

// The progress window of a vault repair: a modal progress dialog whose bar runs indeterminate until
// the first progress arrives and then adds up the percentages it is given, with a Cancel button.
// Cancel sends its analytics event and runs the cancellation block; the window stays until the
// repair closes it. While shown it steps aside at a lock (shared::setStepsAsideAtLock): hidden while
// locked, back after the unlock.
//
// Thread-safety: main thread only, except setCancellationBlock and cancellationBlock.

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>

class QWidget;

class VQConsistencyWindowController : public QObject
{
    Q_OBJECT

public:
    using EventTracker = std::function<void(const QVariantMap &event)>;

    // `trackEvent`: where the Cancel event goes; the program's analytics tracker when empty.
    explicit VQConsistencyWindowController(EventTracker trackEvent = {}, QWidget *parent = nullptr);
    ~VQConsistencyWindowController() override;

    QProgressDialog *window() const { return m_dialog; }
    // Shows the window, modal, with the bar indeterminate.
    void showWindow();
    // Orders the window out.
    void closeWindow();
    // Names the vault being repaired and tells repairingVault().
    void setRepairingVault(const QString &displayName);
    // Adds `percent` to the bar (made determinate first).
    void updateProgress(double percent);
    bool isIndeterminate() const;
    double progress() const { return m_progress; }

    void setCancellationBlock(std::function<void()> block);
    std::function<void()> cancellationBlock() const;
    // What the Cancel button does.
    void cancel();

Q_SIGNALS:
    void repairingVault(const QString &displayName);

private:
    EventTracker m_trackEvent;
    QPointer<QProgressDialog> m_dialog;
    double m_progress = 0;
    mutable std::mutex m_mutex;
    std::function<void()> m_cancellationBlock;
};
