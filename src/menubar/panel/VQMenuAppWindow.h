#pragma once

// The tray panel: one frameless window that floats above the others, with rounded bottom corners. The
// layout's view (setContentView) keeps its own full height and is anchored at the panel's top, so a
// lower panel shows its top part (the 44-point locked panel shows the password row of the 263-point
// view). Closing fades it out over 0.1 s; a close during the fade is ignored. While files it takes are
// dragged over it, it draws an accent frame over its content, so the user sees it will take the drop.
// Another program's files are taken once their data has come (platform::DragData: asked without
// waiting; no answer, no drop); the frame shows when they have come and the answer follows at the
// next move.
// Escape that no field takes, files dropped on it, and what decides when it closes on its own (the
// focus, drags over it, the pointer leaving it) are handed to its controller.
//
// Main thread only.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QMimeData;
class QPropertyAnimation;
class VQMenuStatusBarDropDelegate;
namespace platform {
class DragData;
}

class VQMenuAppWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 5;
    static constexpr int kFadeDurationMs = 100;

    explicit VQMenuAppWindow(QWidget *parent = nullptr);
    ~VQMenuAppWindow() override;

    // The layout's view; the panel takes it as a child at its top, at the view's own size.
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_contentView; }

    void setDropDelegate(VQMenuStatusBarDropDelegate *delegate) { m_dropDelegate = delegate; }
    // What drags carry; the application's (platform::DragData::application()) unless set.
    void setDragData(platform::DragData *dragData);

    // Fades out, then hides; nothing while already fading or hidden.
    void closePanel();
    bool isClosing() const { return m_closing; }
    // Ends a running fade at once (the panel hidden).
    void finishFade();
    // Files it takes are dragged over it: the accent frame is shown.
    bool isDropHighlighted() const;

Q_SIGNALS:
    // Escape that no field took.
    void cancelOperation();
    // The panel is no longer the active window; it is again.
    void didResignKey();
    void didBecomeKey();
    // A drag of files came over the panel; it left without a drop; the files were dropped.
    void dragEntered();
    void dragLeft();
    void dropped();
    // The pointer left the panel.
    void pointerLeft();
    // The fade has ended and the panel is hidden.
    void didClose();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The drag's files: none while they are on their way, empty when they will not come or are not
    // all files of this machine.
    std::optional<QStringList> droppedPaths(const QMimeData *mimeData) const;
    // Takes the drag when its files have come and the delegate takes them: the frame shows.
    void judgeDrag(const QMimeData *mimeData);
    void dragDataArrived();
    void updateMask();

    QPointer<QWidget> m_contentView;
    VQMenuStatusBarDropDelegate *m_dropDelegate = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    QWidget *m_dropHighlight = nullptr;
    platform::DragData *m_dragData = nullptr;
    // The drag over the panel, while one is; whether its files are on their way; whether it is taken.
    QPointer<QMimeData> m_drag;
    bool m_dragWaiting = false;
    bool m_dragTaken = false;
    bool m_closing = false;
};
