/*
 * Gives the notes splitter one-pixel handles that paint themselves in a fixed colour;
 * createHandle() builds one for each divider.
 */
#include "mainwindow/notes/VQNotesSplitView.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// A divider that fills itself with the split view's divider colour.
class DividerHandle : public QSplitterHandle
{
public:
    DividerHandle(Qt::Orientation orientation, QSplitter *parent)
        : QSplitterHandle(orientation, parent)
    {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // Only the exposed region is filled; the colour does not depend on the palette.
        painter.fillRect(event->rect(), VQNotesSplitView::dividerColor());
    }
};

} // namespace

VQNotesSplitView::VQNotesSplitView(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setHandleWidth(1);
}

QColor VQNotesSplitView::dividerColor()
{
    // White with alpha 0.03, so the line is a faint lightening of whatever lies behind it.
    return QColor::fromRgbF(1, 1, 1, 0.03f);
}

QSplitterHandle *VQNotesSplitView::createHandle()
{
    return new DividerHandle(orientation(), this);
}
