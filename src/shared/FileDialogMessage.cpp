/*
 * Puts a plain-text, word-wrapped label at the top of a file dialog. In a grid layout, each item
 * is taken out with its position and spans and put back one row lower, and the label fills row 0
 * across every column in use. Any other layout simply gets the label appended.
 */
#include "shared/FileDialogMessage.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <algorithm>

namespace shared {

void addFileDialogMessage(QFileDialog *dialog, const QString &message, const QString &objectName)
{
    auto *label = new QLabel(message, dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setObjectName(objectName);
    auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
    if (!grid) {
        dialog->layout()->addWidget(label);
        return;
    }
    // Every item moves one row down.
    struct Placed
    {
        QLayoutItem *item;
        int row, column, rowSpan, columnSpan;
    };
    QList<Placed> placed;
    while (grid->count() > 0) {
        Placed p{nullptr, 0, 0, 0, 0};
        // The position is read before takeAt(0), while index 0 still refers to the item in the
        // layout.
        grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(0);
        placed.append(p);
    }
    int columns = 1;
    for (const Placed &p : std::as_const(placed)) {
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
        // For example, an item at column 1 spanning 2 columns makes columns 3, so the label spans
        // all three.
        columns = std::max(columns, p.column + p.columnSpan);
    }
    grid->addWidget(label, 0, 0, 1, columns);
}

} // namespace shared
