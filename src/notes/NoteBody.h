#pragma once

// The stored form of a note's body and back: the body is a rich-text document, stored as the UTF-8
// of its HTML. A body read back shows in the palette's text colour: the colour of every character is
// left unset, while fonts and every other format stay as they were saved.

#include <QByteArray>

class QObject;
class QTextDocument;

namespace notes {

// The UTF-8 of the document's HTML. Called on the thread that owns the document.
QByteArray storedBody(const QTextDocument &document);

// A new document, a child of `parent`, holding the stored body without text colours; its undo
// history is empty and it reads as unmodified.
QTextDocument *documentFromStoredBody(const QByteArray &body, QObject *parent);

// Removes the text colour (the foreground) from every character format of the document, the formats
// of empty paragraphs included.
void clearTextColour(QTextDocument &document);

} // namespace notes
