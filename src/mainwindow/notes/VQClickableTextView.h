#pragma once

// The rich-text view of the notes editor: a mouse press first gives the view the focus of its window
// (when it has not got it), then does what a press in a text view does, so the click that moves the
// focus here also places the cursor. The window places it beside the note's title field and hands it
// to VQNotesEditController, which shows the selected note's body in it.

#include <QTextEdit>

class VQClickableTextView : public QTextEdit
{
    Q_OBJECT

public:
    explicit VQClickableTextView(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
