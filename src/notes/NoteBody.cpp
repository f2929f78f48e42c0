/*
 * Converts a note's body between a rich-text document and its stored UTF-8 HTML. Reading builds a
 * document with undo off, so that parsing and clearing colours leave no undo steps. It then turns
 * undo back on and marks the document unmodified. clearTextColour collects every coloured format
 * first and then applies them all in one edit block.
 */
#include "notes/NoteBody.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace notes {

QByteArray storedBody(const QTextDocument &document)
{
    // Colours are kept in the stored form; they are removed only when it is read.
    return document.toHtml().toUtf8();
}

QTextDocument *documentFromStoredBody(const QByteArray &body, QObject *parent)
{
    auto *document = new QTextDocument(parent);
    // With undo off, neither setHtml nor the clearing below becomes a step the user can undo.
    document->setUndoRedoEnabled(false);
    document->setHtml(QString::fromUtf8(body));
    clearTextColour(*document);
    document->setUndoRedoEnabled(true);
    // The clearing marks the document modified, so the flag is reset last.
    document->setModified(false);
    return document;
}

void clearTextColour(QTextDocument &document)
{
    // Collected first: changing a fragment's format may merge it with its neighbours.
    struct Span
    {
        int position;
        int length;
        QTextCharFormat format;
    };
    QList<Span> spans;
    QList<QPair<int, QTextCharFormat>> blockFormats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The block's char format also covers an empty paragraph, which has no fragments to visit.
        QTextCharFormat blockFormat = block.charFormat();
        if (blockFormat.hasProperty(QTextFormat::ForegroundBrush)) {
            blockFormat.clearForeground();
            blockFormats.append({block.position(), blockFormat});
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::ForegroundBrush))
                continue;
            format.clearForeground();
            spans.append({fragment.position(), fragment.length(), format});
        }
    }
    // With no colours, no edit block is opened and the document is left untouched.
    if (spans.isEmpty() && blockFormats.isEmpty())
        return;
    QTextCursor cursor(&document);
    // All the changes count as one edit.
    cursor.beginEditBlock();
    for (const auto &[position, format] : std::as_const(blockFormats)) {
        cursor.setPosition(position);
        cursor.setBlockCharFormat(format);
    }
    for (const Span &span : std::as_const(spans)) {
        cursor.setPosition(span.position);
        // A fragment at 10 of length 5 is selected from 10 to 15.
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        // The whole format is replaced by the fragment's own format without its foreground, so
        // fonts and the other properties stay.
        cursor.setCharFormat(span.format);
    }
    cursor.endEditBlock();
}

} // namespace notes
