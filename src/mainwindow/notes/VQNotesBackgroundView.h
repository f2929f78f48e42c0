#pragma once

// The frame behind the notes editor: a rounded rectangle (radius 3) over the whole view in the
// window's background colour (the palette's Window role). The window places the title field and the
// text view on it.

#include <QWidget>

class VQNotesBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit VQNotesBackgroundView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
