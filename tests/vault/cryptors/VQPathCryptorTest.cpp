/*
 * Checks VQPathCryptor's name scrambling: encodeString swaps each pair of neighbouring characters,
 * treating a character outside the Basic Multilingual Plane as one unit, and encodePath does the
 * same to each slash-separated component. Applying either function twice gives back the input, and
 * that is how the tests check decoding. The last test writes each scrambled name into a temporary
 * folder to show that distinct names stay distinct files.
 */
#include "vault/cryptors/VQPathCryptor.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

TEST(VQPathCryptorTest, SwapsCharactersInPairs)
{
    struct Case
    {
        QString input;
        QString expected;
    };
    // A trailing odd character stays in place. "Report.pdf" splits into Re, po, rt, .p and df, and
    // reversing each pair gives "eRoptrp.fd".
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("a."), QStringLiteral(".a")},
        {QStringLiteral("abcd"), QStringLiteral("badc")},
        {QStringLiteral("abcde"), QStringLiteral("badce")},
        {QStringLiteral("Report.pdf"), QStringLiteral("eRoptrp.fd")},
        // Characters outside the Basic Multilingual Plane move as one character.
        {QStringLiteral("a😀"), QStringLiteral("😀a")},
        {QStringLiteral("😀🔑x"), QStringLiteral("🔑😀x")},
        {QStringLiteral("ab😀"), QStringLiteral("ba😀")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const QString encoded = VQPathCryptor::encodeString(c.input);
        EXPECT_EQ(encoded, c.expected);
        // Encoding the encoded text must restore the input, so the one function serves for both
        // directions.
        EXPECT_EQ(VQPathCryptor::encodeString(encoded), c.input);
        // Valid text stays valid: a scrambled name can always be a file name.
        EXPECT_EQ(QString::fromUtf8(encoded.toUtf8()), encoded);
    }
}

TEST(VQPathCryptorTest, ScramblesEveryPathComponent)
{
    EXPECT_EQ(VQPathCryptor::encodePath(QStringLiteral("/Users/a/bc")), QStringLiteral("/sUres/a/cb"));
    EXPECT_EQ(VQPathCryptor::encodePath(QStringLiteral("ab/cde")), QStringLiteral("ba/dce"));
    EXPECT_EQ(VQPathCryptor::encodePath(QStringLiteral("/")), QStringLiteral("/"));
    // The empty components from the doubled and trailing slashes are dropped, not scrambled.
    EXPECT_EQ(VQPathCryptor::encodePath(QStringLiteral("ab//cd/")), QStringLiteral("ba/dc"));
    EXPECT_EQ(VQPathCryptor::encodePath(QString()), QString());
    const QString path = QStringLiteral("/home/üser/Fotos 😀/IMG_0001.jpg");
    EXPECT_EQ(VQPathCryptor::encodePath(VQPathCryptor::encodePath(path)), path);
}

// Names that differ only in characters outside the Basic Multilingual Plane stay distinct files.
TEST(VQPathCryptorTest, ScrambledNamesDoNotCollideOnDisk)
{
    testsupport::TempDir dir;
    const QStringList names = {QStringLiteral("a😀"), QStringLiteral("a😁"), QStringLiteral("😀b"),
                               QStringLiteral("😁b"), QStringLiteral("x🔑y😀")};
    QSet<QString> seen;
    for (const QString &name : names) {
        const QString scrambled = VQPathCryptor::encodeString(name);
        const QString path = dir.file(scrambled);
        ASSERT_FALSE(QFile::exists(path)) << "collision for " << name.toStdString();
        ASSERT_TRUE(testsupport::writeFile(path, name.toUtf8()));
        seen.insert(scrambled);
    }
    // One entry per name proves that no two scrambled names landed on the same file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), names.size());
    for (const QString &name : names)
        EXPECT_EQ(testsupport::readFile(dir.file(VQPathCryptor::encodeString(name))), name.toUtf8());
}
