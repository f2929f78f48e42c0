#pragma once

// Where a drop of files would go, shown over the main window: a rounded accent-coloured frame around
// the items area or around the whole window. A transparent overlay laid over its parent (the window's
// central widget), following its size; it takes no mouse or drag events (drags reach the widgets
// below) and is hidden while it shows nothing. At most one of the two highlights is on.
//
// Main thread only.

#include <QWidget>

class VQDropFeedbackView : public QWidget
{
    Q_OBJECT

public:
    explicit VQDropFeedbackView(QWidget *parent);

    bool draggingInsideItems() const { return m_insideItems; }
    bool draggingInsideApp() const { return m_insideApp; }
    // Turning one highlight on turns the other off.
    void setDraggingInsideItems(bool inside);
    void setDraggingInsideApp(bool inside);
    bool isSomethingDragging() const { return m_insideItems || m_insideApp; }
    void removeDraggingHighlights();

    // The frame drawn in a view of that size; empty when nothing is highlighted.
    QRect highlightRect(const QSize &size) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redisplay();

    bool m_insideItems = false;
    bool m_insideApp = false;
};
