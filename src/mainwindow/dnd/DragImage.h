#pragma once

// The picture that follows the pointer while rows of the main window's lists are dragged: the first
// dragged row's icon (an item's own, the notes icon for a note) and name, with "and <n> more" when more
// rows go along, on a rounded light label. Names are shortened with "…" beyond a readable width. The
// label follows below and right of the pointer, off the row it points at, so the drop target stays readable.
//
// Main thread.

#include "widgets/views/DragImageListView.h"

#include <QFont>
#include <QImage>
#include <QString>

namespace mainwindow {

struct DragLabel
{
    QImage icon;   // may be null
    QString name;  // of the first dragged row
    int count = 1; // rows dragged
};

// The label of the rows' objects (ContentArrayModel::ObjectRole: items or notes).
DragLabel dragLabelForRows(const QModelIndexList &rows);

// The picture of `label` in `font`, at `devicePixelRatio`; the hot spot (the pointer) lies outside it,
// above and left of its top-left corner.
widgets::DragImageListView::DragImage paintDragImage(const DragLabel &label, const QFont &font,
                                                     qreal devicePixelRatio);

} // namespace mainwindow
