#pragma once

// Remembers the main window's place and size across runs and locks: the centre of its frame (the setting
// the gate shares) on every move and at the end of a resize, the size only at the end of a resize. A
// resize ends when no resize event has come for a short while (Linux has no end of a live resize).

#include "platform/timers/Timer.h"

#include <QLatin1String>
#include <QObject>
#include <QRect>
#include <QSize>
#include <memory>
#include <optional>

class QWidget;
namespace platform {
class Settings;
}

inline constexpr QLatin1String kVQDepotWindowBoundsKey{"DepotWindowBounds"};

namespace mainwindow {

class MainWindowFrame : public QObject
{
    Q_OBJECT

public:
    // How long the window stays the same size before a resize counts as ended.
    static constexpr std::chrono::milliseconds kResizeEndDelay{400};

    MainWindowFrame(QWidget *window, platform::Settings &settings, const platform::TimerFactory &timers,
                    QObject *parent = nullptr);
    ~MainWindowFrame() override;

    // The frame the settings give: the stored size (else `size`) around the stored centre, each
    // coordinate of the origin rounded up; nothing without a valid centre.
    static std::optional<QRect> storedFrame(const platform::Settings &settings, const QSize &size);
    // The stored size, when valid.
    static std::optional<QSize> storedSize(const platform::Settings &settings);
    // Gives the window the place and size the user gave it last, cut and moved into the available area
    // of the screen it is on; without a stored place on a screen (the size alone, or nothing, stored)
    // the window is centred on the primary screen.
    void restore();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowDidMove();
    void windowDidEndLiveResize();
    void storeCenter();

    QWidget *m_window;
    platform::Settings &m_settings;
    std::unique_ptr<platform::Timer> m_resizeEnd;
    bool m_restoring = false;
};

} // namespace mainwindow
