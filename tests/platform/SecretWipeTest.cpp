#include "platform/secrets/SecretWipe.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool allZero(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isNull(); });
}

} // namespace

// Every copy of a secret shares its characters: a wipe overwrites what all of them read.
TEST(SecretWipeTest, AWipeOverwritesTheCharactersEveryCopyShares)
{
    QString secret = QStringLiteral("correct horse");
    secret.detach(); // characters of its own, as typed text has
    const QString copy = secret;
    QByteArray bytes = secret.toUtf8();
    const QByteArray bytesCopy = bytes;

    platform::wipe(secret);
    platform::wipe(bytes);
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_TRUE(bytes.isEmpty());
    ASSERT_EQ(copy.size(), 13);
    EXPECT_TRUE(allZero(copy)) << copy.toStdString();
    ASSERT_EQ(bytesCopy.size(), 13);
    EXPECT_EQ(bytesCopy, QByteArray(13, '\0'));

    // A literal's characters are nobody's to overwrite: the string is only let go.
    QString literal = QStringLiteral("literal");
    platform::wipe(literal);
    EXPECT_TRUE(literal.isEmpty());
    EXPECT_EQ(QStringLiteral("literal").size(), 7);
    QString empty;
    platform::wipe(empty);
    EXPECT_TRUE(empty.isEmpty());
}

// A typed password is neither left in the field's memory nor in its undo history.
TEST(SecretWipeTest, AWipedFieldKeepsNothingTypedNotEvenInItsUndoHistory)
{
    for (const QLineEdit::EchoMode mode : {QLineEdit::Password, QLineEdit::Normal}) {
        SCOPED_TRACE(int(mode));
        QLineEdit field;
        field.setEchoMode(mode);
        QTest::keyClicks(&field, QStringLiteral("secret"));
        ASSERT_EQ(field.text(), QStringLiteral("secret"));
        const QString handedOut = field.text();

        platform::wipeLineEdit(field);
        EXPECT_TRUE(field.text().isEmpty());
        EXPECT_FALSE(field.isModified());
        EXPECT_TRUE(allZero(handedOut)) << "the field's characters are still in memory";
        // Whatever the echo mode, undo gives nothing back.
        field.setEchoMode(QLineEdit::Normal);
        EXPECT_FALSE(field.isUndoAvailable());
        field.undo();
        EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();
    }
}
