#pragma once

// The hide/unhide switch of one item, in every item row of the main window and of the tray panel. It
// shows whether the item is visible (knob right, warm colour) or hidden (knob left, grey), whether a
// hide or unhide of it waits in the queue (moving stripes), whether one runs (a fill by percent and a
// round cancel button beside the bar), and a status text in an optional label.
//
// The switch never changes the item: a click on the knob track, a drag of the knob across, a click on
// the cancel button and the space bar only emit `clicked()`; connect it to the row's switch action. The
// switch then follows the item and its operation through six properties: bind `ableToQuickHide`,
// `itemHidden`, `waiting`, `processing`, `progressValue` and `operationResult` to the item's
// `quickHide` and `isHidden` and its operation's `isWaiting`, `isExecuting`, `progress` and
// `resultState` with a `widgets::SwitchItemBinding` (SwitchItemBinding.h). Pass the switch as the
// sender of the hide manager's calls: a refused or skipped item reaches `processingRefused()`.
//
// A row calls `setupLayer()` whenever it hands out a row view with a switch, and `prepareForReuse()`
// when it reuses one. Animations and delayed steps run on timers of an injected factory, placed by an
// injected clock (see `Services`), so tests step them. Main thread only.

#include "platform/timers/Timer.h"
#include "widgets/switch/VQSwitchProgressLayer.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QRectF>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

class QVariantAnimation;
namespace widgets {
class FrameAnimations;
}

class VQSwitchButton : public QAbstractButton
{
    Q_OBJECT
    // The bindable state; each is bound to the key of the item or its operation named above.
    Q_PROPERTY(bool itemHidden READ isItemHidden WRITE setItemHidden NOTIFY itemHiddenChanged)
    Q_PROPERTY(
        bool ableToQuickHide READ isAbleToQuickHide WRITE setAbleToQuickHide NOTIFY ableToQuickHideChanged)
    Q_PROPERTY(bool waiting READ isWaiting WRITE setWaiting NOTIFY waitingChanged)
    Q_PROPERTY(bool processing READ isProcessing WRITE setProcessing NOTIFY processingChanged)
    Q_PROPERTY(double progressValue READ progressValue WRITE setProgressValue NOTIFY progressValueChanged)
    Q_PROPERTY(
        uint operationResult READ operationResult WRITE setOperationResult NOTIFY operationResultChanged)
    // Set by the tray panel's row while the pointer is over it.
    Q_PROPERTY(bool hovered READ isHovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool hasShadow READ hasShadow WRITE setHasShadow)
    Q_PROPERTY(double cancelButtonRightInset READ cancelButtonRightInset WRITE setCancelButtonRightInset)

public:
    struct Services
    {
        platform::TimerFactory timers;                   // animation frames and delayed steps
        std::function<std::chrono::nanoseconds()> clock; // monotonic
    };
    // Event-loop timers and the steady clock.
    static Services defaultServices();

    // The colours a layout may override; each answers its default until set.
    enum class Color {
        KnobOn,              // device RGB (1.0, 0.88, 0.53)
        KnobOff,             // device RGB (0.58, 0.58, 0.61)
        KnobBorder,          // the palette's highlighted text; a transparent one means no knob border
        Bar,                 // transparent
        BarBorder,           // the palette's button colour (the colour of header sections)
        BarBorderHovered,    // the palette's highlighted text
        ProgressFill,        // the palette's button colour
        ProgressFillHovered, // the palette's highlighted text
        CancelFill,          // the current BarBorder
        CancelStroke,        // transparent
        CancelFillHovered,   // the current BarBorderHovered
        CancelStrokeHovered, // transparent
    };
    static constexpr int kColorCount = 12;

    // Geometry, in the switch's coordinates (points).
    static constexpr int kHeight = 24;
    static constexpr int kIdleWidth = 50;
    static constexpr int kProcessingWidth = 71;
    static constexpr QRectF kBarRect{5, 4, 40, 16}; // also the knob track and the progress area
    static constexpr double kKnobWidth = 16;
    static constexpr double kActiveKnobWidth = 19.2;
    static constexpr double kDisabledOpacity = 0.65;
    static constexpr double kPressedCancelOpacity = 0.7;
    static constexpr std::chrono::milliseconds kAnimationDuration{400};
    static constexpr std::chrono::milliseconds kDragAnimationDuration{100};
    // The waiting display shows this long after an animated `waiting`, unless something else comes first.
    static constexpr std::chrono::milliseconds kWaitingDelay{200};
    // The fill empties this long after processing ends (once the progress area has faded out).
    static constexpr std::chrono::milliseconds kNullProgressDelay{250};

    explicit VQSwitchButton(QWidget *parent = nullptr);
    explicit VQSwitchButton(Services services, QWidget *parent = nullptr);
    ~VQSwitchButton() override;

    // Rebuilds the drawing afresh: progress area hidden and empty, knob and colours placed without
    // animation, status label refreshed.
    void setupLayer();
    // Everything back to a visible item with no operation, without animation.
    void prepareForReuse();

    bool isItemHidden() const { return !m_on; }
    // Slides the knob to the item's side (animated), drops a pending waiting display and leaves the
    // waiting display (unless processing).
    void setItemHidden(bool hidden, bool animated = true);
    bool isAbleToQuickHide() const { return m_ableToQuickHide; }
    // While set, `processing` is not turned on: no fill and no cancel button for a quick item. A run
    // shown before still ends when `processing` turns off.
    void setAbleToQuickHide(bool ableToQuickHide);
    bool isWaiting() const { return m_waiting; }
    // Nothing while processing. Turned on animated, the stripes show 0.2 s later unless `waiting`,
    // `processing` or `itemHidden` is set or `processingRefused()` arrives first.
    void setWaiting(bool waiting, bool animated = true);
    bool isProcessing() const { return m_processing; }
    // On: the fill and the cancel button, width 71. Off: idle again; the fill empties 0.25 s later.
    void setProcessing(bool processing, bool animated = true);
    double progressValue() const { return m_progressValue; }
    // Percent of the running operation; moves the fill.
    void setProgressValue(double progress, bool animated = true);
    uint operationResult() const { return m_operationResult; }
    // Stored only.
    void setOperationResult(uint result);

    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    bool hasShadow() const { return m_hasShadow; }
    void setHasShadow(bool hasShadow);
    double cancelButtonRightInset() const { return m_cancelButtonRightInset; }
    void setCancelButtonRightInset(double inset);
    QColor color(Color which) const;
    // An invalid colour gives the default back.
    void setColor(Color which, const QColor &color);

    // The item is visible: the knob sits at the right end.
    bool isOn() const { return m_on; }
    // The knob is pressed (wider).
    bool isActive() const { return m_active; }
    // A mouse press on the knob is being followed.
    bool hasDragged() const { return m_hasDragged; }

    // The label beside the switch that shows its status ("Visible", "Hidden", "Waiting…", "Hiding…",
    // "Unhiding…"), in the knob's colour; not owned.
    QLabel *statusLabel() const { return m_statusLabel; }
    void setStatusLabel(QLabel *label);
    // The status text of the current state.
    QString statusText() const;

    // What the drawing shows now: whether the progress area (rather than the knob) is shown, or is
    // going to be once its fade ends.
    bool isProgressAreaShown() const { return m_progressAreaShown; }
    const VQSwitchProgressLayer &progressLayer() const { return m_progressLayer; }
    // The knob's rectangle in the switch's coordinates where it comes to rest.
    QRectF knobRect() const;
    QRectF cancelRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public Q_SLOTS:
    // The hide manager refused or skipped the item: back to idle without changing the knob's side.
    void processingRefused();

Q_SIGNALS:
    void itemHiddenChanged();
    void ableToQuickHideChanged();
    void waitingChanged();
    void processingChanged();
    void progressValueChanged();
    void operationResultChanged();
    void hoveredChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    enum class Tracking { None, Cancel, Knob };
    // The state flags before a change, to announce what changed.
    struct Snapshot
    {
        bool hidden;
        bool waiting;
        bool processing;
        double progress;
    };
    Snapshot snapshot() const;
    void announceChanges(const Snapshot &before);

    void cancelPendingChanges();
    void setWaitingForReal(bool waiting, bool animated);
    void setProgressVisible(bool visible, bool animated);
    void setIndeterminate(bool indeterminate);
    void showFill(bool animated);
    void reloadLayer(bool animated);
    void refreshStatusLabel();
    void refreshStatusLabelLook();
    double rootOpacity() const;
    QRectF knobRectInTrack(bool on, bool active) const;
    QColor knobFillColor() const;
    QColor barBorderColor() const;
    void sendAction();
    void paintCancelGlyph(QPainter &painter, const QRectF &rect) const;

    Services m_services;
    widgets::FrameAnimations *m_animations;
    std::unique_ptr<platform::Timer> m_waitingTimer;
    std::unique_ptr<platform::Timer> m_nullProgressTimer;
    QVariantAnimation *m_knob;         // QRectF in the knob track
    QVariantAnimation *m_knobColor;    // QColor
    QVariantAnimation *m_progressArea; // 0 knob track shown ... 1 progress area shown
    QVariantAnimation *m_fill;         // the fill's fraction of the bar
    std::chrono::nanoseconds m_stripesStart{0};

    VQSwitchProgressLayer m_progressLayer;
    bool m_on = false;
    bool m_ableToQuickHide = false;
    bool m_waiting = false;
    bool m_processing = false;
    double m_progressValue = 0;
    uint m_operationResult = 0;
    bool m_hovered = false;
    // Whether the window was active when the switch last heard of it; a switch never shown counts as
    // in an active window.
    bool m_windowActive = true;
    bool m_hasShadow = false;
    double m_cancelButtonRightInset = 0;
    bool m_active = false;
    bool m_hasDragged = false;
    bool m_progressAreaShown = false;
    std::array<QColor, kColorCount> m_colors;
    QPointer<QLabel> m_statusLabel;

    Tracking m_tracking = Tracking::None;
    bool m_insideCancel = false;
    double m_cancelOpacity = 1.0;
    bool m_knobMoved = false;
    bool m_onBeforeDrag = false;
    double m_dragKnobLeft = 0;
};
