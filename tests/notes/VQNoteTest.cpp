/*
 * Checks how a note's body and title survive saving and reopening a notes vault. Rich text is
 * stored with its fonts, but it loads without any foreground colour, and loading marks no change.
 * In-place edits of the note's own document count as unsaved until save or saveIfNeeded. Empty
 * note titles become the untitled title, while group titles may stay empty, and both persist
 * through the saves alone. Each test opens a vault on the fixture's folder and reopens it to read
 * back what was written.
 */
#include "notes/VQNote.h"

#include "NotesTestSupport.h"
#include "notes/VQNoteCategory.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace notestest;

namespace {

using VQNoteTest = NotesFixture;

// Every character format of the document (fragments and the formats of the paragraphs themselves).
QList<QTextCharFormat> characterFormats(const QTextDocument &document)
{
    // Includes each block's own character format, because an empty paragraph has no fragments and
    // its format would otherwise go unchecked.
    QList<QTextCharFormat> formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        formats.append(block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it)
            formats.append(it.fragment().charFormat());
    }
    return formats;
}

// The format of the fragment that holds `text`.
QTextCharFormat formatOf(const QTextDocument &document, const QString &text)
{
    // Returns the first fragment containing the text; when none does, it records a failure and
    // returns a default format, so the later font checks fail as well.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat();
        }
    }
    ADD_FAILURE() << "no fragment holds " << text.toStdString();
    return {};
}

} // namespace

TEST_F(VQNoteTest, AColouredBodyLoadsWithoutColourButWithItsFonts)
{
    auto vault = open();
    const VQNote::Ptr note = vault->addNoteWithTitle(QStringLiteral("coloured"));
    auto *document = new QTextDocument;
    QTextCursor cursor(document);
    QTextCharFormat large;
    large.setForeground(Qt::red);
    large.setFontFamilies({QStringLiteral("DejaVu Serif")});
    large.setFontPointSize(21);
    large.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("large red"), large);
    QTextCharFormat slanted;
    slanted.setForeground(QColor(0, 0, 255));
    slanted.setFontItalic(true);
    slanted.setFontUnderline(true);
    cursor.insertText(QStringLiteral(" slanted blue"), slanted);
    // An empty paragraph keeps a colour of its own.
    cursor.insertBlock(QTextBlockFormat(), large);
    // The last paragraph starts with an empty character format, so "plain" carries no colour of
    // its own.
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(QStringLiteral("plain"));
    note->setContent(document);
    note->save();
    ASSERT_TRUE(vault->commit());

    vault = reopen(std::move(vault));
    ASSERT_EQ(vault->items().size(), 1);
    const VQNote::Ptr loaded = vault->items().at(0);
    ASSERT_TRUE(loaded->content());
    const QTextDocument &body = *loaded->content();
    // The two formatted runs form the first paragraph, the coloured empty paragraph gives the
    // blank line, and "plain" follows.
    EXPECT_EQ(body.toPlainText(), QStringLiteral("large red slanted blue\n\nplain"));
    // Every fragment and block format must lack a foreground brush; a failure prints the colour
    // found.
    for (const QTextCharFormat &format : characterFormats(body))
        EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush))
            << format.foreground().color().name().toStdString();
    const QTextCharFormat loadedLarge = formatOf(body, QStringLiteral("large red"));
    EXPECT_EQ(loadedLarge.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
    EXPECT_EQ(loadedLarge.fontPointSize(), 21);
    EXPECT_EQ(loadedLarge.fontWeight(), QFont::Bold);
    const QTextCharFormat loadedSlanted = formatOf(body, QStringLiteral("slanted blue"));
    EXPECT_TRUE(loadedSlanted.fontItalic());
    EXPECT_TRUE(loadedSlanted.fontUnderline());
    // Leaving the colours out is no edit of the note.
    EXPECT_FALSE(loaded->haveUnsavedChanges());
}

TEST_F(VQNoteTest, EditsOfTheBodyMarkTheNoteChanged)
{
    auto vault = open();
    const VQNote::Ptr note = vault->addNoteWithTitle(QStringLiteral("edited"));
    // A new note has no body and nothing unsaved until content is set.
    EXPECT_EQ(note->content(), nullptr);
    EXPECT_FALSE(note->haveUnsavedChanges());
    note->setContent(documentWithText(QStringLiteral("one")));
    EXPECT_TRUE(note->haveUnsavedChanges());
    note->save();
    EXPECT_FALSE(note->haveUnsavedChanges());

    // The editor changes the note's own document in place.
    QTextCursor cursor(note->content());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral(" two"));
    // The change is seen without setContent being called, because the cursor edits the document
    // the note holds.
    EXPECT_TRUE(note->haveUnsavedChanges());
    note->saveIfNeeded();
    EXPECT_FALSE(note->haveUnsavedChanges());
    ASSERT_TRUE(vault->commit());

    vault = reopen(std::move(vault));
    ASSERT_EQ(vault->items().size(), 1);
    ASSERT_TRUE(vault->items().at(0)->content());
    EXPECT_EQ(vault->items().at(0)->content()->toPlainText(), QStringLiteral("one two"));
}

TEST_F(VQNoteTest, AnEmptyNoteTitleBecomesUntitledAndAnEmptyGroupTitleStays)
{
    EXPECT_EQ(VQNote::untitledTitle(), QStringLiteral("Untitled Note"));
    // Both a null and an empty string become the untitled title; any other title is kept as given.
    const struct
    {
        QString given;
        QString expected;
    } cases[] = {
        {QString(), VQNote::untitledTitle()},
        {QStringLiteral(""), VQNote::untitledTitle()},
        {QStringLiteral("Groceries"), QStringLiteral("Groceries")},
    };
    auto vault = open();
    for (const auto &c : cases) {
        // A new note per case, added in order, so the reopened vault's item titles line up with
        // the expected list.
        const VQNote::Ptr note = vault->addNoteWithTitle(QStringLiteral("before"));
        note->setTitle(c.given);
        EXPECT_EQ(note->title(), c.expected);
    }
    const VQNoteCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("Named"));
    group->setTitle(QString());
    EXPECT_EQ(group->title(), QString());
    // The titles are written by the notes' own saves, without a commit.
    drain(*vault);

    vault = reopen(std::move(vault));
    QStringList expected;
    for (const auto &c : cases)
        expected << c.expected;
    EXPECT_EQ(titles(vault->items()), expected);
    ASSERT_EQ(vault->categories().size(), 1);
    // The group's empty title also survives the reopen.
    EXPECT_EQ(vault->categories().at(0)->title(), QString());
}
