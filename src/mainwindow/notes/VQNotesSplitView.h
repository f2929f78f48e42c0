#pragma once

// The split view of the notes list beside the editor: a splitter whose divider is a faint light
// line (white at 3 % opacity), one pixel wide. The window fills it with the notes list and the
// editor's frame.

#include <QColor>
#include <QSplitter>

class VQNotesSplitView : public QSplitter
{
    Q_OBJECT

public:
    explicit VQNotesSplitView(QWidget *parent = nullptr);

    // The colour the divider is filled with.
    static QColor dividerColor();

protected:
    QSplitterHandle *createHandle() override;
};
